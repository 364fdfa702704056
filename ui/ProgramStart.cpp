/*
 * Sorts the start arguments into a request, writes the --help and --version texts, and splits the
 * program's path for the title, working on strings alone.
 */
#include "ProgramStart.h"

namespace zivore {

StartRequest ParseStartArguments(const std::vector<std::string>& arguments) {
    StartRequest request;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // These two words count only before the first name: "a.obj --help" yields two names.
        if (!optionsEnded && request.names.empty()) {
            if (argument == "--help") return {StartRequest::Action::ShowHelp, {}};
            if (argument == "--version") return {StartRequest::Action::ShowVersion, {}};
        }
        if (!optionsEnded && argument == "--") {
            // Only the first -- is dropped; a later one becomes a name.
            optionsEnded = true;
            continue;
        }
        request.names.push_back(argument);
    }
    return request;
}

std::string UsageText(std::string_view program, std::string_view toolkitOptions) {
    std::string text = "Usage: " + std::string(program) + " [FILE [DESTINATION]]\n";
    text +=
        "Opens the window that rescales Wavefront OBJ models, with FILE in the source box\n"
        "and DESTINATION in the destination box; nothing is converted before Convert.\n"
        "\n"
        "  --help      show this help and exit\n"
        "  --version   show the version and exit\n"
        "  --          every argument after it is a file name, also one starting with -\n";
    if (!toolkitOptions.empty()) text += "\n" + std::string(toolkitOptions) + "\n";
    return text;
}

std::string VersionText() { return std::string("zivore ") + ZIVORE_VERSION + "\n"; }

TitleParts SplitTitle(std::string_view programPath, std::string_view separators) {
    const std::size_t separator = programPath.find_last_of(separators);
    std::string_view name = separator == std::string_view::npos ? programPath : programPath.substr(separator + 1);
    // Without a dot, find gives npos and the whole name stays. A name that starts with a dot
    // becomes empty, and so do both parts.
    name = name.substr(0, name.find('.'));
    if (name.empty()) return {};
    // The first code point: its lead byte and the continuation bytes after it.
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0U) == 0x80U) ++first;
    return {std::string(name.substr(0, first)), std::string(name.substr(first))};
}

}  // namespace zivore
