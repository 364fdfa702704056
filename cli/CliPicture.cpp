#include "CliPicture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "CliInfo.h"
#include "number/NumberScaling.h"

#ifdef ZIVORE_PICTURE
#include "picture/ModelPicture.h"
#endif

namespace zivore::cli {

#ifdef ZIVORE_PICTURE

namespace {

// The value of a six-byte real as a double, which holds every one exactly.
double ToDouble(Real6 value) {
    const std::uint64_t bits = real6::BitsOf(value);
    const int exponent = real6::BiasedExponentOf(bits);
    if (exponent == 0) return 0;
    const double magnitude =
        std::ldexp(static_cast<double>(real6::SignificandOf(bits)), exponent - real6::kBias - real6::kFractionBits);
    return real6::IsNegativeBits(bits) ? -magnitude : magnitude;
}

}  // namespace

bool DrawsPictures() { return true; }

struct PictureMaker::Views {
    picture::Picture picture;
    // The destination's views are filled turned and mirrored but neither
    // scaled nor moved: the factor of a fit and the moves are known only
    // once the source has been read.
    PlacementPlan turn;
};

PictureMaker::PictureMaker(std::string file, const Unit* from, const Unit* to, Placement placement)
    : file_(std::move(file)), from_(from), to_(to), placement_(std::move(placement)) {}

PictureMaker::~PictureMaker() = default;

VertexObserver PictureMaker::Observer(const Placement& placement) {
    views_ = std::make_unique<Views>();
    views_->turn = PlanPlacement(placement, nullptr, Real6{});
    return [views = views_.get()](const VertexPoint& point) {
        std::array<double, 3> value{};
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = ToDouble(point.value[i]);
        views->picture.source.Add(value, point.given);
        const PlacementPlan& turn = views->turn;
        std::array<double, 3> turned{};
        unsigned given = 0;
        for (std::size_t j = 0; j < turned.size(); ++j) {
            const auto from = static_cast<std::size_t>(turn.source[j]);
            turned[j] = turn.negate[j] ? -value[from] : value[from];
            if ((point.given >> from) & 1u) given |= 1u << j;
        }
        views->picture.destination.Add(turned, given);
    };
}

void PictureMaker::Write(const std::string& source, const ModelInfo& info) {
    picture::PictureFormat format = picture::PictureFormat::Png;
    picture::PictureFormatOf(file_, format);
    if (!views_ || info.vertexLines == 0) {
        throw std::runtime_error("no picture was drawn: the model has no vertex line");
    }
    picture::Picture& picture = views_->picture;
    std::string factor = FactorText(info);
    if (!factor.empty() && factor.front() == ' ') factor.erase(0, 1);
    picture.caption = std::filesystem::path(source).filename().string() + ": " + GroupedCount(info.vertexLines) +
                      (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor;
    const auto describe = [&](picture::ModelViews& views, const char* title, const Unit* unit, bool scaled) {
        views.title = title;
        if (unit != nullptr) {
            views.unit = std::string(unit->name);
            views.metresPerUnit = static_cast<double>(unit->micrometres) / 1e6;
        }
        for (std::size_t i = 0; i < info.axes.size(); ++i) {
            const AxisRange& axis = info.axes[i];
            // The exact mode holds its values as decimals.
            views.sizeTexts[i] = axis.count == 0          ? "-"
                                 : scaled && info.decimal ? ExtentText(axis.decimalMin, axis.decimalMax)
                                 : scaled                 ? ExtentText(axis.scaledMin, axis.scaledMax)
                                 : info.decimal           ? ExtentText(axis.fileMin, axis.fileMax)
                                                          : ExtentText(axis.min, axis.max);
        }
    };
    describe(picture.source, "Source", from_, false);
    describe(picture.destination, "Destination", to_, true);

    // The destination as the conversion writes it: scaled (by the fit's
    // factor where it fits), then moved.
    double scale = 1;
    if (info.decimal) {
        scale = ToDouble(FactorFromValue(FormatDecimalFactor(info.decimalFactor), '.'));
    } else if (!(placement_.Active() && !placement_.scales)) {
        scale = ToDouble(info.factor);
    }
    std::array<double, 3> offset{};
    if (info.placed && info.decimal) {
        // The exact offsets come before the scaling: scaled, they are the moves of the picture.
        const PlacementPlan plan = PlanDecimalPlacement(placement_, info, info.decimalFactor);
        for (std::size_t j = 0; j < offset.size(); ++j) {
            if (!plan.moved[j]) continue;
            const DecimalValue moved =
                ScaleWide(plan.decimalOffset[j], plan.scales ? info.decimalFactor : ExactValueFactor());
            offset[j] = ToDouble(FactorFromValue(FormatDecimal(moved), '.'));
        }
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& axis = info.placedAxes[j];
            picture.destination.sizeTexts[j] = axis.count == 0 ? "-" : ExtentText(axis.decimalMin, axis.decimalMax);
        }
    } else if (info.placed) {
        const PlacementPlan plan = PlanPlacement(placement_, &info, info.factor);
        for (std::size_t j = 0; j < offset.size(); ++j) {
            if (plan.moved[j]) offset[j] = ToDouble(ToReal6(plan.offset[j]));
        }
        for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
            const AxisExtent& axis = info.placedAxes[j];
            picture.destination.sizeTexts[j] = axis.count == 0 ? "-" : ExtentText(axis.min, axis.max);
        }
    }
    picture.destination.front.Finish();
    picture.destination.side.Finish();
    picture.destination.front.Transform(scale, offset[0], offset[1]);
    picture.destination.side.Transform(scale, offset[2], offset[1]);
    const std::string bytes = picture::DrawPicture(picture, format);

    // Written beside its place and renamed into it, so that a picture that
    // fails half-way leaves an earlier one as it was.
    const std::filesystem::path path(file_);
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw std::runtime_error("the picture could not be written to " + file_);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("the picture could not be written to " + file_);
    }
}

#else

bool DrawsPictures() { return false; }

struct PictureMaker::Views {};

PictureMaker::PictureMaker(std::string file, const Unit* from, const Unit* to, Placement placement)
    : file_(std::move(file)), from_(from), to_(to), placement_(std::move(placement)) {}

PictureMaker::~PictureMaker() = default;

VertexObserver PictureMaker::Observer(const Placement& /*placement*/) { return {}; }

void PictureMaker::Write(const std::string& /*source*/, const ModelInfo& /*info*/) {
    throw std::runtime_error("this zivore-cli draws no pictures (it was built without Cairo)");
}

#endif

}  // namespace zivore::cli
