/*
 * Turns a byte offset into a line and column by counting through the source again from its start,
 * and writes the place only once the count is complete, so that false leaves it unchanged.
 */
#include "run/SourcePlace.h"

#include <algorithm>
#include <vector>

namespace zivore {

bool LocatePlace(const TextFileRecord& source, SourcePlace& place) {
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
        // A read of no bytes means the source ends early; without this stop the loop would not
        // advance.
        if (files.ReadAt(handle, at, block.data(), want, done) != 0 || done == 0) return false;
        counter.Count(block.data(), done);
        at += done;
    }
    place.line = counter.Line();
    place.column = counter.Column();

    // The bytes around the place, for its word.
    const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(place.offset, kMostPlaceText));
    // At offset 10 this asks for 75 bytes; the extra one shows whether a 64-byte word ends there.
    const std::size_t want = before + kMostPlaceText + 1;
    std::size_t done = 0;
    if (files.ReadAt(handle, place.offset - before, block.data(), want, done) == 0 && done > before) {
        TakeWord(block.data(), done, before, place.offset > before, done == want, place);
    }
    return true;
}

}  // namespace zivore
