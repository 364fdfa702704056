#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Real6.h"

namespace zivore {
namespace {

std::string Hex(const Real6& r) {
    std::string text;
    char byte[4];
    for (std::uint8_t b : r.bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    text.pop_back();
    return text;
}

Real6 Parsed(const char* text) { return ToReal6(ParseNumber(text, '.')); }

struct Real6Case {
    const char* number;
    const char* bytes;
};

TEST(Real6, KnownBitPatterns) {
    const Real6Case cases[] = {
        {"1", "81 00 00 00 00 00"},
        {"100", "87 00 00 00 00 48"},
        {"-2", "82 00 00 00 00 80"},
        {"0.1", "7D CD CC CC CC 4C"},
        {"0.3", "7F 9A 99 99 99 19"},
        {"2.54", "82 F6 28 5C 8F 22"},
        {"0", "00 00 00 00 00 00"},
        {"-0", "00 00 00 00 00 00"},
        // Rounding comes before the range test.
        {"1.701411834603e38", "FF FF FF FF FF 7F"},
        {"2.9387358770557188e-39", "01 00 00 00 00 00"},
        {"1e-39", "00 00 00 00 00 00"},
        {"1e-500", "00 00 00 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(Parsed(c.number)), c.bytes) << c.number;
}

TEST(Real6, OverflowKeepsTheTarget) {
    for (const char* text : {"1.701411834604e38", "1.71e38", "1e39", "1e0500", "-1e39"}) {
        Real6 target = Parsed("7");
        // Read before the assignment: GCC 12 otherwise drops the first value
        // of a structure returned in memory (as six bytes are on Windows),
        // taking it as overwritten even when the call throws instead.
        const std::string before = Hex(target);
        try {
            target = Parsed(text);
            ADD_FAILURE() << text << " did not overflow";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), "Floating point overflow");
        }
        EXPECT_EQ(Hex(target), before) << text;
        EXPECT_EQ(before, Hex(Parsed("7")));
    }
}

// The significand is cut to 40 bits and rounded on the 41st bit alone: ties
// go away from zero, and the bits below the 41st are ignored.
TEST(Real6, RoundsOnTheFirstDroppedBitOnly) {
    const int exponent = kExtendedBias;  // values in [1, 2)
    struct Case {
        std::uint64_t significand;
        const char* bytes;
        const char* negativeBytes;  // the same magnitude: ties away from zero on both sides
    } cases[] = {
        // exactly halfway, kept bits even: rounds up (ties to even would not)
        {0x8000000000800000u, "81 01 00 00 00 00", "81 01 00 00 00 80"},
        // exactly halfway, kept bits odd: rounds up
        {0x8000000001800000u, "81 02 00 00 00 00", "81 02 00 00 00 80"},
        // just below halfway: truncates although the rest is all ones
        {0x80000000007FFFFFu, "81 00 00 00 00 00", "81 00 00 00 00 80"},
        // a carry out of the 40 bits moves to the next power of two
        {0xFFFFFFFFFF800000u, "82 00 00 00 00 00", "82 00 00 00 00 80"},
        // the top fraction bits, which share byte 5 with the sign
        {0xFFFFFFFFFF000000u, "81 FF FF FF FF 7F", "81 FF FF FF FF FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(ToReal6(MakeExtended(false, exponent, c.significand))), c.bytes);
        EXPECT_EQ(Hex(ToReal6(MakeExtended(true, exponent, c.significand))), c.negativeBytes);
    }
}

TEST(Real6, RoundTripIsExactAndZeroExponentReadsAsZero) {
    for (const char* text : {"1", "-2", "0.1", "1.70141183460314e38", "2.9387358770557188e-39", "-12.345678"}) {
        const Real6 r = Parsed(text);
        EXPECT_EQ(ToReal6(FromReal6(r)), r) << text;
    }
    Real6 junk;
    junk.bytes = {0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF};
    EXPECT_EQ(FromReal6(junk), Extended{});
    // The largest and smallest values read back exactly.
    Real6 largest;
    largest.bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(FromReal6(largest), MakeExtended(false, kExtendedBias + 126, 0xFFFFFFFFFF000000u));
    Real6 smallest;
    smallest.bytes = {0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(FromReal6(smallest), MakeExtended(false, kExtendedBias - 128, 0x8000000000000000u));
}

}  // namespace
}  // namespace zivore
