/*
 * Derives the names that conversions write to and finds sources whose results would land on the
 * same file. A folder and a list of sources become source and destination pairs through BaseName,
 * JoinPath and FinalName. The pairs then pass through one map, keyed by what DestinationKeys gives
 * for each destination. Names put into a clash line go through ShownName, so that each clash stays
 * on one line.
 */
#include "CliNames.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "PlatformConsole.h"
#include "PlatformFiles.h"
#include "run/ConversionRun.h"

namespace zivore::cli {

std::string ShownName(const std::string& name) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // and so count as a control character.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
    if (std::none_of(name.begin(), name.end(), isControl)) return name;
    constexpr const char* kHex = "0123456789abcdef";
    std::string shown = "$'";
    for (const char c : name) {
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\\':
            shown += "\\\\";
            break;
        case '\'':
            shown += "\\'";
            break;
        default:
            if (isControl(c)) {
                const auto code = static_cast<unsigned char>(c);
                shown += "\\x";
                // High digit first: the escape character 0x1B gives 1 and then b, shown as \x1b.
                shown += kHex[code >> 4];
                shown += kHex[code & 0xF];
            } else {
                shown += c;
            }
        }
    }
    shown += '\'';
    return shown;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of(kPathSeparators);
    // A path that ends in a separator gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    // Without this an empty folder would turn a relative name into one at the root, "/name".
    if (dir.empty()) return name;
    const bool endsInSeparator = std::string_view(kPathSeparators).find(dir.back()) != std::string_view::npos;
    return endsInSeparator ? dir + name : dir + '/' + name;
}

std::string FinalName(const std::string& destination) {
    return HasObjEnding(destination) ? destination : destination + ".obj";
}

std::vector<std::string> DestinationClashes(const std::string& dir, const std::vector<std::string>& sources) {
    std::vector<std::pair<std::string, std::string>> runs;
    runs.reserve(sources.size());
    for (const std::string& source : sources) runs.emplace_back(source, FinalName(JoinPath(dir, BaseName(source))));
    return DestinationClashes(runs);
}

std::vector<std::string> DestinationClashes(const std::vector<std::pair<std::string, std::string>>& runs) {
    struct Taken {
        const std::string* source;
        const std::string* destination;
    };
    std::vector<std::string> clashes;
    // The pointers refer to strings inside runs, which must stay unchanged while the map is in
    // use.
    std::map<std::string, Taken> taken;
    // A batch's destinations share a few folders, each resolved once.
    DestinationKeys keys;
    for (const auto& [source, destination] : runs) {
        // emplace leaves an existing entry alone, so later sources are compared with the first
        // one: three sources for one file give two lines, both naming the first.
        const auto [found, added] = taken.emplace(keys.Of(destination), Taken{&source, &destination});
        if (added) continue;
        const Taken& first = found->second;
        std::string clash = ShownName(*first.source);
        clash += " and ";
        clash += ShownName(source);
        if (*first.destination == destination) {
            clash += " would both be written to ";
            clash += ShownName(destination);
        } else {
            clash += " would both be written to one file, ";
            clash += ShownName(*first.destination);
            clash += " and ";
            clash += ShownName(destination);
        }
        clashes.push_back(std::move(clash));
    }
    return clashes;
}

}  // namespace zivore::cli
