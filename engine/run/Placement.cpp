#include "run/Placement.h"

#include <cstddef>
#include <utility>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/NumberScaling.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

constexpr char kFileDecimalMark = '.';
constexpr const char* kAxisNames[] = {"x", "y", "z"};

bool Any(const std::array<bool, 3>& axes) { return axes[0] || axes[1] || axes[2]; }

Real6 Negated(Real6 value) {
    if (value == Real6{}) return value;
    return real6::FromBits(real6::BitsOf(value) ^ (std::uint64_t{1} << real6::kSignShift));
}

int CompareHeld(Real6 a, Real6 b) { return Compare(FromReal6(a), FromReal6(b)); }

// The offset that brings the middle of [min, max] to 0: -(min + max) / 2,
// the sum rounded once in extended precision (the halving is exact), then
// rounded to six bytes.
Extended CentringOffset(Real6 min, Real6 max) {
    unsigned flags = 0;
    const Extended sum = Add(FromReal6(min), FromReal6(max), flags);
    const Extended half = Multiply(sum, MakeExtended(false, kExtendedBias - 1, std::uint64_t{1} << 63), flags);
    return FromReal6(ToReal6(Negate(half)));
}

}  // namespace

bool Placement::Active() const { return turn != UpTurn::None || Any(mirror) || NeedsExtents() || !scales; }

bool Placement::NeedsExtents() const { return Any(centre) || ground || fitAxis >= 0; }

AxisExtent TurnedExtent(const PlacementPlan& plan, const ModelInfo& extents, Real6 factor, int axis) {
    const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[static_cast<std::size_t>(axis)])];
    AxisExtent extent;
    extent.count = range.count;
    if (range.count == 0) return extent;
    Real6 low = range.min;
    Real6 high = range.max;
    if (plan.scales) {
        // Scaling keeps the order of the values, or turns it round for a
        // negative factor; it is monotonic, so the scaled extremes are the
        // extremes of the scaled values.
        low = ScaleValue(range.min, factor);
        high = ScaleValue(range.max, factor);
        if (CompareHeld(low, high) > 0) std::swap(low, high);
    }
    if (plan.negate[static_cast<std::size_t>(axis)]) {
        const Real6 negatedLow = Negated(high);
        high = Negated(low);
        low = negatedLow;
    }
    extent.min = low;
    extent.max = high;
    return extent;
}

PlacementPlan PlanPlacement(const Placement& placement, const ModelInfo* extents, Real6 factor) {
    PlacementPlan plan;
    plan.active = placement.Active();
    plan.scales = placement.scales;
    if (placement.turn == UpTurn::ZToY) {
        plan.source = {0, 2, 1};
        plan.negate = {false, false, true};
    } else if (placement.turn == UpTurn::YToZ) {
        plan.source = {0, 2, 1};
        plan.negate = {false, true, false};
    }
    int mirrored = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        if (placement.mirror[j]) {
            plan.negate[j] = !plan.negate[j];
            ++mirrored;
        }
    }
    plan.turnsNormals = placement.turn != UpTurn::None || mirrored > 0;
    plan.reversesFaces = mirrored % 2 == 1;
    if (!placement.NeedsExtents() || extents == nullptr) return plan;

    for (int j = 0; j < 3; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const bool grounds = j == 1 && placement.ground;
        if (!placement.centre[i] && !grounds) continue;
        const AxisExtent extent = TurnedExtent(plan, *extents, factor, j);
        // Nothing to move on an axis without values.
        if (extent.count == 0) continue;
        plan.moved[i] = true;
        plan.offset[i] = grounds ? Negate(FromReal6(extent.min)) : CentringOffset(extent.min, extent.max);
    }
    return plan;
}

std::string FitScaleText(const Placement& placement, const ModelInfo& extents) {
    PlacementPlan plan = PlanPlacement(placement, nullptr, Real6{});
    const auto axis = static_cast<std::size_t>(placement.fitAxis);
    const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[axis])];
    unsigned flags = 0;
    const Extended extent = range.count == 0 ? Extended{} : Subtract(FromReal6(range.max), FromReal6(range.min), flags);
    if (IsZero(extent)) {
        throw Exception(std::string("The model has no extent along ") + kAxisNames[axis] + " to fit");
    }
    const Extended quotient = Divide(ParseNumber(placement.fitLength, kFileDecimalMark), extent, flags);
    RaiseArithmeticErrors(flags);
    return FormatGeneral(quotient, kFileDecimalMark);
}

Real6 MovedValue(Real6 value, Extended offset) {
    unsigned flags = 0;
    return ToReal6(Add(FromReal6(value), offset, flags));
}

}  // namespace zivore
