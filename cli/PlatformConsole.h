#pragma once
// What zivore-cli needs of the system's console, the same on every system:
// the program's arguments in UTF-8, standard output and error ready for
// UTF-8 text, whether a standard stream is a terminal, and the characters
// that end a folder in a path.

#include <cstdio>

namespace zivore::cli {

// Call first in main. On Windows, replaces argc and argv by the arguments of
// the UTF-16 command line in UTF-8 (held for the life of the program), sets
// a console's output code page to UTF-8 for the time the program runs, and
// keeps "\n" from becoming "\r\n" on standard output and error, so that the
// program writes the same bytes everywhere. Elsewhere it ignores SIGPIPE, so
// that a reader of standard output that has gone makes the writes fail
// instead of ending the program.
void PrepareConsole(int& argc, char**& argv);

// True when the stream is a terminal (on Windows: a console).
bool IsTerminal(std::FILE* stream);

#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

}  // namespace zivore::cli
