#include "run/BodyStream.h"

#include "run/NumberSteps.h"

namespace zivore {

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) {
    const ScaleStep step(state.Factor, state.Scratch);
    RecordSink<ScaleStep> sink(state.DestFile, step);
    RecordScan<RecordSink<ScaleStep>> scan(state.SourceFile, sink, state.Collecting, state.NumberText,
                                           state.columnLimit, callbacks.progress);
    scan.Run();
    state.vertexLines = sink.VertexLines();
    state.bodyEnd = scan.BodyEnd();
    state.sourceSize = state.SourceFile.FileSize();
}

}  // namespace zivore
