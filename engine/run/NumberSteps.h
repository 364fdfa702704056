#pragma once
// The number steps of a run: what the text of a coordinate becomes. A run
// chooses its step once (NumberStepOf), and the sinks of the line rule
// (LineRule.h) are templates over it, so the step costs one inlined call per
// coordinate. A step writes at most kMaxStepText bytes into `out` and
// returns their count; it raises the engine's errors for a text it cannot take.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "number/DecimalText.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"
#include "run/LineRule.h"

namespace zivore {

// The longest text a number step writes.
inline constexpr std::size_t kMaxStepText = std::max(kMaxGeneralText, kMaxDecimalText);

// The scaling of a run: ScaleNumber by the held factor, its working values
// in `scratch` (the run's Scratch).
class ScaleStep {
public:
    ScaleStep(Real6 factor, Real6& scratch) : factor_(factor), scratch_(&scratch) {}

    std::size_t operator()(std::string_view text, int /*axis*/, LineKind /*kind*/, char* out) const {
        return ScaleNumber(text, factor_, *scratch_, out);
    }
    std::size_t operator()(const NumberReader& number, int /*axis*/, LineKind /*kind*/, char* out) const {
        return ScaleNumber(number, factor_, *scratch_, out);
    }

    // It reads a number read as it comes from its NumberReader alone.
    void NumberBegins() const {}
    void NumberGoesOn(std::string_view /*piece*/) const {}

private:
    Real6 factor_;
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
    std::size_t operator()(const Number& number, int axis, LineKind kind, char* out) const {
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

}  // namespace zivore
