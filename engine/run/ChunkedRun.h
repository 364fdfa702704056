#pragma once
// The body of a large regular-file source converted in chunks: fixed-size
// parts of the source that worker threads read and convert, cut at line
// ends, their results written in file order.

#include "run/ConversionRun.h"

namespace zivore {

// Converts the body in chunks when the run is one for it: a regular-file
// source of at least state.chunkedFrom bytes, and a regular-file
// destination. Returns false, having done nothing, otherwise. The chunks are
// the source's parts of state.chunkSize bytes, converted by state.threads
// workers (0: one per processor core), or one after another on the calling
// thread for one; each is read into memory. state.chunksConverted counts
// those whose lines were converted that way, not by the one-character steps.
//
// The destination receives the same bytes as from ConvertBody, through the
// same record at the same 128-byte edges, and the first error in file order
// is the one raised, with the bytes before it put as ConvertBody would have
// put them. A Ctrl-Z ends the source: nothing after it is converted. A line
// longer than a chunk hands the rest of the source to the one-character
// steps on the calling thread. A source cut short during the run fails with
// 32, as one changed during the run does at its close.
bool ConvertBodyInChunks(ConversionState& state, const RunCallbacks& callbacks);

}  // namespace zivore
