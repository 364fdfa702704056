#pragma once
// The body of a regular-file source converted in memory, in chunks:
// fixed-size parts of the source that worker threads (or the calling thread
// alone) read and convert, cut at line ends, their results written in file
// order.

#include "run/ConversionRun.h"

namespace zivore {

// Converts the body in chunks when the run is one for it: a regular-file
// source of at least state.chunkedFrom bytes, and a regular-file
// destination. Returns false, having done nothing, otherwise. The chunks are
// the source's parts of state.chunkSize bytes, converted on state.threads
// threads (0: one per processor core), the calling thread and workers
// beside it, for a source of at least state.workersFrom bytes, otherwise,
// and for one thread, one after another on the calling thread; each is read
// into memory, and their memory is kept in the state for the next run. state.chunksConverted counts the chunks
// whose lines were converted whole that way.
//
// The destination receives the same bytes as from ConvertBody, through the
// same record at the same 128-byte edges, and the first error in file order
// is the one raised, with the bytes before it put as ConvertBody would have
// put them. A Ctrl-Z ends the source: nothing after it is converted. The
// lines across the chunks' edges, however long, are converted by the
// calling thread as it writes the chunks out, so a line longer than a chunk
// stops no worker. A source cut short during the run fails with 32, as one
// changed during the run does at its close.
bool ConvertBodyInChunks(ConversionState& state, const RunCallbacks& callbacks);

}  // namespace zivore
