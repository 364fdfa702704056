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

// The longest text of the source that LocatePlace hands back.
inline constexpr std::size_t kMostPlaceText = 64;

// Completes the place of an error raised while `source` was read (the
// record still open, as the error left it), where the file layer reads it
// at offsets: `text` becomes the word the place lies in, the bytes around
// it up to a blank, a line end or a control character ("+inf" where the
// number read stopped after its "+"), and the place moves to its start,
// with the line and column counted by reading the source again. A word of
// more than kMostPlaceText bytes leaves `text` empty and the place at its
// offset. False, and the place as it was, when the source cannot be read
// again or its bytes end before the place.
bool LocatePlace(const TextFileRecord& source, SourcePlace& place, std::string& text);

}  // namespace zivore
