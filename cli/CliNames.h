#pragma once
// The names zivore-cli shows and the destination names it derives.

#include <string>
#include <utility>
#include <vector>

namespace zivore::cli {

// A name as the lines of zivore-cli show it: unchanged, unless it holds a
// control character (a line end above all, which would split the line that
// names it); then in the shell's $'...' form, so a\nb shows as $'a\nb', with
// \n, \r, \t, \\, \' and \xHH for the other control characters.
std::string ShownName(const std::string& name);

std::string BaseName(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);

// The name a run writes to for a destination name: ".obj" is appended to a
// name without the ending.
std::string FinalName(const std::string& destination);

// One line for each later source whose destination an earlier one takes:
// under the same name, or under another name for the same file (a symbolic
// or hard link, or on Windows a name that differs only in case).
std::vector<std::string> DestinationClashes(const std::string& dir, const std::vector<std::string>& sources);

// The same for sources whose destinations are given, each pair a source and
// the name it is written to (.obj already appended).
std::vector<std::string> DestinationClashes(const std::vector<std::pair<std::string, std::string>>& runs);

}  // namespace zivore::cli
