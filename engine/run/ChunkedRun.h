#pragma once
// The body of a run: the one-thread stream through the records, and the
// same work for a large regular-file source cut at line ends into chunks
// that worker threads convert, their results written in file order.

#include "run/ConversionRun.h"

namespace zivore {

// Streams the body from state.SourceFile to state.DestFile on this thread.
void ConvertBody(ConversionState& state, const RunCallbacks& callbacks);

// Converts the body in chunks when the run is one for it: a regular-file
// source of at least state.chunkedFrom bytes, and a regular-file
// destination. Returns false, having done nothing, otherwise. The chunks are
// the source's blocks of state.chunkSize bytes, converted by state.threads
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
