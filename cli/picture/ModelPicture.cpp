#include "picture/ModelPicture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace zivore::picture {
namespace {

constexpr double kPersonMetres = 1.75;

// The frame of a row: where its boxes lie.
constexpr double kRowTop = 50;
constexpr double kRowHeight = 420;
constexpr double kBoxTop = 46;  // below the row's top
constexpr double kBoxHeight = 300;
constexpr double kFrontBoxLeft = 90;
constexpr double kFrontBoxWidth = 500;
constexpr double kSideBoxLeft = 670;
constexpr double kSideBoxWidth = 440;
constexpr double kPersonCentre = 1195;
// A model drawn smaller than this (in pixels, along its longest side) to fit
// a person beside it is drawn at its own scale, without the person.
constexpr double kSmallestModel = 12;

// The model's colour: the tests find its pixels by it.
constexpr double kModelRed = 0.12, kModelGreen = 0.31, kModelBlue = 0.61;

double Extent(double lo, double hi) { return hi > lo ? hi - lo : 0; }

void SetGrey(cairo_t* cr, double level) { cairo_set_source_rgb(cr, level, level, level); }

void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold = false) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

double TextWidth(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

void CentredText(cairo_t* cr, double x, double y, const std::string& text, double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    Text(cr, x - TextWidth(cr, text) / 2, y, text, size);
}

// A round step of the grid (1, 2 or 5 times a power of ten) at least
// `least` units long.
double GridStep(double least) {
    if (!(least > 0) || !std::isfinite(least)) return 0;
    const double power = std::pow(10.0, std::floor(std::log10(least)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= least) return m * power;
    }
    return 10 * power;
}

std::string Metres(double metres) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g m", metres);
    return text;
}

std::string WithUnit(const std::string& value, const std::string& unit) {
    return unit.empty() ? value : value + " " + unit;
}

// The light grid of one box, on multiples of a round step of the model's units.
void DrawGrid(
    cairo_t* cr, const ViewPlace& place, double minU, double minV, double boxLeft, double boxWidth, double boxTop) {
    const double step = GridStep(40 / place.scale);
    if (step == 0) return;
    SetGrey(cr, 0.9);
    cairo_set_line_width(cr, 1);
    const double u0 = minU + (boxLeft - place.left) / place.scale;
    const double u1 = minU + (boxLeft + boxWidth - place.left) / place.scale;
    for (double k = std::ceil(u0 / step); k * step <= u1 && k - std::ceil(u0 / step) < 200; ++k) {
        const double x = std::round(place.left + (k * step - minU) * place.scale) + 0.5;
        cairo_move_to(cr, x, boxTop);
        cairo_line_to(cr, x, place.ground);
    }
    const double v1 = minV + (place.ground - boxTop) / place.scale;
    for (double k = std::ceil(minV / step); k * step <= v1 && k - std::ceil(minV / step) < 200; ++k) {
        const double y = std::round(place.ground - (k * step - minV) * place.scale) - 0.5;
        cairo_move_to(cr, boxLeft, y);
        cairo_line_to(cr, boxLeft + boxWidth, y);
    }
    cairo_stroke(cr);
}

// The model's outline in one view: every raster cell that holds vertices,
// cut to the vertices' extents, painted into the pixels it covers, darker
// where more vertices lie. The painted pixels span the extent times the
// scale, rounded up.
void DrawDensity(cairo_t* cr, const DensityRaster& raster, const ViewPlace& place) {
    if (raster.Empty()) return;
    const double width = Extent(raster.MinU(), raster.MaxU()) * place.scale;
    const double height = Extent(raster.MinV(), raster.MaxV()) * place.scale;
    const int columns = std::max(1, static_cast<int>(std::ceil(width)));
    const int rows = std::max(1, static_cast<int>(std::ceil(height)));
    std::vector<std::uint16_t> most(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    const auto pixel = [&](double at, int count) { return std::clamp(static_cast<int>(std::floor(at)), 0, count - 1); };
    raster.ForEachCell([&](double u0, double u1, double v0, double v1, std::uint16_t count) {
        const double x0 = (u0 - raster.MinU()) * place.scale;
        const double x1 = (u1 - raster.MinU()) * place.scale;
        const double h0 = (v0 - raster.MinV()) * place.scale;
        const double h1 = (v1 - raster.MinV()) * place.scale;
        // A pixel more on each side, within the model's extent, so that the
        // vertices of a model with few of them still show as its shape.
        const int i0 = pixel(x0 - 1, columns);
        const int i1 = std::max(i0, pixel(std::ceil(x1), columns));
        const int j0 = pixel(h0 - 1, rows);
        const int j1 = std::max(j0, pixel(std::ceil(h1), rows));
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                std::uint16_t& at = most[static_cast<std::size_t>(rows - 1 - j) * static_cast<std::size_t>(columns) +
                                         static_cast<std::size_t>(i)];
                at = std::max(at, count);
            }
        }
    });
    const double top = std::log1p(static_cast<double>(*std::max_element(most.begin(), most.end())));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int j = 0; j < rows; ++j) {
        auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
        for (int i = 0; i < columns; ++i) {
            const std::uint16_t count =
                most[static_cast<std::size_t>(j) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(i)];
            if (count == 0) {
                line[i] = 0;
                continue;
            }
            const double alpha = 0.45 + 0.55 * (top > 0 ? std::log1p(count) / top : 1);
            // Premultiplied ARGB.
            const auto channel = [&](double c) { return static_cast<std::uint32_t>(std::lround(c * alpha * 255)); };
            line[i] = (static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24) | (channel(kModelRed) << 16) |
                      (channel(kModelGreen) << 8) | channel(kModelBlue);
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, place.left, place.ground - rows);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_surface_destroy(image);
}

// A dimension line between two points with end ticks, and its label.
void DrawDimension(cairo_t* cr, double x0, double y0, double x1, double y1, bool vertical, const std::string& label) {
    SetGrey(cr, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    const double tick = 5;
    if (vertical) {
        cairo_move_to(cr, x0 - tick, y0);
        cairo_line_to(cr, x0 + tick, y0);
        cairo_move_to(cr, x1 - tick, y1);
        cairo_line_to(cr, x1 + tick, y1);
    } else {
        cairo_move_to(cr, x0, y0 - tick);
        cairo_line_to(cr, x0, y0 + tick);
        cairo_move_to(cr, x1, y1 - tick);
        cairo_line_to(cr, x1, y1 + tick);
    }
    cairo_stroke(cr);
    if (vertical) {
        cairo_save(cr);
        cairo_translate(cr, x0 - 10, (y0 + y1) / 2);
        cairo_rotate(cr, -std::numbers::pi / 2);
        CentredText(cr, 0, 0, label, 13);
        cairo_restore(cr);
    } else {
        CentredText(cr, (x0 + x1) / 2, y0 + 20, label, 13);
    }
}

// A standing person `height` pixels tall, feet at (x, ground): our own
// outline of a head, shoulders, arms and legs.
void DrawPerson(cairo_t* cr, double x, double ground, double height) {
    // Half of the outline, from the neck down, in heights (0 the feet, 1 the top).
    constexpr double kHalf[][2] = {{0.035, 0.86}, {0.13, 0.83}, {0.165, 0.49}, {0.125, 0.48}, {0.1, 0.74},
                                   {0.095, 0.5},  {0.085, 0},   {0.02, 0},     {0, 0.46}};
    cairo_set_source_rgba(cr, 0.85, 0.45, 0.12, 0.9);
    cairo_move_to(cr, x - kHalf[0][0] * height, ground - kHalf[0][1] * height);
    for (const auto& point : kHalf) cairo_line_to(cr, x - point[0] * height, ground - point[1] * height);
    for (int i = static_cast<int>(std::size(kHalf)) - 1; i >= 0; --i) {
        cairo_line_to(cr, x + kHalf[i][0] * height, ground - kHalf[i][1] * height);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, x, ground - 0.93 * height, 0.07 * height, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
}

void DrawRow(cairo_t* cr, const ModelViews& views, int row) {
    const RowPlace place = PlaceRow(views, row);
    const double top = kRowTop + kRowHeight * row;
    const double boxTop = top + kBoxTop;
    SetGrey(cr, 0.1);
    Text(cr, 20, top + 20, views.title + (views.unit.empty() ? " (no unit given)" : ", in " + views.unit), 15, true);
    SetGrey(cr, 0.4);
    Text(cr, kFrontBoxLeft, boxTop - 8, "front (x across, y up)", 12);
    Text(cr, kSideBoxLeft, boxTop - 8, "side (z across, y up)", 12);

    const DensityRaster& front = views.front;
    const DensityRaster& side = views.side;
    if (!front.Empty()) DrawGrid(cr, place.front, front.MinU(), front.MinV(), kFrontBoxLeft, kFrontBoxWidth, boxTop);
    if (!side.Empty()) DrawGrid(cr, place.side, side.MinU(), side.MinV(), kSideBoxLeft, kSideBoxWidth, boxTop);
    // The floor the model and the person stand on.
    SetGrey(cr, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, kFrontBoxLeft - 30, place.front.ground + 0.5);
    cairo_line_to(cr, kPictureWidth - 20, place.front.ground + 0.5);
    cairo_stroke(cr);

    DrawDensity(cr, front, place.front);
    DrawDensity(cr, side, place.side);

    const double below = place.front.ground + 22;
    if (!front.Empty()) {
        const double width = Extent(front.MinU(), front.MaxU()) * place.front.scale;
        const double height = Extent(front.MinV(), front.MaxV()) * place.front.scale;
        DrawDimension(cr, place.front.left, below, place.front.left + width, below, false,
                      "x " + WithUnit(views.sizeTexts[0], views.unit));
        DrawDimension(cr, place.front.left - 22, place.front.ground, place.front.left - 22, place.front.ground - height,
                      true, "y " + WithUnit(views.sizeTexts[1], views.unit));
    }
    if (!side.Empty()) {
        const double width = Extent(side.MinU(), side.MaxU()) * place.side.scale;
        DrawDimension(cr, place.side.left, below, place.side.left + width, below, false,
                      "z " + WithUnit(views.sizeTexts[2], views.unit));
    }

    if (place.personHeight > 0) {
        DrawPerson(cr, kPersonCentre, place.front.ground, place.personHeight);
        SetGrey(cr, 0.25);
        CentredText(cr, kPersonCentre, place.front.ground - place.personHeight - 8, "1.75 m", 12);
    }
    if (!place.personNote.empty()) {
        SetGrey(cr, 0.3);
        Text(cr, kFrontBoxLeft, below + 40, place.personNote, 13);
    }
}

// Text for XML: the five characters XML gives meaning escaped.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void Check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("the picture could not be drawn: ") + cairo_status_to_string(status));
    }
}

}  // namespace

RowPlace PlaceRow(const ModelViews& views, int row) {
    RowPlace place;
    const double ground = std::round(kRowTop + kRowHeight * row + kBoxTop + kBoxHeight);
    const double ex = views.front.Empty() ? 0 : Extent(views.front.MinU(), views.front.MaxU());
    const double ey = std::max(views.front.Empty() ? 0 : Extent(views.front.MinV(), views.front.MaxV()),
                               views.side.Empty() ? 0 : Extent(views.side.MinV(), views.side.MaxV()));
    const double ez = views.side.Empty() ? 0 : Extent(views.side.MinU(), views.side.MaxU());
    // The largest scale at which the model fits its boxes.
    double scale = HUGE_VAL;
    if (ex > 0) scale = std::min(scale, kFrontBoxWidth / ex);
    if (ey > 0) scale = std::min(scale, kBoxHeight / ey);
    if (ez > 0) scale = std::min(scale, kSideBoxWidth / ez);
    const bool sized = std::isfinite(scale);
    if (!sized) scale = 1;

    const bool empty = views.front.Empty() && views.side.Empty();
    if (!empty && views.metresPerUnit <= 0) {
        place.personNote = "No person to compare: the unit is not known (give --from and --to).";
    } else if (!empty && !sized) {
        place.personNote = "No person to compare: the model has no size, all its vertices are one point.";
    } else if (!empty) {
        // A person taller than the model makes the scale smaller, so that
        // both fit, unless the model would then shrink to a speck.
        const double person = kPersonMetres / views.metresPerUnit;
        const double both = std::min(scale, kBoxHeight / person);
        const std::string tall = Metres(ey * views.metresPerUnit);
        if (person * scale < 1) {
            place.personNote =
                "A person 1.75 m tall would be under a pixel beside this model, which is " + tall + " tall.";
        } else if (std::max({ex, ey, ez}) * both < kSmallestModel) {
            place.personNote =
                "A person 1.75 m tall would not fit in the picture beside this model, which is only " + tall + " tall.";
        } else {
            scale = both;
            place.personHeight = person * scale;
        }
    }
    place.front = {std::round(kFrontBoxLeft + (kFrontBoxWidth - ex * scale) / 2), ground, scale};
    place.side = {std::round(kSideBoxLeft + (kSideBoxWidth - ez * scale) / 2), ground, scale};
    return place;
}

namespace {

// Cairo and fontconfig keep caches of fonts for the life of the program; a
// program that draws one picture gives them back once it is drawn, so that
// leak checkers see none.
struct ReleaseFontCaches {
    ReleaseFontCaches() = default;
    ReleaseFontCaches(const ReleaseFontCaches&) = delete;
    ReleaseFontCaches& operator=(const ReleaseFontCaches&) = delete;
    ~ReleaseFontCaches() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

}  // namespace

std::string DrawPicture(Picture& picture, PictureFormat format) {
    // Declared first, so that it runs after the surface and context are gone.
    const ReleaseFontCaches release;
    for (ModelViews* views : {&picture.source, &picture.destination}) {
        views->front.Finish();
        views->side.Finish();
    }
    std::string bytes;
    cairo_surface_t* surface = format == PictureFormat::Svg
                                   ? cairo_svg_surface_create_for_stream(Append, &bytes, kPictureWidth, kPictureHeight)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureWidth, kPictureHeight);
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surfaceOwner(surface,
                                                                                          cairo_surface_destroy);
    Check(cairo_surface_status(surface));
    cairo_t* cr = cairo_create(surface);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> crOwner(cr, cairo_destroy);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    SetGrey(cr, 0.1);
    Text(cr, 20, 30, picture.caption, 15);
    DrawRow(cr, picture.source, 0);
    DrawRow(cr, picture.destination, 1);
    Check(cairo_status(cr));
    if (format == PictureFormat::Png) {
        Check(cairo_surface_write_to_png_stream(surface, Append, &bytes));
        return bytes;
    }
    cairo_surface_finish(surface);
    Check(cairo_surface_status(surface));
    // Cairo draws the texts as glyph shapes; a title and a description
    // carry them as text too, for readers, search and screen readers.
    const std::size_t open = bytes.find("<svg");
    const std::size_t after = open == std::string::npos ? open : bytes.find('>', open);
    if (after != std::string::npos) {
        std::string description = Escaped(picture.caption);
        for (const ModelViews* views : {&picture.source, &picture.destination}) {
            description += "\n" + Escaped(views->title) + ":";
            static constexpr const char* kAxes[] = {"x", "y", "z"};
            for (std::size_t i = 0; i < views->sizeTexts.size(); ++i) {
                description += std::string(" ") + kAxes[i] + " " + Escaped(WithUnit(views->sizeTexts[i], views->unit));
                description += i + 1 < views->sizeTexts.size() ? "," : "";
            }
        }
        bytes.insert(after + 1, "\n<title>" + Escaped(picture.caption) + "</title>\n<desc>" + description + "</desc>");
    }
    return bytes;
}

}  // namespace zivore::picture
