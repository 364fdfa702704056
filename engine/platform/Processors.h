#pragma once
// How many processors the program may use.

namespace zivore {

// The processors this process may run on (at least 1).
unsigned AvailableProcessors();

}  // namespace zivore
