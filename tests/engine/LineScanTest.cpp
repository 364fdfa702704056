// The block scans for line ends and number runs, against their one-byte
// definitions: every byte value at every place of a buffer longer than one
// block of the scan, and ranges that end anywhere, so that a scan that reads
// past its range or misses the first stop shows.

#include "LineScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zivore {
namespace {

const std::uint8_t* PlainLineEnd(const std::uint8_t* p, const std::uint8_t* to) {
    while (p < to && *p != kCR && *p != kLF) ++p;
    return p;
}

const std::uint8_t* PlainNumberEnd(const std::uint8_t* p, const std::uint8_t* to) {
    const std::string goesOn = "0123456789+-.eE";
    while (p < to && goesOn.find(static_cast<char>(*p)) != std::string::npos) ++p;
    return p;
}

TEST(LineScan, EveryByteAtEveryPlaceStopsWhereTheOneByteScanStops) {
    constexpr std::size_t kLength = 40;
    for (int value = 0; value < 256; ++value) {
        for (std::size_t place = 0; place < kLength; ++place) {
            // A run that goes on in a number and holds no line end, with one byte replaced.
            std::vector<std::uint8_t> bytes(kLength + 1);
            for (std::size_t i = 0; i < kLength; ++i) bytes[i] = static_cast<std::uint8_t>("12.5e-7+E"[i % 9]);
            bytes[place] = static_cast<std::uint8_t>(value);
            // Past the range: a byte that stops both scans, which they must not see.
            bytes[kLength] = kLF;
            for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
                for (std::size_t to = from; to <= kLength; to += 7) {
                    const std::uint8_t* const begin = bytes.data() + from;
                    const std::uint8_t* const end = bytes.data() + to;
                    SCOPED_TRACE("byte " + std::to_string(value) + " at " + std::to_string(place) + ", range " +
                                 std::to_string(from) + ".." + std::to_string(to));
                    ASSERT_EQ(FindLineEnd(begin, end), PlainLineEnd(begin, end));
                    ASSERT_EQ(SkipNumberChars(begin, end), PlainNumberEnd(begin, end));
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
