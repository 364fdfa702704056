#pragma once
// The program's start without a toolkit: what its arguments ask for, the
// texts of --help and --version, and the application title's rule.

#include <string>
#include <string_view>
#include <vector>

namespace zivore {

struct StartRequest {
    enum class Action { OpenWindow, ShowHelp, ShowVersion };
    Action action = Action::OpenWindow;
    // The file names for the boxes (OpenWindow).
    std::vector<std::string> names;
};

// The arguments after the program's name (a toolkit has taken its own
// options out): "--help" and "--version" before any name print their text
// and end the program; "--" ends the options, so that every argument after it
// is a name, also one that starts with a dash; every other argument is a name.
StartRequest ParseStartArguments(const std::vector<std::string>& arguments);

// The usage text for `program` (the name it was started by), ending in a
// line end. `toolkitOptions` is a line that names the toolkit's own options,
// or empty.
std::string UsageText(std::string_view program, std::string_view toolkitOptions);
// "zivore VERSION", a line end.
std::string VersionText();

// The title's parts from the program file's path: the part after the last
// separator (any character of `separators`), cut before its first "."; its
// first character (one UTF-8 code point) and the rest. The front end makes
// the title of them with the system's case mapping: the first in upper case,
// the rest in lower case ("RESIZER.EXE" gives "Resizer").
struct TitleParts {
    std::string first;
    std::string rest;
};
TitleParts SplitTitle(std::string_view programPath, std::string_view separators);

}  // namespace zivore
