#pragma once
// What zivore-cli needs of the system's console, the same on every system:
// the program's arguments in UTF-8, with the wildcards of its operands
// expanded where the shell leaves them, UTF-8 text written whole to standard
// output and error, whether a standard stream is a terminal, and the
// characters that end a folder in a path.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zivore::cli {

// Call first in main. On Windows, replaces argc and argv by the arguments of
// the UTF-16 command line in UTF-8 (held for the life of the program), and
// keeps "\n" from becoming "\r\n" on standard output and error, so that the
// program writes the same bytes everywhere. Elsewhere it ignores SIGPIPE, so
// that a reader of standard output that has gone makes the writes fail
// instead of ending the program.
void PrepareConsole(int& argc, char**& argv);

// True when the stream is a terminal (on Windows: a console).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text (whole lines) to standard output or error, and flushes
// it. To a Windows console it goes as UTF-16 in one call (WriteConsoleW), so
// that no character reaches the console in pieces that it would decode
// apart; redirected, and on other systems, as its UTF-8 bytes. A failed write
// (a reader that has gone) is dropped.
void Write(std::FILE* stream, std::string_view text);

// The operands with their wildcards expanded as Windows programs do, since
// Windows shells hand * and ? on as typed: an operand whose last part holds
// them becomes the names of its folder that match that part without regard
// to case (* any run of characters, ? one character, and a final .* also
// nothing, so that *.* is every name), sorted, each after the folder as it
// was typed. An operand that matches nothing, or has a wildcard in its
// folder, stays as it is. On other systems the shell has expanded them, and
// the operands are returned unchanged.
std::vector<std::string> ExpandWildcards(const std::vector<std::string>& operands);

#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

}  // namespace zivore::cli
