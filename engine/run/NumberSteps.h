#pragma once
// The number steps of a run: what the text of a coordinate becomes. A run
// chooses its step once (NumberStepOf), and the sinks of the line rule
// (LineRule.h) are templates over it, so the step costs one inlined call per
// coordinate. A step writes at most kMaxStepText bytes into `out` and
// returns their count; it raises the engine's errors for a text it cannot take.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "number/ScalingPath.h"
#include "run/ConversionRun.h"
#include "run/LineRule.h"
#include "run/Placement.h"

namespace zivore {

// The longest text a number step writes.
inline constexpr std::size_t kMaxStepText = std::max(kMaxGeneralText, kMaxDecimalText);
static_assert(kMaxSlotText >= kMaxStepText, "a slot of a turned line holds any step's text");

// The scaling of a run: ScaleNumber by the held factor, its working values
// in `scratch` (the run's Scratch). A number's text takes ScaleNumber's own
// path inline (number/ScalingPath.h), which saves the call and the registers
// it would save and restore for each number.
class ScaleStep {
public:
    ScaleStep(Real6 factor, Real6& scratch)
        : factor_(factor), held_{factor_.significand, factor_.exponent, factor_.sign}, scratch_(&scratch) {}

    ZIVORE_ALWAYS_INLINE std::size_t operator()(std::string_view text,
                                                int /*axis*/,
                                                LineKind /*kind*/,
                                                char* out) const {
        return scaling::ScaleText(text, held_, *scratch_, out);
    }
    std::size_t operator()(const NumberReader& number, int /*axis*/, LineKind /*kind*/, char* out) const {
        return ScaleNumber(number, factor_, *scratch_, out);
    }

    // It reads a number read as it comes from its NumberReader alone.
    void NumberBegins() const {}
    void NumberGoesOn(std::string_view /*piece*/) const {}

private:
    // Taken apart once for the run's numbers.
    ScaleFactor factor_;
    scaling::Held held_;
    Real6* scratch_;
};

// The exact decimal scaling of a run (--decimal): ScaleDecimal by the held
// decimal factor. It leaves Scratch alone. A number that the line rule reads
// as it comes (NumberReader) has its pieces given here as well, to an exact
// reader that holds none of its digits; the NumberReader decides, as for any
// text, whether it is a number, and with which error.
class DecimalStep {
public:
    explicit DecimalStep(const DecimalFactor& factor) : factor_(&factor), reader_(factor) {}

    std::size_t operator()(std::string_view text, int /*axis*/, LineKind /*kind*/, char* out) const {
        return ScaleDecimal(text, *factor_, out);
    }
    std::size_t operator()(const NumberReader& number, int /*axis*/, LineKind /*kind*/, char* out) const {
        return FormatDecimal(Value(number), out);
    }

    void NumberBegins() const { reader_.Begin(); }
    void NumberGoesOn(std::string_view piece) const { reader_.Feed(piece); }

    // The scaled value itself.
    DecimalValue Value(std::string_view text) const { return ScaleDecimalValue(text, *factor_); }
    DecimalValue Value(const NumberReader& number) const {
        number.Value();
        return reader_.End();
    }

private:
    const DecimalFactor* factor_;
    // Each run's thread has its own step, and so its own reader.
    mutable DecimalReader reader_;
};

// The number step of a run with this state: the scaling by its factor, its
// working values in the state's Scratch, or in the exact decimal mode the
// decimal scaling by its decimal factor. The mode is one branch per number,
// the same one throughout a run.
class RunStep {
public:
    explicit RunStep(ConversionState& state)
        : scale_(state.Factor, state.Scratch), decimal_(state.DecimalScale), exact_(state.decimal) {}

    // A number's text, or the NumberReader that read it.
    template <class Number>
    ZIVORE_ALWAYS_INLINE std::size_t operator()(const Number& number, int axis, LineKind kind, char* out) const {
        return exact_ ? decimal_(number, axis, kind, out) : scale_(number, axis, kind, out);
    }

    void NumberBegins() const {
        if (exact_) decimal_.NumberBegins();
    }
    void NumberGoesOn(std::string_view piece) const {
        if (exact_) decimal_.NumberGoesOn(piece);
    }

private:
    ScaleStep scale_;
    DecimalStep decimal_;
    bool exact_;
};

inline RunStep NumberStepOf(ConversionState& state) { return RunStep(state); }

// The step of a run that turns, mirrors or moves (run/Placement.h): it takes
// a vertex or normal line's coordinates together, as the line rule holds
// them (HeldCoordinates), and tells what each slot of the destination gets.
// Every coordinate of a vertex line is read (and scaled) in the order of the
// line, so that the first bad one is the error, before any slot is written.
class PlaceStep {
public:
    static constexpr bool kWholeLines = true;
    static constexpr bool kActsOnNormals = true;

    PlaceStep(const PlacementPlan& plan, Real6 factor, Real6& scratch)
        : plan_(&plan), factor_(factor), scratch_(&scratch) {}

    bool ReversesFaces() const { return plan_->reversesFaces; }

    // The texts of the destination's slots for the coordinates `texts` (of
    // which `count` are there), the computed ones written into `room`;
    // `current` is the coordinate being taken, for the place of its error.
    void Turn(const std::array<std::string_view, 3>& texts,
              int count,
              LineKind kind,
              char (&room)[kCoordinatesPerLine][kMaxSlotText],
              std::array<SlotText, 3>& slots,
              int& current) const {
        const PlacementPlan& plan = *plan_;
        if (kind == LineKind::Normal) {
            TurnNormal(plan, texts, count, slots, current, [](std::string_view text) { ReadNumber(text); });
            return;
        }
        if (count < kCoordinatesPerLine) throw Exception(kShortVertex);
        // The destination axis each source axis goes to.
        std::array<std::size_t, 3> target{};
        for (std::size_t j = 0; j < 3; ++j) target[static_cast<std::size_t>(plan.source[j])] = j;
        std::array<Real6, 3> values{};
        std::array<std::size_t, 3> printed{};
        for (std::size_t s = 0; s < 3; ++s) {
            const std::size_t j = target[s];
            current = static_cast<int>(s);
            if (plan.moved[j]) {
                values[s] = ReadNumber(texts[s]);
                if (plan.scales) values[s] = ScaleValue(values[s], factor_);
                *scratch_ = values[s];
            } else if (plan.scales) {
                printed[s] = ScaleNumber(texts[s], factor_, *scratch_, room[s]);
            } else {
                *scratch_ = ReadNumber(texts[s]);
            }
        }
        for (std::size_t j = 0; j < 3; ++j) {
            const auto s = static_cast<std::size_t>(plan.source[j]);
            if (plan.moved[j]) {
                current = static_cast<int>(s);
                const Real6 value = plan.negate[j] ? NegatedValue(values[s]) : values[s];
                const Real6 moved = MovedValue(value, plan.offset[j]);
                slots[j] = SlotText{false, std::string_view(room[s], FormatValue(moved, room[s]))};
            } else if (plan.scales) {
                slots[j] = SignedPrinted(std::string_view(room[s], printed[s]), plan.negate[j]);
            } else {
                slots[j] = SignedText(texts[s], plan.negate[j]);
            }
        }
    }

    // Shared with the exact decimal mode's step.
    static constexpr const char* kShortVertex =
        "A vertex line with fewer than three coordinates cannot be turned, mirrored or moved";
    static constexpr const char* kShortNormal =
        "A normal line with fewer than three coordinates cannot be turned or mirrored";

    // A number text as it stands, or negated by its sign alone: a leading
    // "-" goes, a leading "+" becomes "-", and any other text gets one.
    static SlotText SignedText(std::string_view text, bool negate) {
        if (!negate) return SlotText{false, text};
        if (!text.empty() && text[0] == '-') return SlotText{false, text.substr(1)};
        if (!text.empty() && text[0] == '+') return SlotText{true, text.substr(1)};
        return SlotText{true, text};
    }

    // A printed value negated: "0" stays, as the negated value prints.
    static SlotText SignedPrinted(std::string_view text, bool negate) {
        if (!negate || text == "0") return SlotText{false, text};
        return SignedText(text, true);
    }

    // The slots of a normal line: its texts as they stand, or, when the plan
    // turns normals, its three texts turned and negated by their sign once
    // `check` has read each in the order of the line (the first bad one is
    // the error). Normals are never scaled or moved.
    template <class Check>
    static void TurnNormal(const PlacementPlan& plan,
                           const std::array<std::string_view, 3>& texts,
                           int count,
                           std::array<SlotText, 3>& slots,
                           int& current,
                           Check check) {
        if (!plan.turnsNormals) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) slots[i] = SlotText{false, texts[i]};
            return;
        }
        if (count < kCoordinatesPerLine) throw Exception(kShortNormal);
        for (std::size_t s = 0; s < 3; ++s) {
            current = static_cast<int>(s);
            check(texts[s]);
        }
        for (std::size_t j = 0; j < 3; ++j) {
            slots[j] = SignedText(texts[static_cast<std::size_t>(plan.source[j])], plan.negate[j]);
        }
    }

private:
    static Real6 NegatedValue(Real6 value) {
        if (value == Real6{}) return value;
        return real6::FromBits(real6::BitsOf(value) ^ (std::uint64_t{1} << real6::kSignShift));
    }

    const PlacementPlan* plan_;
    Real6 factor_;
    Real6* scratch_;
};

// The step of a run that turns, mirrors or moves in the exact decimal mode:
// as PlaceStep, with the exact scaling. A moved coordinate's exact value,
// negated where the axis is, plus the exact offset, is scaled exactly and
// rounded once (ScaleMovedDecimal); the others are scaled as DecimalStep
// scales them, or kept as text, and negated by their sign. Rounding half to
// even is symmetric, so a printed value negated is the negated value rounded.
class DecimalPlaceStep {
public:
    static constexpr bool kWholeLines = true;
    static constexpr bool kActsOnNormals = true;

    DecimalPlaceStep(const PlacementPlan& plan, const DecimalFactor& factor)
        : plan_(&plan), factor_(&factor), unscaled_(ExactValueFactor(factor.digits)) {}

    bool ReversesFaces() const { return plan_->reversesFaces; }

    void Turn(const std::array<std::string_view, 3>& texts,
              int count,
              LineKind kind,
              char (&room)[kCoordinatesPerLine][kMaxSlotText],
              std::array<SlotText, 3>& slots,
              int& current) const {
        const PlacementPlan& plan = *plan_;
        if (kind == LineKind::Normal) {
            PlaceStep::TurnNormal(plan, texts, count, slots, current,
                                  [](std::string_view text) { CheckDecimalText(text); });
            return;
        }
        if (count < kCoordinatesPerLine) throw Exception(PlaceStep::kShortVertex);
        std::array<std::size_t, 3> target{};
        for (std::size_t j = 0; j < 3; ++j) target[static_cast<std::size_t>(plan.source[j])] = j;
        const DecimalFactor& factor = plan.scales ? *factor_ : unscaled_;
        std::array<std::size_t, 3> printed{};
        for (std::size_t s = 0; s < 3; ++s) {
            const std::size_t j = target[s];
            current = static_cast<int>(s);
            if (plan.moved[j]) {
                printed[s] = ScaleMovedDecimal(texts[s], plan.negate[j], plan.decimalOffset[j], factor, room[s]);
            } else if (plan.scales) {
                printed[s] = ScaleDecimal(texts[s], factor, room[s]);
            } else {
                CheckDecimalText(texts[s]);
            }
        }
        for (std::size_t j = 0; j < 3; ++j) {
            const auto s = static_cast<std::size_t>(plan.source[j]);
            if (plan.moved[j]) {
                slots[j] = SlotText{false, std::string_view(room[s], printed[s])};
            } else if (plan.scales) {
                slots[j] = PlaceStep::SignedPrinted(std::string_view(room[s], printed[s]), plan.negate[j]);
            } else {
                slots[j] = PlaceStep::SignedText(texts[s], plan.negate[j]);
            }
        }
    }

private:
    const PlacementPlan* plan_;
    const DecimalFactor* factor_;
    // The factor 1 with the run's digits, for moved values that are not scaled.
    DecimalFactor unscaled_;
};

// Calls convert(step) with the number step of a run with this state: the
// placement's when the run has one, else the scaling.
template <class Convert>
decltype(auto) WithNumberStep(ConversionState& state, Convert&& convert) {
    if (state.placement.active && state.decimal) return convert(DecimalPlaceStep(state.placement, state.DecimalScale));
    if (state.placement.active) return convert(PlaceStep(state.placement, state.Factor, state.Scratch));
    return convert(NumberStepOf(state));
}

}  // namespace zivore
