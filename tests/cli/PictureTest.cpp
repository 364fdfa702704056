// The picture's parts: the density raster that grows to take every point,
// and the drawing, checked pixel by pixel against the places it reports.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/DensityRaster.h"
#include "picture/ModelPicture.h"

namespace zivore::picture {
namespace {

// One counted cell as ForEachCell reports it: its span along u and v, and the number of points in
// it.
struct Cell {
    double u0, u1, v0, v1;
    std::uint16_t count;
};

// Copies the cells out of the callback, so that a test can search them once for each point.
std::vector<Cell> CellsOf(const DensityRaster& raster) {
    std::vector<Cell> cells;
    raster.ForEachCell([&](double u0, double u1, double v0, double v1, std::uint16_t count) {
        cells.push_back({u0, u1, v0, v1, count});
    });
    return cells;
}

// The expected extents are gathered beside the raster and compared with ==, so cell edges that
// merely enclose the points would not do. The counts must add up and each point must lie in a
// reported cell.
TEST(DensityRaster, KeepsEveryPointAndTheExactExtentsWhereverThePointsCome) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 2>> points;
    };
    std::vector<Case> cases;
    {
        Case few{"fewer points than are kept before the grid is laid", {}};
        // From (0, 0) to (49.5, -24.75), so v runs downwards while u rises.
        for (int i = 0; i < 100; ++i) few.points.push_back({i * 0.5, -i * 0.25});
        cases.push_back(few);
    }
    {
        // A tight cluster lays the grid; points far off on every side make
        // it grow many times in both directions.
        Case grow{"a cluster, then points far off on every side", {}};
        // The cluster spans only 1 to 1.0069 in u and 2 to 2.0071 in v, so its cells start out
        // tiny beside the distances that follow.
        for (int i = 0; i < 5000; ++i) grow.points.push_back({1 + (i % 70) * 1e-4, 2 + (i / 70) * 1e-4});
        // Each far point is (far, -far): -3e7 stretches the grid to lower u and higher v, 2e9 to
        // higher u and lower v.
        for (const double far : {1e6, -3e7, 0.5, 2e9, -1e-3}) grow.points.push_back({far, -far});
        cases.push_back(grow);
    }
    {
        Case line{"all points on one vertical line, then one off it", {}};
        // Here u has no width at all until the last point, at 7.5, arrives.
        for (int i = 0; i < 6000; ++i) line.points.push_back({7, i * 1.0});
        line.points.push_back({7.5, 3});
        cases.push_back(line);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DensityRaster raster;
        // Inverted infinities, so the first point sets both ends of each extent.
        double minU = HUGE_VAL, maxU = -HUGE_VAL, minV = HUGE_VAL, maxV = -HUGE_VAL;
        for (const auto& [u, v] : c.points) {
            raster.Add(u, v);
            minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
        }
        raster.Finish();
        EXPECT_EQ(raster.Points(), c.points.size());
        EXPECT_EQ(raster.MinU(), minU);
        EXPECT_EQ(raster.MaxU(), maxU);
        EXPECT_EQ(raster.MinV(), minV);
        EXPECT_EQ(raster.MaxV(), maxV);
        const std::vector<Cell> cells = CellsOf(raster);
        std::uint64_t counted = 0;
        for (const Cell& cell : cells) {
            counted += cell.count;
            // Cells are cut to the points' extent, not left at the grid's own edges. The
            // comparison of u0 with u1 allows equality, so a cell may have no width.
            EXPECT_TRUE(cell.u0 >= minU && cell.u0 <= cell.u1 && cell.u1 <= maxU);
            EXPECT_TRUE(cell.v0 >= minV && cell.v0 <= cell.v1 && cell.v1 <= maxV);
        }
        // A point lost or counted twice in a merge shows up here. No case has more than 6001
        // points, so the 16-bit count of a cell cannot overflow.
        EXPECT_EQ(counted, c.points.size());
        // Every point lies in a cell that counts points: the merges moved
        // nothing to another place.
        for (const auto& [u, v] : c.points) {
            // The init-captures u = u and v = v copy the values, because C++17 does not let a
            // lambda capture structured bindings directly. Both edges count as inside, so a point
            // on a shared edge may match either neighbour.
            const bool held = std::any_of(cells.begin(), cells.end(), [&, u = u, v = v](const Cell& cell) {
                return u >= cell.u0 && u <= cell.u1 && v >= cell.v0 && v <= cell.v1;
            });
            ASSERT_TRUE(held) << u << ", " << v;
        }
    }
}

// Moved, scaled or turned round afterwards, every point is still in a
// counted cell at its new place.
TEST(DensityRaster, TransformMovesThePointsWithTheirCounts) {
    // The negative scales also reverse the order of the cells and swap the lower and upper
    // extents.
    const struct { double scale, du, dv; } cases[] = {{2.54, 10, -3}, {-1, 0, 0}, {-0.5, 100, 7}, {1, -5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        std::vector<std::array<double, 2>> points;
        // u runs from -4 to 24.8 and v from 1 to 18.6. As 97 and 89 share no factor, the pairs
        // would repeat only after 8633 steps, so all 5000 points differ.
        for (int i = 0; i < 5000; ++i) points.push_back({(i % 97) * 0.3 - 4, (i % 89) * 0.2 + 1});
        DensityRaster raster;
        for (const auto& [u, v] : points) raster.Add(u, v);
        raster.Finish();
        raster.Transform(c.scale, c.du, c.dv);
        const std::vector<Cell> cells = CellsOf(raster);
        std::uint64_t counted = 0;
        for (const Cell& cell : cells) counted += cell.count;
        EXPECT_EQ(counted, points.size());
        for (const auto& [u0, v0] : points) {
            const double u = c.scale * u0 + c.du, v = c.scale * v0 + c.dv;
            const bool held = std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) {
                // The raster's moved edges and the point moved here may round differently, so a
                // point on an edge needs this slack.
                return u >= cell.u0 - 1e-9 && u <= cell.u1 + 1e-9 && v >= cell.v0 - 1e-9 && v <= cell.v1 + 1e-9;
            });
            ASSERT_TRUE(held) << u << ", " << v;
        }
        // Under a negative scale the old maximum becomes the new minimum: with -0.5 and 100, -4
        // goes to 102 and 24.8 to 87.6, so MinU must be 87.6.
        EXPECT_NEAR(raster.MinU(), std::min(c.scale * -4, c.scale * (96 * 0.3 - 4)) + c.du, 1e-9);
    }
}

// However the grid grew, the points' extent keeps at least a quarter of the
// cells along each axis: a row of points across the extent fills many.
TEST(DensityRaster, GrowingKeepsTheResolution) {
    for (const bool downwards : {false, true}) {
        SCOPED_TRACE(downwards ? "grown towards lower values" : "grown towards higher values");
        DensityRaster raster;
        for (int i = 0; i < 5000; ++i) raster.Add(i * 1e-3, 0);
        // Then a row much wider than the first, in steps that each make it grow.
        const double sign = downwards ? -1 : 1;
        // The last x below 1e4 is 1.5 to the power 22, about 7482, against a first row that ends
        // at 4.999.
        for (double x = 1; x < 1e4; x *= 1.5) raster.Add(sign * x, 0);
        // Spread evenly between the present extents, these 4001 points do not widen u. They are
        // dense enough to reach each column even if the extent filled all the cells of an axis, so
        // an empty column cannot be blamed on the spacing.
        for (int i = 0; i <= 4000; ++i) raster.Add(raster.MinU() + (raster.MaxU() - raster.MinU()) * i / 4000, 1);
        raster.Finish();
        std::size_t cellsOfTheRow = 0;
        // The other points lie at v = 0, so a lower edge above 0.5 picks out the row at v = 1.
        // Each such cell adds one, whatever its count.
        raster.ForEachCell([&](double, double, double v0, double, std::uint16_t) { cellsOfTheRow += v0 > 0.5; });
        EXPECT_GE(cellsOfTheRow, std::size_t{DensityRaster::kCells / 4});
    }
}

// A decoded picture, and the bounds of the pixels of one colour in a region.
class Decoded {
public:
    // The surface is made in the body because cairo calls Read during that call, and Read needs
    // bytes_ and at_ already initialised.
    explicit Decoded(const std::string& png) : bytes_(png) {
        surface_ = cairo_image_surface_create_from_png_stream(&Decoded::Read, this);
    }
    ~Decoded() { cairo_surface_destroy(surface_); }
    // A copy would destroy the same surface a second time.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;

    int Width() const { return cairo_image_surface_get_width(surface_); }
    int Height() const { return cairo_image_surface_get_height(surface_); }

    // Bounds are inclusive, so columns 10 to 14 are 5 wide. The inverted start values let the
    // first hit set all four sides; until then Width and Height are meaningless, so check Empty
    // first.
    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        bool Empty() const { return right < 0; }
        int Width() const { return right - left + 1; }
        int Height() const { return bottom - top + 1; }
    };

    // Takes x0 to x1 and y0 to y1 with the upper ends left out, cut to the picture, and widens the
    // box for each pixel whose red, green and blue (0 to 255) satisfy the predicate.
    template <typename Wanted>
    Box Find(int x0, int y0, int x1, int y1, Wanted wanted) const {
        // Cairo requires a flush before the pixels are read directly, so that pending drawing has
        // reached memory.
        cairo_surface_flush(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        Box box;
        for (int y = std::max(0, y0); y < std::min(Height(), y1); ++y) {
            // The stride is in bytes and may include padding, so the row is found in bytes before
            // the cast to 32-bit pixels.
            const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = std::max(0, x0); x < std::min(Width(), x1); ++x) {
                // Cairo stores a pixel as one native-endian word, so shifts work on any byte
                // order: 0xFF3366CC gives 51, 102, 204, which IsModel accepts since 204 exceeds
                // both 111 and 132.
                const std::uint32_t p = line[x];
                if (!wanted(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                            static_cast<int>(p & 0xFF))) {
                    continue;
                }
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }

private:
    // Cairo asks for the PNG piece by piece. A request for more than is left fails without
    // copying; at_ therefore never passes the end, and the unsigned subtraction cannot wrap.
    static cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<Decoded*>(closure);
        if (self->bytes_.size() - self->at_ < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(self->bytes_.data() + self->at_, length, data);
        self->at_ += length;
        return CAIRO_STATUS_SUCCESS;
    }

    std::string bytes_;
    std::size_t at_ = 0;
    cairo_surface_t* surface_ = nullptr;
};

// The model's blue: clearly bluer than red and green; grid, text and the
// person are greys and orange.
bool IsModel(int r, int g, int b) { return b > r + 60 && b > g + 30; }
// Greys fail because their red and blue are equal. Green is unused but stays in the signature,
// since Find passes three channels.
bool IsPerson(int r, int /*g*/, int b) { return r > b + 80 && r > 150; }

// A box of vertices filled on a grid: x, y and z from min to max.
void AddBox(ModelViews& views, std::array<double, 3> min, std::array<double, 3> max, double factor) {
    // Gives 61 by 61 points, and i / kSteps reaches exactly 0 and 1, so the box's faces are hit.
    constexpr int kSteps = 60;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; j <= kSteps; ++j) {
            // For a fixed j, (i + j) % 61 takes each value from 0 to 60 once, so z covers its
            // whole range at each height and the side view is filled like the front one. A
            // negative factor turns the box round.
            const std::array<double, 3> p = {
                (min[0] + (max[0] - min[0]) * i / kSteps) * factor,
                (min[1] + (max[1] - min[1]) * j / kSteps) * factor,
                (min[2] + (max[2] - min[2]) * ((i + j) % (kSteps + 1)) / kSteps) * factor,
            };
            views.Add(p, 7);
        }
    }
}

// Row 0 starts at pixel 50 and row 1 at 470.
constexpr double kRowTop = 50, kRowHeight = 420;

TEST(ModelPicture, OutlinesSpanTheExtentsAtTheReportedScale) {
    struct Case {
        const char* name;
        std::array<double, 3> min, max;
        double factor;
    };
    const Case cases[] = {
        {"deep (z fills its box)", {-2.5, -0.75, -8}, {4, 0.5, 16}, 100},
        {"tall (y fills its box)", {0, 0, 0}, {30, 180, 20}, 0.01},
        {"wide (x fills its box)", {-500, 10, -1}, {500, 20, 1}, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        picture.caption = "box";
        AddBox(picture.source, c.min, c.max, 1);
        AddBox(picture.destination, c.min, c.max, c.factor);
        const Decoded png(DrawPicture(picture, PictureFormat::Png));
        ASSERT_EQ(png.Width(), kPictureWidth);
        ASSERT_EQ(png.Height(), kPictureHeight);
        for (const int row : {0, 1}) {
            SCOPED_TRACE(row == 0 ? "source" : "destination");
            const ModelViews& views = row == 0 ? picture.source : picture.destination;
            const RowPlace place = PlaceRow(views, row);
            const int top = static_cast<int>(kRowTop + kRowHeight * row);
            const int ground = static_cast<int>(place.front.ground);
            // The wide case has factor -2; sizes on the picture need its magnitude.
            const double f = std::fabs(row == 0 ? 1 : c.factor);
            const double ex = (c.max[0] - c.min[0]) * f, ey = (c.max[1] - c.min[1]) * f, ez = (c.max[2] - c.min[2]) * f;
            // One scale for both views of a model, the largest at which each
            // fits its box; one of them fills its box.
            const double fill = std::min({500 / ex, 300 / ey, 440 / ez});
            EXPECT_DOUBLE_EQ(place.front.scale, fill);
            EXPECT_DOUBLE_EQ(place.side.scale, fill);

            // The views are told apart by halves of the picture, split at x = 640. The search
            // includes the ground row itself, so an outline that sank into it would be found and
            // fail the check of its bottom.
            const Decoded::Box front = png.Find(0, top, 640, ground + 1, IsModel);
            const Decoded::Box side = png.Find(640, top, kPictureWidth, ground + 1, IsModel);
            ASSERT_FALSE(front.Empty());
            ASSERT_FALSE(side.Empty());
            EXPECT_NEAR(front.Width(), ex * fill, 1.0);
            EXPECT_NEAR(front.Height(), ey * fill, 1.0);
            EXPECT_NEAR(side.Width(), ez * fill, 1.0);
            EXPECT_NEAR(side.Height(), ey * fill, 1.0);
            // Standing on the floor, where the place says.
            EXPECT_EQ(front.bottom, ground - 1);
            EXPECT_EQ(side.bottom, ground - 1);
            EXPECT_EQ(front.left, static_cast<int>(place.front.left));
            EXPECT_EQ(side.left, static_cast<int>(place.side.left));
        }
    }
}

TEST(ModelPicture, APersonStandsBesideTheModelOnlyWhereTheUnitIsKnownAndTheyShow) {
    struct Case {
        const char* name;
        double metresPerUnit;
        double height;  // the model's, in its unit
        bool drawn;
        const char* note;  // the start of the caption instead
    };
    // The scale is 300 over the taller of model and person. In inches the person is 68.9 units
    // against 36, so the person is 300 pixels and the chair about 157. At 10 km the scale is 0.03
    // and the person 0.05 pixels; at 1 mm the person is 1750 units tall.
    const Case cases[] = {
        {"a person-sized model in cm", 0.01, 180, true, ""},
        {"a chair in inches: the person sets the scale", 0.0254, 36, true, ""},
        {"a model in m", 1, 3, true, ""},
        {"no unit", 0, 180, false, "No person to compare: the unit is not known"},
        {"a model 10 km tall in m", 1, 10000, false, "A person 1.75 m tall would be under a pixel"},
        {"a model 1 mm tall in mm", 0.001, 1, false, "A person 1.75 m tall would not fit in the picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        picture.source.metresPerUnit = picture.destination.metresPerUnit = c.metresPerUnit;
        picture.source.unit = picture.destination.unit = c.metresPerUnit > 0 ? "u" : "";
        // A fifth as wide and deep as it is tall, so the height limits the scale, not the width or
        // depth.
        AddBox(picture.source, {0, 0, 0}, {c.height / 5, c.height, c.height / 5}, 1);
        AddBox(picture.destination, {0, 0, 0}, {c.height / 5, c.height, c.height / 5}, 1);
        const RowPlace place = PlaceRow(picture.source, 0);
        EXPECT_EQ(place.personHeight > 0, c.drawn);
        // rfind from position 0 tests for a prefix. An empty note matches any text, so the drawn
        // cases check nothing here.
        EXPECT_EQ(place.personNote.rfind(c.note, 0), 0u) << place.personNote;
        const Decoded png(DrawPicture(picture, PictureFormat::Png));
        // Searches only the right-hand strip down to the first row's ground, which keeps the
        // second row's person out of the box.
        const Decoded::Box person =
            png.Find(1120, 0, kPictureWidth, static_cast<int>(place.front.ground) + 1, IsPerson);
        // With no person there is no box to measure, so the case ends once the strip proves free
        // of the person's colour.
        if (!c.drawn) {
            EXPECT_TRUE(person.Empty());
            continue;
        }
        ASSERT_FALSE(person.Empty());
        // 1.75 m in the model's unit at the model's scale, feet on its floor.
        EXPECT_NEAR(person.Height(), 1.75 / c.metresPerUnit * place.front.scale, 1.5);
        EXPECT_EQ(person.bottom, static_cast<int>(place.front.ground) - 1);
        // The taller of the two fills the box's height.
        EXPECT_NEAR(std::max(c.height, 1.75 / c.metresPerUnit) * place.front.scale, 300, 1e-9);
    }
}

// Only the last ending counts, in either case: "dir.png/b.Svg" is SVG. A bare "png" has no dot and
// so no ending.
TEST(ModelPicture, TheFormatComesFromTheEnding) {
    const struct {
        const char* name;
        bool known;
        PictureFormat format;
    } cases[] = {
        {"a.png", true, PictureFormat::Png},  {"A.PNG", true, PictureFormat::Png},
        {"b.svg", true, PictureFormat::Svg},  {"dir.png/b.Svg", true, PictureFormat::Svg},
        {"c.jpg", false, PictureFormat::Png}, {"png", false, PictureFormat::Png},
    };
    for (const auto& c : cases) {
        PictureFormat format = PictureFormat::Png;
        EXPECT_EQ(PictureFormatOf(c.name, format), c.known) << c.name;
        // For an unknown ending only the return value is checked, not what becomes of format.
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.name;
        }
    }
}

}  // namespace
}  // namespace zivore::picture
