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

private:
    Real6 factor_;
    Real6* scratch_;
};

// The exact decimal scaling of a run (--decimal): ScaleDecimal by the held
// decimal factor. It leaves Scratch alone.
class DecimalStep {
public:
    explicit DecimalStep(const DecimalFactor& factor) : factor_(&factor) {}

    std::size_t operator()(std::string_view text, int /*axis*/, LineKind /*kind*/, char* out) const {
        return ScaleDecimal(text, *factor_, out);
    }

private:
    const DecimalFactor* factor_;
};

// The number step of a run with this state: the scaling by its factor, its
// working values in the state's Scratch, or in the exact decimal mode the
// decimal scaling by its decimal factor. The mode is one branch per number,
// the same one throughout a run.
class RunStep {
public:
    explicit RunStep(ConversionState& state)
        : scale_(state.Factor, state.Scratch), decimal_(state.DecimalScale), exact_(state.decimal) {}

    std::size_t operator()(std::string_view text, int axis, LineKind kind, char* out) const {
        return exact_ ? decimal_(text, axis, kind, out) : scale_(text, axis, kind, out);
    }

private:
    ScaleStep scale_;
    DecimalStep decimal_;
    bool exact_;
};

inline RunStep NumberStepOf(ConversionState& state) { return RunStep(state); }

}  // namespace zivore
