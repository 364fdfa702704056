/*
 * Works out, for each destination axis, which source axis feeds it, whether its sign flips and how
 * far it moves. PlanPlacement without extents gives the turn and mirror alone, and the fit and
 * exact decimal functions start from that plan to find the source axis. A fit comes first, since
 * the offsets depend on the factor it yields: the six-byte path measures scaled values, while the
 * decimal path takes only the factor's sign and moves before scaling.
 */
#include "run/Placement.h"

#include <algorithm>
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

// Flips the sign bit alone, so the magnitude stays exact; zero comes back as it is, never with a
// sign bit set.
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
    // An exponent one below the bias with only the top mantissa bit set is 0.5.
    const Extended half = Multiply(sum, MakeExtended(false, kExtendedBias - 1, std::uint64_t{1} << 63), flags);
    return FromReal6(ToReal6(Negate(half)));
}

}  // namespace

// Leaving the scaling out counts as active too, because the coordinates must then bypass the
// factor.
bool Placement::Active() const { return turn != UpTurn::None || Any(mirror) || NeedsExtents() || !scales; }

bool Placement::NeedsExtents() const { return Any(centre) || ground || fitAxis >= 0; }

AxisExtent TurnedExtent(const PlacementPlan& plan, const ModelInfo& extents, Real6 factor, int axis) {
    // The ranges are indexed by source axis, the plan by destination axis: after ZToY, destination
    // y (1) reads the range of source z (2).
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
    // Negation swaps the ends as well as the signs: 2 to 5 becomes -5 to -2.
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
        // Both turns swap y and z and differ only in the sign: here (1, 2, 3) becomes (1, 3, -2),
        // below it becomes (1, -3, 2).
        plan.source = {0, 2, 1};
        plan.negate = {false, false, true};
    } else if (placement.turn == UpTurn::YToZ) {
        plan.source = {0, 2, 1};
        plan.negate = {false, true, false};
    }
    int mirrored = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        if (placement.mirror[j]) {
            // Toggled, not set, because a mirror on an axis the turn already negates cancels that
            // negation, as with ZToY and a mirrored z.
            plan.negate[j] = !plan.negate[j];
            ++mirrored;
        }
    }
    plan.turnsNormals = placement.turn != UpTurn::None || mirrored > 0;
    // The turns are rotations and keep the winding, so only mirrors count; two mirrors together
    // are a rotation as well.
    plan.reversesFaces = mirrored % 2 == 1;
    // Callers that need only the source axes and signs pass null here. A fit alone goes on into
    // the loop but moves nothing.
    if (!placement.NeedsExtents() || extents == nullptr) return plan;

    for (int j = 0; j < 3; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const bool grounds = j == 1 && placement.ground;
        if (!placement.centre[i] && !grounds) continue;
        // TurnedExtent reads source, negate and scales from this plan, so they must be final
        // before the loop starts.
        const AxisExtent extent = TurnedExtent(plan, *extents, factor, j);
        // Nothing to move on an axis without values.
        if (extent.count == 0) continue;
        plan.moved[i] = true;
        // With y from 3 to 11, grounding gives -3 and centring gives -7.
        plan.offset[i] = grounds ? Negate(FromReal6(extent.min)) : CentringOffset(extent.min, extent.max);
    }
    return plan;
}

std::string FitScaleText(const Placement& placement, const ModelInfo& extents) {
    // The turn alone decides the source axis, so neither extents nor a factor is needed. The
    // caller must have set fitAxis to 0, 1 or 2, as it is used as an index.
    PlacementPlan plan = PlanPlacement(placement, nullptr, Real6{});
    const auto axis = static_cast<std::size_t>(placement.fitAxis);
    const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[axis])];
    unsigned flags = 0;
    // An axis without values gets a zero extent and so raises the same error as a flat one, before
    // the division.
    const Extended extent = range.count == 0 ? Extended{} : Subtract(FromReal6(range.max), FromReal6(range.min), flags);
    if (IsZero(extent)) {
        throw Exception(std::string("The model has no extent along ") + kAxisNames[axis] + " to fit");
    }
    // A length of 180 over an extent of 72 gives 2.5. The flags of the subtraction and the
    // division are raised together, before a text is made.
    const Extended quotient = Divide(ParseNumber(placement.fitLength, kFileDecimalMark), extent, flags);
    RaiseArithmeticErrors(flags);
    return FormatGeneral(quotient, kFileDecimalMark);
}

namespace {

// The smallest and the largest value of a source axis as the file writes
// them, negated when the destination axis negates it, exact; raises when
// the first pass kept either one rounded.
void ExactExtremes(const AxisRange& range, bool negate, int axis, WideDecimal& low, WideDecimal& high) {
    // Checked before either value is used, since offsets worked out from a rounded extreme would
    // no longer be exact.
    if (range.fileMinRounded || range.fileMaxRounded) {
        throw Exception(std::string("The exact decimal mode cannot centre, ground or fit along ") + kAxisNames[axis] +
                        ": its smallest or largest coordinate has more than 34 significant digits");
    }
    low = WideOf(range.fileMin);
    high = WideOf(range.fileMax);
    if (negate) {
        const WideDecimal negatedLow = Negated(high);
        high = Negated(low);
        low = negatedLow;
    }
}

static_assert(kMostWideDigits == 128, "the message names the bound");
[[noreturn]] void RaiseTooLong(int axis) {
    throw Exception(std::string("The exact decimal mode cannot move the model along ") + kAxisNames[axis] +
                    ": the middle of its extent needs more than 128 significant digits");
}

}  // namespace

PlacementPlan PlanDecimalPlacement(const Placement& placement, const ModelInfo& extents, const DecimalFactor& factor) {
    PlacementPlan plan = PlanPlacement(placement, nullptr, Real6{});
    // A negative factor makes the largest value the smallest. With 2 to 5 and factor -2, the
    // offset -5 gives -3 to 0, which scales to 6 and 0. A zero factor has no such effect, and an
    // unused one is ignored.
    const bool negativeFactor = plan.scales && factor.negative && !factor.zero;
    for (int j = 0; j < 3; ++j) {
        const auto i = static_cast<std::size_t>(j);
        const bool grounds = j == 1 && placement.ground;
        if (!placement.centre[i] && !grounds) continue;
        const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[i])];
        // Nothing to move on an axis without values.
        if (range.count == 0) continue;
        WideDecimal low;
        WideDecimal high;
        ExactExtremes(range, plan.negate[i], j, low, high);
        WideDecimal offset;
        if (grounds) {
            offset = Negated(negativeFactor ? high : low);
        } else {
            WideDecimal sum;
            // The middle is the same whichever end comes first, so the factor's sign plays no part
            // here.
            if (!AddWide(low, high, sum) || !HalveWide(sum, offset)) RaiseTooLong(j);
            offset = Negated(offset);
        }
        plan.moved[i] = true;
        plan.decimalOffset[i] = offset;
    }
    return plan;
}

DecimalFactor DecimalFitFactor(const Placement& placement, const ModelInfo& extents, int digits) {
    const PlacementPlan plan = PlanPlacement(placement, nullptr, Real6{});
    const int axis = placement.fitAxis;
    const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[static_cast<std::size_t>(axis)])];
    // Stays zero when the axis has no values, which the check below reports like a flat axis.
    WideDecimal extent;
    if (range.count > 0) {
        WideDecimal low;
        WideDecimal high;
        // The signs are left alone because a mirrored axis has the same length.
        ExactExtremes(range, false, axis, low, high);
        if (!AddWide(high, Negated(low), extent)) RaiseTooLong(axis);
    }
    if (extent.IsZero()) throw Exception(std::string("The model has no extent along ") + kAxisNames[axis] + " to fit");
    WideDecimal length;
    if (!WideOfText(placement.fitLength, length)) RaiseTooLong(axis);
    // The division is carried to two digits beyond the results, 17 for 15, but no further than
    // kMostDecimalDigits. The quotient then becomes a factor whose results are rounded to
    // `digits`.
    const DecimalFactor byExtent = FactorOfWide(extent, std::min(digits + 2, kMostDecimalDigits), true);
    return FactorOfWide(WideOf(ScaleWide(length, byExtent)), digits, false);
}

AxisExtent PlacedDecimalExtent(
    const PlacementPlan& plan, const ModelInfo& extents, const DecimalFactor& factor, bool fitted, int axis) {
    const auto j = static_cast<std::size_t>(axis);
    const AxisRange& range = extents.axes[static_cast<std::size_t>(plan.source[j])];
    AxisExtent extent;
    extent.count = range.count;
    if (range.count == 0) return extent;
    const bool negate = plan.negate[j];
    DecimalValue low = range.fileMin;
    DecimalValue high = range.fileMax;
    // A moved axis starts from the exact file values, adds the offset and rounds only in
    // ScaleWide, so that its extremes match a single rounding of each coordinate.
    if (plan.moved[j]) {
        WideDecimal wideLow;
        WideDecimal wideHigh;
        ExactExtremes(range, negate, axis, wideLow, wideHigh);
        WideDecimal movedLow;
        WideDecimal movedHigh;
        if (!AddWide(wideLow, plan.decimalOffset[j], movedLow) ||
            !AddWide(wideHigh, plan.decimalOffset[j], movedHigh)) {
            RaiseTooLong(axis);
        }
        // Stands in for the factor when the plan does not scale, so the moved values still pass
        // through ScaleWide; factor.digits must therefore be set even then.
        const DecimalFactor one = ExactValueFactor(factor.digits);
        low = ScaleWide(movedLow, plan.scales ? factor : one);
        high = ScaleWide(movedHigh, plan.scales ? factor : one);
    } else {
        // A fitted factor is itself derived from the file's extremes, so these are scaled here;
        // otherwise the range's own scaled extremes serve.
        if (plan.scales && fitted) {
            low = ScaleWide(WideOf(range.fileMin), factor);
            high = ScaleWide(WideOf(range.fileMax), factor);
        } else if (plan.scales) {
            low = range.decimalMin;
            high = range.decimalMax;
        }
        if (negate) {
            std::swap(low, high);
            // The sign is flipped except on zero, which stays unsigned: -3 to 0 becomes 0 to 3.
            low.negative = !low.negative && !low.IsZero();
            high.negative = !high.negative && !high.IsZero();
        }
    }
    // Scaling by a negative factor may have left the larger value first.
    if (CompareDecimal(low, high) > 0) std::swap(low, high);
    extent.decimalMin = low;
    extent.decimalMax = high;
    return extent;
}

Real6 MovedValue(Real6 value, Extended offset) {
    // The sum is formed in extended precision, and the rounding to six bytes comes last.
    unsigned flags = 0;
    return ToReal6(Add(FromReal6(value), offset, flags));
}

}  // namespace zivore
