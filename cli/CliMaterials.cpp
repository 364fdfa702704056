#include "CliMaterials.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "CliNames.h"
#include "PlatformConsole.h"
#include "PlatformFiles.h"

namespace zivore::cli {
namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool IsSeparator(char c) { return std::string_view(kPathSeparators).find(c) != std::string_view::npos; }

// The place of the last line feed of `text`, or npos: looked for from the
// end a window at a time, each window with memchr, so that a block of one
// long line costs no byte-by-byte scan back.
std::size_t LastLineFeed(std::string_view text) {
    constexpr std::size_t kWindow = 4096;
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = end > kWindow ? end - kWindow : 0;
        const char* found = nullptr;
        for (const char* p = text.data() + start;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(text.data() + end - p)))) !=
             nullptr;
             ++p) {
            found = p;
        }
        if (found != nullptr) return static_cast<std::size_t>(found - text.data());
        end = start;
    }
    return std::string_view::npos;
}

// The words of each line of a text, blanks between them.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> words;
        std::size_t i = start;
        while (i < end) {
            while (i < end && IsBlank(text[i])) ++i;
            const std::size_t first = i;
            while (i < end && !IsBlank(text[i])) ++i;
            if (i > first) words.emplace_back(text, first, i - first);
        }
        if (!words.empty()) visit(words);
        start = end + 1;
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool IsMapStatement(const std::string& keyword) {
    const std::string word = Lower(keyword);
    return word.rfind("map_", 0) == 0 || word == "bump" || word == "disp" || word == "decal" || word == "norm" ||
           word == "refl";
}

// The folder part of a path, with its last separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsAbsolute(const std::string& name) { return IsSeparator(name.front()) || (name.size() >= 2 && name[1] == ':'); }

// A relative path that climbs out of its folder ("../tex.png", "a/../../b").
bool LeavesFolder(const std::string& name) {
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string_view part(name.data() + start, end - start);
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

bool ReadWhole(const std::string& name, std::string& bytes) {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream first(PathOf(a), std::ios::binary);
    std::ifstream second(PathOf(b), std::ios::binary);
    if (!first || !second) return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& name) {
    const std::string shown = ShownName(name);
    return shown == name ? "'" + name + "'" : shown;
}

class Carrier {
public:
    Carrier(const std::string& source,
            const std::string& destination,
            bool force,
            const std::function<void(const std::string&)>& warn)
        : from_(FolderOf(source)), to_(FolderOf(destination)), force_(force), warn_(warn) {}

    // Copies the file `name` (relative to `base` in both places); false
    // when there is no such file to read further.
    bool Carry(const std::string& base, const std::string& name) {
        if (name.empty() || IsAbsolute(name)) return false;
        const std::string relative = base + name;
        if (LeavesFolder(relative)) {
            warn_("material file " + Quoted(name) + " is outside the model's folder and was not copied");
            return false;
        }
        const std::string from = JoinPath(from_, relative);
        const std::string to = JoinPath(to_, relative);
        if (!done_.insert(DestinationKey(from)).second) return false;
        if (KindOfEntry(from) != EntryKind::File) {
            warn_("material file " + Quoted(from) + " is missing");
            return false;
        }
        const EntryKind there = KindOfEntry(to);
        if (there == EntryKind::File && (SameBytes(from, to) || DestinationKey(from) == DestinationKey(to))) {
            return true;
        }
        if (there != EntryKind::Missing && !(there == EntryKind::File && force_)) {
            warn_(Quoted(to) + " differs from " + Quoted(from) + " and was left as it was (--force replaces it)");
            return true;
        }
        std::error_code error;
        const fs::path target = PathOf(to);
        if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
        // Windows builds of copy_file refuse to replace a file: it goes first.
        if (!error && there == EntryKind::File) fs::remove(target, error);
        if (!error) fs::copy_file(PathOf(from), target, error);
        if (error)
            warn_("material file " + Quoted(from) + " could not be copied to " + Quoted(to) + ": " + error.message());
        return true;
    }

private:
    std::string from_;
    std::string to_;
    bool force_;
    const std::function<void(const std::string&)>& warn_;
    std::set<std::string> done_;
};

// The files that the map statements of .mtl text name.
std::vector<std::string> MaterialMaps(const std::string& mtlText) {
    std::vector<std::string> names;
    ForEachLine(mtlText, [&](const std::vector<std::string>& words) {
        if (words.size() < 2 || !IsMapStatement(words[0])) return;
        if (std::find(names.begin(), names.end(), words.back()) == names.end()) names.push_back(words.back());
    });
    return names;
}

}  // namespace

std::vector<std::string> MaterialLibrariesOf(const std::string& source) {
    constexpr std::size_t kBlock = std::size_t{256} << 10;
    constexpr std::string_view kKeyword = "mtllib";
    std::vector<std::string> names;
    std::ifstream in(PathOf(source), std::ios::binary);
    if (!in) return names;
    // A block, after what is left of the last one: at most a block's worth
    // of a line that the last one cut.
    const std::unique_ptr<char[]> buffer(new char[2 * kBlock]);
    std::size_t kept = 0;
    // Whether buffer[0] begins a line.
    bool startsLine = true;
    for (;;) {
        in.read(buffer.get() + kept, static_cast<std::streamsize>(kBlock));
        const auto count = static_cast<std::size_t>(in.gcount());
        const bool end = count == 0;
        const std::string_view filled(buffer.get(), kept + count);
        // Whole lines only, but for the last one of the file.
        const std::size_t lastEnd = LastLineFeed(filled);
        const std::size_t limit = end ? filled.size() : lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
        const std::string_view whole = filled.substr(0, limit);
        for (std::size_t at = whole.find(kKeyword); at != std::string_view::npos; at = whole.find(kKeyword, at + 1)) {
            const std::size_t before = at == 0 ? std::string_view::npos : whole.rfind('\n', at - 1);
            if (before == std::string_view::npos && !startsLine) continue;
            const std::size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
            if (!std::all_of(whole.begin() + static_cast<std::ptrdiff_t>(lineStart),
                             whole.begin() + static_cast<std::ptrdiff_t>(at), IsBlank)) {
                continue;
            }
            std::size_t lineEnd = whole.find('\n', at);
            if (lineEnd == std::string_view::npos) lineEnd = whole.size();
            ForEachLine(std::string(whole.substr(lineStart, lineEnd - lineStart)), [&](const auto& words) {
                if (words[0] != kKeyword) return;
                for (std::size_t i = 1; i < words.size(); ++i) {
                    if (std::find(names.begin(), names.end(), words[i]) == names.end()) names.push_back(words[i]);
                }
            });
        }
        if (end) break;
        kept = filled.size() - limit;
        startsLine = true;
        if (kept > kBlock) {
            // A line longer than a block: no statement of a library.
            kept = 0;
            startsLine = false;
        }
        std::memmove(buffer.get(), buffer.get() + limit, kept);
    }
    return names;
}

void CarryMaterials(const std::string& source,
                    const std::string& destination,
                    const std::vector<std::string>& libraries,
                    bool force,
                    const std::function<void(const std::string&)>& warn) {
    Carrier carrier(source, destination, force, warn);
    for (const std::string& library : libraries) {
        if (!carrier.Carry("", library)) continue;
        std::string text;
        if (!ReadWhole(JoinPath(FolderOf(source), library), text)) continue;
        // The maps are named from the .mtl file's own folder.
        const std::string base = FolderOf(library);
        for (const std::string& map : MaterialMaps(text)) carrier.Carry(base, map);
    }
}

}  // namespace zivore::cli
