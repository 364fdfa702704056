#include "CliMaterials.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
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

namespace {

constexpr std::size_t kLibraryBlock = std::size_t{256} << 10;
constexpr std::string_view kLibraryKeyword = "mtllib";

// Adds the libraries that the `mtllib` statements among `whole` (whole
// lines, but for the last of the model) name to `names`, each once;
// `startsLine` tells whether whole[0] begins a line.
void AddLibraries(std::string_view whole, bool startsLine, std::vector<std::string>& names) {
    for (std::size_t at = whole.find(kLibraryKeyword); at != std::string_view::npos;
         at = whole.find(kLibraryKeyword, at + 1)) {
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
            if (words[0] != kLibraryKeyword) return;
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (std::find(names.begin(), names.end(), words[i]) == names.end()) names.push_back(words[i]);
            }
        });
    }
}

}  // namespace

std::vector<std::string> MaterialLibrariesOf(const std::string& source) {
    constexpr std::size_t kBlock = kLibraryBlock;
    std::vector<std::string> names;
    // A pipe or a device was read by the run and cannot be read again: opening
    // a FIFO a second time would wait for a program to write it once more.
    std::error_code error;
    if (!fs::is_regular_file(PathOf(source), error)) return names;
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
        AddLibraries(filled.substr(0, limit), startsLine, names);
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

namespace {

// The most of a line's bytes at the edge of two reads that the watch keeps;
// a library statement longer than that across the edge is looked for by
// reading the model again.
constexpr std::size_t kKeptOfLine = 4096;
// A line of at most half a block, between two line ends, is never dropped
// by MaterialLibrariesOf; one in a read that may be longer makes the watch
// give way to it, if "mtllib" occurs in the read. A dropped line without
// the word changes nothing: it is no statement, and nothing at a block's
// edge inside it can be taken for one.
constexpr std::size_t kShortLine = kLibraryBlock / 2;

bool HoldsKeyword(std::string_view bytes) { return bytes.find(kLibraryKeyword) != std::string_view::npos; }

// The bytes at an edge of a read that, with those across the edge, may
// make the word: one fewer than it has.
constexpr std::size_t kWordEdge = kLibraryKeyword.size() - 1;

enum class FirstWord { Library, Other, Open };

// The first word of a line that begins with `text`, which holds no line end:
// "mtllib", another one, or open while the text ends before the word has
// ended, and the rest of the line may make it either.
FirstWord FirstWordOf(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    const std::string_view word = text.substr(start, i - start);
    if (i == text.size()) return kLibraryKeyword.substr(0, word.size()) == word ? FirstWord::Open : FirstWord::Other;
    return word == kLibraryKeyword ? FirstWord::Library : FirstWord::Other;
}

// Library names in their order, each once.
class NameList {
public:
    void Add(const std::string& name) {
        if (seen_.insert(name).second) names_.push_back(name);
    }
    // The names of the `mtllib` statement `line` (without its line end), if it is one.
    void AddStatement(const std::string& line) {
        ForEachLine(line, [&](const std::vector<std::string>& words) {
            if (words[0] != kLibraryKeyword) return;
            for (std::size_t i = 1; i < words.size(); ++i) Add(words[i]);
        });
    }
    std::vector<std::string>& Names() { return names_; }

private:
    std::vector<std::string> names_;
    std::set<std::string> seen_;
};

// Adds the names of the `mtllib` statements among `lines` (whole lines,
// each with its line end) to `names`. Only a line with "mtllib" in it is
// looked at, found by memchr for its first letter.
void AddStatements(std::string_view lines, NameList& names) {
    const char* const begin = lines.data();
    const char* const end = begin + lines.size();
    const char* p = begin;
    while ((p = static_cast<const char*>(std::memchr(p, 'm', static_cast<std::size_t>(end - p)))) != nullptr) {
        const char* const word = p++;
        // The lines end with a line end, so a word before it has a byte after it.
        if (end - word <= static_cast<std::ptrdiff_t>(kLibraryKeyword.size()) ||
            std::memcmp(word, kLibraryKeyword.data(), kLibraryKeyword.size()) != 0) {
            continue;
        }
        const char after = word[kLibraryKeyword.size()];
        if (!IsBlank(after) && after != '\n') continue;
        const char* start = word;
        while (start > begin && IsBlank(start[-1])) --start;
        if (start > begin && start[-1] != '\n') continue;
        const char* const lineEnd =
            static_cast<const char*>(std::memchr(word, '\n', static_cast<std::size_t>(end - word)));
        names.AddStatement(std::string(start, lineEnd));
        p = lineEnd + 1;
    }
}

// Whether MaterialLibrariesOf drops the line from `start` to the line end
// at `end`: it does when one of its blocks ends inside the line more than a
// block after the line's start.
bool DroppedLine(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t firstEdge = ((start + kLibraryBlock) / kLibraryBlock + 1) * kLibraryBlock;
    return firstEdge <= end;
}

}  // namespace

struct LibraryWatch::Piece {
    // The piece's end in the model; it begins at its key.
    std::uint64_t end = 0;
    // Looked at; false while the read that claimed the piece looks at it.
    bool ready = false;
    // Whether a line end lies in the piece, and the places of the first and
    // the last one in the model.
    bool endsLine = false;
    std::uint64_t firstEnd = 0;
    std::uint64_t lastEnd = 0;
    // A line between the first and the last line end may be longer than
    // kShortLine, and "mtllib" occurs in it.
    bool longLine = false;
    // Whether "mtllib" occurs before the first line end (in the whole
    // piece, without one), or after the last.
    bool headKeyword = false;
    bool tailKeyword = false;
    // The first kWordEdge bytes before the first line end (or of the whole
    // piece), and the last kWordEdge of the piece after the last one (or of
    // the whole piece): what a word across the piece's edges is made of.
    std::string front;
    std::string back;
    // The bytes before the first line end (all, without one), of a line that
    // began before the piece: at most kKeptOfLine of them, cut when there
    // were more.
    std::string head;
    bool headCut = false;
    // The bytes after the last line end, which begin a line: none once that
    // line is known to be no statement of a library (other).
    std::string tail;
    bool tailCut = false;
    bool tailOther = false;
    // The libraries of the statements between the first and the last line end.
    std::vector<std::string> names;
};

namespace {

// The place of the last line end of `bytes`, which holds one: mostly among
// its last few bytes, looked at one by one from the end; else found by
// LastLineFeed.
std::size_t LastLineEndOf(std::string_view bytes) {
    constexpr std::size_t kNear = 256;
    const std::size_t stop = bytes.size() > kNear ? bytes.size() - kNear : 0;
    for (std::size_t i = bytes.size(); i > stop; --i) {
        if (bytes[i - 1] == '\n') return i - 1;
    }
    return LastLineFeed(bytes.substr(0, stop));
}

std::string WordEdgeAtTheEnd(std::string_view bytes) {
    return std::string(bytes.substr(bytes.size() - std::min(bytes.size(), kWordEdge)));
}

// Keeps at most kKeptOfLine of `bytes` in `kept`; true when that cut them.
bool KeepEdge(std::string_view bytes, std::string& kept) {
    kept.assign(bytes.substr(0, kKeptOfLine));
    return bytes.size() > kKeptOfLine;
}

// What the `size` bytes at `data`, from `start` in the model on, tell of its libraries.
void LookAt(std::uint64_t start, const char* data, std::size_t size, LibraryWatch::Piece& piece) {
    piece.end = start + size;
    const std::string_view bytes(data, size);
    const std::size_t first = bytes.find('\n');
    if (first == std::string_view::npos) {
        piece.headCut = KeepEdge(bytes, piece.head);
        piece.headKeyword = HoldsKeyword(bytes);
        piece.front = std::string(bytes.substr(0, kWordEdge));
        piece.back = WordEdgeAtTheEnd(bytes);
        return;
    }
    const std::size_t last = LastLineEndOf(bytes);
    piece.endsLine = true;
    piece.firstEnd = start + first;
    piece.lastEnd = start + last;
    piece.headCut = KeepEdge(bytes.substr(0, first), piece.head);
    piece.headKeyword = HoldsKeyword(bytes.substr(0, first));
    const std::string_view tail = bytes.substr(last + 1);
    piece.tailKeyword = HoldsKeyword(tail);
    piece.front = std::string(bytes.substr(0, std::min(first, kWordEdge)));
    piece.back = WordEdgeAtTheEnd(tail);
    const std::string_view lines = bytes.substr(first + 1, last - first);
    piece.tailOther = FirstWordOf(tail) == FirstWord::Other;
    if (!piece.tailOther) piece.tailCut = KeepEdge(tail, piece.tail);
    // A line longer than kShortLine between the two line ends holds a whole
    // window of kShortLine bytes at a multiple of that in the model; the
    // watch gives way only to one in which "mtllib" occurs.
    for (std::uint64_t window = (piece.firstEnd / kShortLine + 1) * kShortLine; window + kShortLine <= piece.lastEnd;
         window += kShortLine) {
        const auto at = static_cast<std::size_t>(window - start);
        if (std::memchr(data + at, '\n', kShortLine) != nullptr) continue;
        // The long line around the window, between the line ends before and after it.
        const std::size_t lineStart = bytes.rfind('\n', at) + 1;
        const std::size_t lineEnd = bytes.find('\n', at + kShortLine);
        if (HoldsKeyword(bytes.substr(lineStart, lineEnd - lineStart))) {
            piece.longLine = true;
            return;
        }
        // On with the first window after it.
        window = ((start + lineEnd) / kShortLine + 1) * kShortLine - kShortLine;
    }
    NameList names;
    AddStatements(lines, names);
    piece.names = std::move(names.Names());
}

// A line of the model as the pieces give it, one after another: the bytes
// of its start, as long as they may make it a statement of a library.
class LineOfPieces {
public:
    void Add(std::string_view bytes, bool cut) {
        if (other_ || cut_) return;
        const std::size_t room = kKeptOfLine - text_.size();
        text_.append(bytes.substr(0, room));
        cut_ = cut || bytes.size() > room;
        if (FirstWordOf(text_) == FirstWord::Other) {
            other_ = true;
            text_.clear();
        }
    }
    void KnownOther() { other_ = true; }
    // The line has ended: adds its libraries; false when what was kept of
    // it cannot tell them.
    bool End(NameList& names) {
        if (other_) return true;
        if (cut_) return false;
        names.AddStatement(text_);
        return true;
    }

private:
    std::string text_;
    bool cut_ = false;
    bool other_ = false;
};

}  // namespace

struct LibraryWatch::Findings {
    // The end of the bytes taken, and the start of the line they end in.
    std::uint64_t at = 0;
    std::uint64_t lineStart = 0;
    // Whether "mtllib" occurs in the bytes of that line taken so far, and
    // the last kWordEdge of them.
    bool lineKeyword = false;
    std::string lineBack;
    NameList names;
    LineOfPieces line;
};

LibraryWatch::LibraryWatch(FileSystem& files) : files_(files), findings_(std::make_unique<Findings>()) {}

LibraryWatch::~LibraryWatch() = default;

void LibraryWatch::Watch(const std::string& source) {
    const std::lock_guard<std::mutex> lock(lock_);
    watched_ = source;
    handles_.clear();
    size_ = 0;
    opened_ = false;
    spoiled_ = false;
    *findings_ = Findings();
    pieces_.clear();
    watching_.store(!source.empty(), std::memory_order_relaxed);
}

void LibraryWatch::Fold() {
    Findings& found = *findings_;
    while (!spoiled_ && !pieces_.empty() && pieces_.begin()->first == found.at && pieces_.begin()->second->ready) {
        const Piece& piece = *pieces_.begin()->second;
        found.at = piece.end;
        found.line.Add(piece.head, piece.headCut);
        const std::string joint = found.lineBack + piece.front;
        found.lineKeyword = found.lineKeyword || piece.headKeyword || HoldsKeyword(joint);
        found.lineBack = piece.endsLine ? piece.back : (found.lineBack + piece.back);
        if (found.lineBack.size() > kWordEdge) found.lineBack.erase(0, found.lineBack.size() - kWordEdge);
        if (piece.endsLine) {
            if (piece.longLine || (found.lineKeyword && DroppedLine(found.lineStart, piece.firstEnd)) ||
                !found.line.End(found.names)) {
                spoiled_ = true;
                break;
            }
            for (const std::string& name : piece.names) found.names.Add(name);
            found.lineStart = piece.lastEnd + 1;
            found.lineKeyword = piece.tailKeyword;
            found.line = LineOfPieces();
            if (piece.tailOther) {
                found.line.KnownOther();
            } else {
                found.line.Add(piece.tail, piece.tailCut);
            }
        }
        pieces_.erase(pieces_.begin());
    }
}

bool LibraryWatch::Found(std::vector<std::string>& names) {
    const std::lock_guard<std::mutex> lock(lock_);
    if (!opened_ || spoiled_ || findings_->at != size_) return false;
    NameList found = findings_->names;
    LineOfPieces line = findings_->line;
    // MaterialLibrariesOf drops a last line without a line end that is
    // longer than a block.
    const std::uint64_t lineStart = findings_->lineStart;
    if (lineStart < size_ && ((findings_->lineKeyword && size_ - lineStart > kLibraryBlock) || !line.End(found))) {
        return false;
    }
    names = std::move(found.Names());
    return true;
}

int LibraryWatch::OpenForReading(const std::string& name, FileHandle& handle) {
    const int code = files_.OpenForReading(name, handle);
    if (code != 0 || !watching_.load(std::memory_order_relaxed)) return code;
    const std::lock_guard<std::mutex> lock(lock_);
    if (name.empty() || name != watched_ || !files_.CanReadAt(handle)) return code;
    // Every open of the model during a run sees the same bytes: a change of
    // them fails the run at the close of the first.
    const std::uint64_t size = files_.SizeOf(handle);
    if (opened_ && size != size_) spoiled_ = true;
    size_ = size;
    opened_ = true;
    try {
        handles_.push_back(handle);
    } catch (const std::bad_alloc&) {
        spoiled_ = true;
    }
    return code;
}

void LibraryWatch::Look(FileHandle handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    // The parts of the bytes that no piece holds, each claimed as a piece.
    std::vector<std::pair<std::uint64_t, Piece*>> claimed;
    {
        const std::lock_guard<std::mutex> lock(lock_);
        if (spoiled_ || offset >= size_ || std::find(handles_.begin(), handles_.end(), handle) == handles_.end())
            return;
        const std::uint64_t end = offset + std::min<std::uint64_t>(size, size_ - offset);
        auto next = pieces_.upper_bound(offset);
        std::uint64_t at = std::max(offset, findings_->at);
        if (next != pieces_.begin()) at = std::max(at, std::prev(next)->second->end);
        while (at < end) {
            const std::uint64_t stop = next == pieces_.end() ? end : std::min(end, next->first);
            if (at < stop) {
                auto piece = std::make_unique<Piece>();
                piece->end = stop;
                claimed.emplace_back(at, piece.get());
                pieces_.emplace_hint(next, at, std::move(piece));
            }
            if (next == pieces_.end()) break;
            at = std::max(at, next->second->end);
            ++next;
        }
    }
    for (const auto& [start, piece] : claimed) {
        Piece looked;
        LookAt(start, reinterpret_cast<const char*>(data) + (start - offset),
               static_cast<std::size_t>(piece->end - start), looked);
        looked.ready = true;
        const std::lock_guard<std::mutex> lock(lock_);
        *piece = std::move(looked);
        Fold();
    }
}

int LibraryWatch::ReadAt(
    FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) {
    const int code = files_.ReadAt(handle, offset, data, size, done);
    if (code == 0 && done > 0 && watching_.load(std::memory_order_relaxed)) {
        try {
            Look(handle, offset, data, done);
        } catch (const std::bad_alloc&) {
            // A piece left unlooked at finds nothing.
            const std::lock_guard<std::mutex> lock(lock_);
            spoiled_ = true;
        }
    }
    return code;
}

void LibraryWatch::Forget(FileHandle handle) {
    const std::lock_guard<std::mutex> lock(lock_);
    handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
}

int LibraryWatch::Close(FileHandle handle) {
    Forget(handle);
    return files_.Close(handle);
}

void LibraryWatch::Discard(FileHandle handle) {
    Forget(handle);
    files_.Discard(handle);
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
