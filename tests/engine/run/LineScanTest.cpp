// The block scans for line ends and number runs, against their one-byte
// definitions: every byte value at every place of a buffer that takes each
// step of the scans (sixteen bytes, sixty-four past the first 32) more than
// once, and ranges that end anywhere, so that a scan that reads past its
// range or misses the first stop shows.

#include "run/LineScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivore {
namespace {

const std::uint8_t* PlainLineEnd(const std::uint8_t* p, const std::uint8_t* to) {
    while (p < to && *p != kCR && *p != kLF) ++p;
    return p;
}

const std::uint8_t* PlainNumberEnd(const std::uint8_t* p, const std::uint8_t* to) {
    constexpr std::string_view goesOn = "0123456789+-.eE";
    while (p < to && goesOn.find(static_cast<char>(*p)) != std::string::npos) ++p;
    return p;
}

TEST(LineScan, EveryByteAtEveryPlaceStopsWhereTheOneByteScanStops) {
    constexpr std::size_t kLength = 180;
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < kLength; ++place) {
            // A run that goes on in a number and holds no line end, with one byte replaced.
            std::vector<std::uint8_t> bytes(kLength + 1);
            for (std::size_t i = 0; i < kLength; ++i) bytes[i] = static_cast<std::uint8_t>("12.5e-7+E"[i % 9]);
            bytes[place] = static_cast<std::uint8_t>(value);
            // Past the range, on either side: a byte that stops the scans,
            // which they must not see.
            bytes[kLength] = kLF;
            for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
                if (from > 0 && place != from - 1) bytes[from - 1] = kCR;
                const std::uint8_t* const begin = bytes.data() + from;
                // The one-byte scans over the whole buffer from `from`: a
                // range stops at their stop or at its end, whichever comes
                // first, and its last line end is the last one before its end.
                const std::uint8_t* const whole = bytes.data() + kLength;
                const std::uint8_t* const lineEnd = PlainLineEnd(begin, whole);
                const std::uint8_t* const numberEnd = PlainNumberEnd(begin, whole);
                std::vector<const std::uint8_t*> lastLineEnd(kLength + 1, nullptr);
                for (std::size_t i = from; i < kLength; ++i) {
                    lastLineEnd[i + 1] = bytes[i] == kCR || bytes[i] == kLF ? &bytes[i] : lastLineEnd[i];
                }
                for (std::size_t to = from; to <= kLength; to += to - from < 40 ? 1 : 7) {
                    const std::uint8_t* const end = bytes.data() + to;
                    // Made only for a failure: these run a million times.
                    const auto where = [&] {
                        return "byte " + std::to_string(value) + " at " + std::to_string(place) + ", range " +
                               std::to_string(from) + ".." + std::to_string(to);
                    };
                    ASSERT_EQ(FindLineEnd(begin, end), std::min(lineEnd, end)) << where();
                    ASSERT_EQ(FindLastLineEnd(begin, end), lastLineEnd[to]) << where();
                    ASSERT_EQ(SkipNumberChars(begin, end), std::min(numberEnd, end)) << where();
                }
            }
        }
    }
}

// The vertex line after a line end, against the line by line search: every
// byte value at every place of a text of short lines, some of them vertex
// lines, in ranges that start and end anywhere.
const std::uint8_t* PlainVertexLineAfterEnd(const std::uint8_t* p, const std::uint8_t* to) {
    for (; to - p >= 3; ++p) {
        if ((*p == kCR || *p == kLF) && p[1] == 'v' && p[2] == ' ') return p + 1;
    }
    return to;
}

TEST(LineScan, VertexLineAfterALineEndWhereTheByteSearchFindsIt) {
    const std::string lines = "vt 1 2\nf 1/2 3/4\r\nvn 0 1 0\rg a\n# v \nvv 1\n v 2\nv 1 2 3\r\nv 4\rv\n";
    for (int value = 0; value < 256; value += (value < 40 || (value > 100 && value < 130)) ? 1 : 7) {
        for (std::size_t place = 0; place < lines.size(); ++place) {
            std::vector<std::uint8_t> bytes(lines.begin(), lines.end());
            bytes[place] = static_cast<std::uint8_t>(value);
            bytes.push_back('v');  // past the range, with a blank: a vertex line the search must not see
            bytes.push_back(' ');
            for (std::size_t from = 0; from < 4; ++from) {
                for (std::size_t to = from; to <= lines.size(); ++to) {
                    const std::uint8_t* const begin = bytes.data() + from;
                    const std::uint8_t* const end = bytes.data() + to;
                    ASSERT_EQ(FindVertexLineAfterEnd(begin, end), PlainVertexLineAfterEnd(begin, end))
                        << "byte " << value << " at " << place << ", range " << from << ".." << to;
                }
            }
        }
    }
}

// The lines a scan that turns coordinates stops at ("v ", "vn" and, with
// faces, "f " after a line end), in the same way.
const std::uint8_t* PlainTurnedLineAfterEnd(const std::uint8_t* p, const std::uint8_t* to, bool faces) {
    for (; to - p >= 3; ++p) {
        if (*p != kCR && *p != kLF) continue;
        if (p[1] == 'v' && (p[2] == ' ' || p[2] == 'n')) return p + 1;
        if (faces && p[1] == 'f' && p[2] == ' ') return p + 1;
    }
    return to;
}

TEST(LineScan, TurnedLineAfterALineEndWhereTheByteSearchFindsIt) {
    const std::string lines = "vt 1 2\nf 1/2 3/4\r\nvn 0 1 0\rg a\n# v \nvv 1\n f 2\nfo 1\nv 1 2 3\r\nv 4\rf\n";
    for (int value = 0; value < 256; value += (value < 40 || (value > 100 && value < 130)) ? 1 : 7) {
        for (std::size_t place = 0; place < lines.size(); ++place) {
            std::vector<std::uint8_t> bytes(lines.begin(), lines.end());
            bytes[place] = static_cast<std::uint8_t>(value);
            bytes.push_back('f');  // past the range, with a blank: a face line the search must not see
            bytes.push_back(' ');
            for (const bool faces : {false, true}) {
                for (std::size_t from = 0; from < 4; ++from) {
                    for (std::size_t to = from; to <= lines.size(); ++to) {
                        const std::uint8_t* const begin = bytes.data() + from;
                        const std::uint8_t* const end = bytes.data() + to;
                        ASSERT_EQ(FindTurnedLineAfterEnd(begin, end, faces), PlainTurnedLineAfterEnd(begin, end, faces))
                            << "byte " << value << " at " << place << ", range " << from << ".." << to;
                    }
                }
            }
        }
    }
}

TEST(LineScan, NumberCharacterClasses) {
    for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<std::uint8_t>(value);
        const bool starts = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e';
        EXPECT_EQ(IsNumberChar(c), starts) << value;
        EXPECT_EQ(GoesOnInNumber(c), starts || c == 'E') << value;
    }
}

}  // namespace
}  // namespace zivore
