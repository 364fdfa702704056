#pragma once
// The number steps of a run: what the text of a coordinate becomes. A run
// chooses its step once (NumberStepOf), and the sinks of the line rule
// (LineRule.h) are templates over it, so the step costs one inlined call per
// coordinate. A step writes at most kMaxGeneralText bytes into `out` and
// returns their count; it raises the engine's errors for a text it cannot take.

#include <cstddef>
#include <string_view>

#include "number/DecimalText.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"
#include "run/LineRule.h"

namespace zivore {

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

private:
    Real6 factor_;
    Real6* scratch_;
};

// The number step of a run with this state, its working values in the
// state's Scratch: the scaling by its factor.
inline ScaleStep NumberStepOf(ConversionState& state) { return ScaleStep(state.Factor, state.Scratch); }

}  // namespace zivore
