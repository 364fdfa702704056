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

    // The text at the place, as the file holds it.
    std::size_t done = 0;
    text.clear();
    if (files.ReadAt(handle, place.offset, block.data(), kMostPlaceText + 1, done) == 0) {
        std::size_t size = 0;
        while (size < done && block[size] > ' ' && block[size] != 0x7F) ++size;
        if (size <= kMostPlaceText) text.assign(reinterpret_cast<const char*>(block.data()), size);
    }
    place.line = counter.Line();
    place.column = counter.Column();
    return true;
}

}  // namespace zivore
