#include "run/BodyStream.h"

#include <type_traits>

#include "run/NumberSteps.h"

namespace zivore {

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) {
    WithNumberStep(state, [&](const auto& step) {
        using Step = std::decay_t<decltype(step)>;
        RecordSink<Step> sink(state.DestFile, step);
        RecordScan<RecordSink<Step>>(state.SourceFile, sink, state.Collecting, state.NumberText, state.columnLimit,
                                     callbacks.progress)
            .Run();
    });
}

}  // namespace zivore
