#pragma once
// The line and column of a place in a source, for the errors that name one
// (SourcePlace in Errors.h): counted while a source that cannot be read
// again is read, or afterwards, by reading a regular file again up to the
// place, so that a run without an error counts nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Errors.h"
#include "files/TextFileRecord.h"
#include "run/LineScan.h"

namespace zivore {

// Counts the lines of bytes handed to it in order, in pieces of any size:
// CR, LF and CR LF each end one line.
class LineCounter {
public:
    void Count(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t c = data[i];
            if (c == kLF) {
                if (!afterCR_) ++lineEnds_;
                column_ = 0;
            } else if (c == kCR) {
                ++lineEnds_;
                column_ = 0;
            } else {
                ++column_;
            }
            afterCR_ = c == kCR;
        }
    }

    // The line and the column of the next byte, both from 1.
    std::uint64_t Line() const { return lineEnds_ + 1; }
    std::uint64_t Column() const { return column_ + 1; }

private:
    std::uint64_t lineEnds_ = 0;
    std::uint64_t column_ = 0;
    bool afterCR_ = false;
};

// The longest word of the source that a place holds.
inline constexpr std::size_t kMostPlaceText = 64;

// The bytes of a word: none of them a blank, a line end or a control character.
inline bool InWord(std::uint8_t c) { return c > ' ' && c != 0x7F; }

// Moves the place, `at` bytes into `data` (`size` bytes), to the start of the
// word it lies in and puts the word into place.word, when the word lies whole
// in the data (`more` before or after: bytes of the source on that side that
// the data does not hold) and has at most kMostPlaceText bytes; otherwise
// leaves the place as it is.
inline void TakeWord(
    const std::uint8_t* data, std::size_t size, std::size_t at, bool moreBefore, bool moreAfter, SourcePlace& place) {
    std::size_t first = at;
    while (first > 0 && InWord(data[first - 1])) --first;
    std::size_t last = at;
    while (last < size && InWord(data[last])) ++last;
    if ((first == 0 && moreBefore) || (last == size && moreAfter) || last - first > kMostPlaceText) return;
    place.word.assign(reinterpret_cast<const char*>(data + first), last - first);
    place.offset -= at - first;
    if (place.column > at - first) place.column -= at - first;
}

// Completes the place of an error raised while `source` was read (the
// record still open, as the error left it), where the file layer reads it
// at offsets: its line and column, counted by reading the source again up
// to it, and its word (TakeWord). False, and the place as it was, when the
// source cannot be read again or its bytes end before the place.
bool LocatePlace(const TextFileRecord& source, SourcePlace& place);

}  // namespace zivore
