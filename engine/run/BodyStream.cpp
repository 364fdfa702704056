/*
 * Converts a body on the calling thread, scanning the source record into a sink that fills the
 * destination record.
 */
#include "run/BodyStream.h"

#include <type_traits>

#include "run/NumberSteps.h"

namespace zivore {

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) {
    WithNumberStep(state, [&](const auto& step) {
        using Sink = RecordSink<std::decay_t<decltype(step)>>;
        Sink sink(state.DestFile, step);
        RecordScan<Sink> scan(state.SourceFile, sink, state.Collecting, state.NumberText, state.columnLimit,
                              callbacks.progress);
        scan.Run();
        // An exception from the scan skips these assignments, so a failed run leaves the earlier
        // values.
        state.vertexLines = sink.VertexLines();
        state.bodyEnd = scan.BodyEnd();
    });
    state.sourceSize = state.SourceFile.FileSize();
}

}  // namespace zivore
