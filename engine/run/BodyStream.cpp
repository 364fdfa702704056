#include "run/BodyStream.h"

#include "run/NumberSteps.h"

namespace zivore {

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) {
    const RunStep step = NumberStepOf(state);
    RecordSink<RunStep> sink(state.DestFile, step);
    RecordScan<RecordSink<RunStep>> scan(state.SourceFile, sink, state.Collecting, state.NumberText, state.columnLimit,
                                         callbacks.progress);
    scan.Run();
    state.vertexLines = sink.VertexLines();
    state.bodyEnd = scan.BodyEnd();
    state.sourceSize = state.SourceFile.FileSize();
}

}  // namespace zivore
