#include "run/ModelInfo.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/NumberScaling.h"
#include "run/BodyStream.h"
#include "run/NumberSteps.h"

namespace zivore {
namespace {

// Numbers in OBJ files always use the full stop.
constexpr char kFileDecimalMark = '.';

int CompareHeld(Real6 a, Real6 b) { return Compare(FromReal6(a), FromReal6(b)); }

// The sink of the line rule that takes the coordinates into the ranges and
// copies nothing.
class RangeSink {
public:
    static constexpr bool kActsOnNormals = false;

    RangeSink(Real6 factor, Real6& scratch, const VertexObserver& vertices)
        : step_(factor, scratch), scratch_(scratch), vertices_(vertices) {
        info_.factor = factor;
    }

    void Copy(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
    void LineStarts(LineKind /*kind*/) {
        TellVertex();
        ++info_.vertexLines;
    }

    // The last vertex line's values go to the observer when the next one
    // starts and when the body ends: the scanner tells no line's end.
    void TellVertex() {
        if (vertices_ && info_.vertexLines > 0) vertices_(point_);
        point_ = VertexPoint{};
    }

    // The coordinate as the value of its axis. A new smallest or largest
    // value is scaled at once, as the run would scale it: a number whose
    // scaled value overflows is always one of those, so the error comes at
    // the number where the run would raise it.
    void Coordinate(std::string_view text, int axis, LineKind kind) {
        AxisRange& range = info_.axes[static_cast<std::size_t>(axis)];
        const Real6 held = ToReal6(ParseNumber(text, kFileDecimalMark));
        if (vertices_) {
            point_.value[static_cast<std::size_t>(axis)] = held;
            point_.given = static_cast<std::uint8_t>(point_.given | (1u << axis));
        }
        const bool first = range.count == 0;
        ++range.count;
        const bool below = first || CompareHeld(held, range.min) < 0;
        const bool above = first || CompareHeld(held, range.max) > 0;
        if (!below && !above) return;
        char printed[kMaxGeneralText];
        step_(text, axis, kind, printed);
        const Real6 scaled = scratch_;
        if (below) range.min = held;
        if (above) range.max = held;
        // Scaling keeps the order for a positive factor and turns it round
        // for a negative one; comparing the scaled values covers both.
        if (first || CompareHeld(scaled, range.scaledMin) < 0) range.scaledMin = scaled;
        if (first || CompareHeld(scaled, range.scaledMax) > 0) range.scaledMax = scaled;
    }

    const ModelInfo& Info() const { return info_; }

private:
    const ScaleStep step_;
    Real6& scratch_;
    const VertexObserver& vertices_;
    VertexPoint point_;
    ModelInfo info_;
};

// The destination's extents under a placement, as the run computes them:
// the fit's factor (with the scaled ranges it gives), then the extents
// after the turn and the mirror, moved by the plan's offsets. Rounding is
// monotonic, so the moved extremes are the extremes of the moved values.
void Place(ModelInfo& info, const Placement& placement) {
    if (placement.fitAxis >= 0) {
        info.factor = FactorFromValue(FitScaleText(placement, info), kFileDecimalMark);
        for (AxisRange& range : info.axes) {
            if (range.count == 0) continue;
            range.scaledMin = ScaleValue(range.min, info.factor);
            range.scaledMax = ScaleValue(range.max, info.factor);
            if (CompareHeld(range.scaledMin, range.scaledMax) > 0) std::swap(range.scaledMin, range.scaledMax);
        }
    }
    const PlacementPlan plan = PlanPlacement(placement, &info, info.factor);
    info.placed = true;
    for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
        AxisExtent extent = TurnedExtent(plan, info, info.factor, static_cast<int>(j));
        if (extent.count > 0 && plan.moved[j]) {
            extent.min = MovedValue(extent.min, plan.offset[j]);
            extent.max = MovedValue(extent.max, plan.offset[j]);
        }
        info.placedAxes[j] = extent;
    }
}

}  // namespace

ModelInfo ReadVertexRanges(
    TextFileRecord& source, Real6 factor, Real6& scratch, std::int32_t columnLimit, const VertexObserver& vertices) {
    RangeSink sink(factor, scratch, vertices);
    bool collecting = false;
    std::string text;
    RecordScan<RangeSink>(source, sink, collecting, text, columnLimit).Run();
    sink.TellVertex();
    return sink.Info();
}

RunOutcome ReadModelInfo(ConversionState& state,
                         const InfoInputs& inputs,
                         ModelInfo& info,
                         const std::function<void(const std::string&)>& showNotice,
                         const VertexObserver& vertices) {
    // The order of a run's checks: the factor, the source's existence, its name.
    const Real6 factor =
        ChosenFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark, state.Factor);
    state.SourceFile.BindName(inputs.sourceName);
    if (!SourceExists(inputs.sourceName, state.Files())) {
        if (showNotice) showNotice("Source File does not exist");
        return RunOutcome::SourceMissing;
    }
    if (!HasObjEnding(inputs.sourceName)) {
        if (showNotice) showNotice("Source File is not .obj Format");
        return RunOutcome::NotObj;
    }
    state.SourceFile.OpenForReading();
    try {
        info = ReadVertexRanges(state.SourceFile, factor, state.Scratch, state.columnLimit, vertices);
        if (inputs.placement.Active()) Place(info, inputs.placement);
    } catch (...) {
        RaiseIfSourceChanged(state.SourceFile);
        throw;
    }
    state.SourceFile.CloseRecord();
    return RunOutcome::Completed;
}

std::string ValueText(Real6 value) { return FormatGeneral(FromReal6(value), kFileDecimalMark); }

std::string CentreText(Real6 min, Real6 max) {
    unsigned flags = 0;
    const Extended sum = Add(FromReal6(min), FromReal6(max), flags);
    return FormatGeneral(Multiply(sum, MakeExtended(false, kExtendedBias - 1, std::uint64_t{1} << 63), flags),
                         kFileDecimalMark);
}

std::string ExtentText(Real6 min, Real6 max) {
    // Two finite extended values: the difference can neither overflow nor be invalid.
    unsigned flags = 0;
    return FormatGeneral(Subtract(FromReal6(max), FromReal6(min), flags), kFileDecimalMark);
}

}  // namespace zivore
