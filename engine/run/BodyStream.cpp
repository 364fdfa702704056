#include "run/BodyStream.h"

#include "run/NumberSteps.h"

namespace zivore {

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) {
    const ScaleStep step(state.Factor, state.Scratch);
    RecordSink<ScaleStep> sink(state.DestFile, step);
    RecordScan<RecordSink<ScaleStep>>(state.SourceFile, sink, state.Collecting, state.NumberText, state.columnLimit,
                                      callbacks.progress)
        .Run();
}

}  // namespace zivore
