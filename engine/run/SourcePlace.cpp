#include "run/SourcePlace.h"

#include <algorithm>
#include <vector>

namespace zivore {

bool LocatePlace(const TextFileRecord& source, SourcePlace& place, std::string& text) {
    if (place.line != 0) return true;
    if (source.Mode() != RecordMode::Reading) return false;
    FileSystem& files = source.Files();
    const FileHandle handle = source.Handle();
    if (!files.CanReadAt(handle)) return false;

    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::uint8_t> block(kBlock);
    LineCounter counter;
    std::uint64_t at = 0;
    while (at < place.offset) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, place.offset - at));
        std::size_t done = 0;
        if (files.ReadAt(handle, at, block.data(), want, done) != 0 || done == 0) return false;
        counter.Count(block.data(), done);
        at += done;
    }

    // The word at the place, as the file holds it: the bytes around it up
    // to a blank, a line end or a control character on either side.
    auto inWord = [](std::uint8_t c) { return c > ' ' && c != 0x7F; };
    const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(place.offset, kMostPlaceText));
    std::size_t done = 0;
    text.clear();
    std::uint64_t wordStart = place.offset;
    if (files.ReadAt(handle, place.offset - before, block.data(), before + kMostPlaceText + 1, done) == 0 &&
        done > before) {
        std::size_t first = before;
        while (first > 0 && inWord(block[first - 1])) --first;
        std::size_t last = before;
        while (last < done && inWord(block[last])) ++last;
        const bool whole = (first > 0 || place.offset == before) && last < before + kMostPlaceText + 1;
        if (whole && last - first <= kMostPlaceText) {
            text.assign(reinterpret_cast<const char*>(block.data() + first), last - first);
            wordStart = place.offset - (before - first);
        }
    }
    // No line end lies inside the word.
    place.line = counter.Line();
    place.column = counter.Column() - (place.offset - wordStart);
    place.offset = wordStart;
    return true;
}

}  // namespace zivore
