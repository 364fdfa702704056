// The integer primitives under the arithmetic: tables of literal cases (worked
// out by hand or with Python's big integers), and the plain C++ forms that a
// compiler without 128-bit integers uses held against the compiler's 128-bit
// integer and built-ins on random and boundary operands, in the portable
// build (ZIVORE_PORTABLE) too.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "number/Primitives.h"

namespace zivore::prim {
namespace {

std::string Hex(UInt128 v) {
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIX64 ":%016" PRIX64, v.high, v.low);
    return text;
}

constexpr u64 kAllOnes = ~u64{0};

TEST(Primitives, MultiplyFull) {
    const struct {
        u64 a;
        u64 b;
        UInt128 product;
    } cases[] = {
        {0, kAllOnes, {0, 0}},
        {1, kAllOnes, {0, kAllOnes}},
        {kAllOnes, kAllOnes, {0xFFFFFFFFFFFFFFFEu, 0x0000000000000001u}},
        {0x123456789ABCDEF0u, 0xFEDCBA9876543210u, {0x121FA00AD77D7422u, 0x236D88FE5618CF00u}},
        {0xFFFFFFFF00000001u, 0xFFFFFFFFu, {0x00000000FFFFFFFEu, 0x00000001FFFFFFFFu}},  // carries between halves
        {u64{1} << 63, 2, {1, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(MultiplyFull(c.a, c.b)), Hex(c.product));
        EXPECT_EQ(Hex(portable::MultiplyFull(c.a, c.b)), Hex(c.product));
    }
}

TEST(Primitives, AddSubtractAndCompare) {
    const UInt128 carry = UInt128{0, kAllOnes} + UInt128{0, 1};
    EXPECT_EQ(Hex(carry), Hex(UInt128{1, 0}));
    EXPECT_EQ(Hex(UInt128{kAllOnes, kAllOnes} + UInt128{0, 1}), Hex(UInt128{0, 0}));  // modulo 2^128
    EXPECT_EQ(Hex(UInt128{1, 0} - UInt128{0, 1}), Hex(UInt128{0, kAllOnes}));         // a borrow
    EXPECT_EQ(Hex(UInt128{0, 0} - UInt128{0, 1}), Hex(UInt128{kAllOnes, kAllOnes}));
    // The high word decides first, the low word only between equal high words.
    EXPECT_TRUE((UInt128{0, kAllOnes} < UInt128{1, 0}));
    EXPECT_FALSE((UInt128{1, 0} < UInt128{0, kAllOnes}));
    EXPECT_TRUE((UInt128{1, 2} < UInt128{1, 3}));
    EXPECT_FALSE((UInt128{1, 3} < UInt128{1, 3}));
    EXPECT_TRUE((UInt128{1, 3} >= UInt128{1, 3}));
    EXPECT_FALSE((UInt128{1, 2} >= UInt128{1, 3}));
}

TEST(Primitives, DivideWide) {
    const struct {
        UInt128 n;
        u64 d;
        u64 quotient;
        u64 remainder;
    } cases[] = {
        {{0x123456789ABCDEF0u, 0x0FEDCBA987654321u}, 0xFEDCBA9876543210u, 0x1249249249249237u, 0xFB494E2E7C8161B1u},
        {{0x7FFFFFFFFFFFFFFFu, kAllOnes}, u64{1} << 63, kAllOnes, 0x7FFFFFFFFFFFFFFFu},
        {{2, 5}, 3, 0xAAAAAAAAAAAAAAACu, 1},  // a small divisor: shifted far
        {{0xFFFFFFFFu, 0xFFFFFFFF00000000u}, 0x0000000100000001u, 0xFFFFFFFF00000000u, 0},
        {{0xFFFFFFFFFFFFFFFEu, kAllOnes}, kAllOnes, kAllOnes, 0xFFFFFFFFFFFFFFFEu},
        // First digit estimates too large: the correction steps.
        {{0x7FFFFFFFFFFFFFFFu, 0}, 0x8000000000000001u, 0xFFFFFFFFFFFFFFFCu, 4},
        {{0x8000000000000000u, kAllOnes}, 0x8000000000000001u, kAllOnes, 0x8000000000000000u},
        {{0xFFFF, 0x123}, 0x10000, 0xFFFF000000000000u, 0x123},
        {{0, kAllOnes}, 1, kAllOnes, 0},
        {{1, 0}, kAllOnes, 1, 1},
    };
    for (const auto& c : cases) {
        u64 remainder = 0;
        EXPECT_EQ(DivideWide(c.n, c.d, remainder), c.quotient) << Hex(c.n);
        EXPECT_EQ(remainder, c.remainder) << Hex(c.n);
        remainder = 0;
        EXPECT_EQ(portable::DivideWide(c.n, c.d, remainder), c.quotient) << Hex(c.n);
        EXPECT_EQ(remainder, c.remainder) << Hex(c.n);
    }
}

TEST(Primitives, LeadingZerosAndShifts) {
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(LeadingZeros(u64{1} << i), 63 - i);
        EXPECT_EQ(portable::LeadingZeros((u64{1} << i) | 1), 63 - i);
    }
    const UInt128 v{0x8000000000000001u, 0x0000000000000003u};
    const struct {
        int count;
        UInt128 left;
        UInt128 right;
    } cases[] = {
        {0, v, v},
        {1, {0x0000000000000002u, 0x0000000000000006u}, {0x4000000000000000u, 0x8000000000000001u}},
        {63, {0x8000000000000001u, 0x8000000000000000u}, {0x0000000000000001u, 0x0000000000000002u}},
        {64, {0x0000000000000003u, 0}, {0, 0x8000000000000001u}},
        {65, {0x0000000000000006u, 0}, {0, 0x4000000000000000u}},
        {127, {0x8000000000000000u, 0}, {0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(ShiftLeft(v, c.count)), Hex(c.left)) << c.count;
        EXPECT_EQ(Hex(portable::ShiftLeft(v, c.count)), Hex(c.left)) << c.count;
        EXPECT_EQ(Hex(ShiftRight(v, c.count)), Hex(c.right)) << c.count;
        EXPECT_EQ(Hex(portable::ShiftRight(v, c.count)), Hex(c.right)) << c.count;
    }
}

TEST(Primitives, ShiftRightJammingKeepsTheStickyBit) {
    const UInt128 v{0x8000000000000001u, 0x0000000000000003u};  // lost bits in every range
    const UInt128 top{0x8000000000000000u, 0};                  // nothing lost below 127
    const struct {
        UInt128 value;
        int count;
        UInt128 shifted;
    } cases[] = {
        {v, 0, v},
        {v, 1, {0x4000000000000000u, 0x8000000000000001u}},
        {v, 2, {0x2000000000000000u, 0x4000000000000001u}},
        {v, 63, {0x0000000000000001u, 0x0000000000000003u}},
        {v, 64, {0, 0x8000000000000001u}},
        {v, 65, {0, 0x4000000000000001u}},
        {v, 127, {0, 1}},
        {v, 128, {0, 1}},
        {v, 200, {0, 1}},
        {top, 1, {0x4000000000000000u, 0}},
        {top, 64, {0, 0x8000000000000000u}},
        {top, 65, {0, 0x4000000000000000u}},
        {top, 127, {0, 1}},
        {top, 128, {0, 1}},  // one half of the last place: only the sticky bit tells
        {{0, 0}, 200, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(ShiftRightJamming(c.value, c.count)), Hex(c.shifted)) << Hex(c.value) << " >> " << c.count;
    }
}

TEST(Primitives, RoundsUpToEven) {
    const struct {
        u64 rest;
        u64 half;
        bool keptOdd;
        bool up;
    } cases[] = {
        {0, kHalfWord, true, false},
        {kHalfWord - 1, kHalfWord, true, false},
        {kHalfWord, kHalfWord, false, false},  // a tie stays on the even value
        {kHalfWord, kHalfWord, true, true},    // and leaves the odd one
        {kHalfWord + 1, kHalfWord, false, true},
        {kAllOnes, kHalfWord, false, true},
        {4, 5, true, false},  // decimal: tenths against 5
        {5, 5, false, false},
        {5, 5, true, true},
        {6, 5, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundsUpToEven(c.rest, c.half, c.keptOdd), c.up) << c.rest << " against " << c.half;
    }
    EXPECT_FALSE(RoundsUpToEven(kHalfWord, u64{6}));
    EXPECT_TRUE(RoundsUpToEven(kHalfWord, u64{7}));
}

TEST(Primitives, NormalisedProductAndTheRounding) {
    const struct {
        u64 a;
        u64 b;
        UInt128 product;  // brought to [2^127, 2^128)
        int exponent;     // of the product of a / 2^63 and b / 2^63
    } products[] = {
        {u64{1} << 63, u64{1} << 63, {0x8000000000000000u, 0}, 0},                                  // 1 * 1
        {0xC000000000000000u, 0xC000000000000000u, {0x9000000000000000u, 0}, 1},                    // 1.5 * 1.5
        {kAllOnes, kAllOnes, {0xFFFFFFFFFFFFFFFEu, 1}, 1},                                          // just below 4
        {0x8000000000000001u, 0x8000000000000001u, {0x8000000000000002u, 2}, 0},                    // shifted up by one
        {0xCCCCCCCCCCCCCCCDu, 0xA000000000000000u, {0x8000000000000000u, 0x2000000000000000u}, 1},  // 0.1 * 10, above 1
    };
    for (const auto& c : products) {
        int exponent = 0;
        EXPECT_EQ(Hex(NormalisedProduct(c.a, c.b, exponent)), Hex(c.product));
        EXPECT_EQ(exponent, c.exponent);
    }

    const struct {
        UInt128 bits;
        u64 rounded;
        int exponent;
    } roundings[] = {
        {{0x8000000000000000u, kHalfWord - 1}, 0x8000000000000000u, 0},
        {{0x8000000000000000u, kHalfWord}, 0x8000000000000000u, 0},  // tie: even stays
        {{0x8000000000000001u, kHalfWord}, 0x8000000000000002u, 0},  // tie: odd goes up
        {{0x8000000000000000u, kHalfWord + 1}, 0x8000000000000001u, 0},
        {{kAllOnes, kHalfWord}, 0x8000000000000000u, 1},  // carries into the next power of two
        {{kAllOnes, kHalfWord - 1}, kAllOnes, 0},
        {{0x4000000000000000u, kAllOnes}, 0x4000000000000001u, 0},  // below the normal range: no carry
    };
    for (const auto& c : roundings) {
        int exponent = 0;
        EXPECT_EQ(RoundToNearestEven(c.bits, exponent), c.rounded) << Hex(c.bits);
        EXPECT_EQ(exponent, c.exponent) << Hex(c.bits);
    }
}

// The plain forms, and the forms the engine selects, against the compiler's
// own 128-bit integer and built-ins, on random operands of every size. The
// test uses those itself, so that it also runs in the portable build, whose
// engine leaves them aside and selects the plain forms.
TEST(Primitives, PortableFormsMatchTheBuiltIns) {
#if defined(__SIZEOF_INT128__) && defined(__GNUC__)
    __extension__ typedef unsigned __int128 u128;
    const auto wide = [](UInt128 v) { return (static_cast<u128>(v.high) << 64) | v.low; };
    const auto split = [](u128 v) { return UInt128{static_cast<u64>(v >> 64), static_cast<u64>(v)}; };
    u64 state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Operands with runs of ones and zeros, as well as plain random bits.
    auto operand = [&next] {
        const u64 r = next();
        switch (r % 4) {
        case 0:
            return next();
        case 1:
            return next() >> (r >> 8) % 64;
        case 2:
            return ~u64{0} << (r >> 8) % 64;
        default:
            return (next() | 1) << (r >> 8) % 64;
        }
    };
    for (int i = 0; i < 200000; ++i) {
        const u64 a = operand();
        const u64 b = operand();
        const std::string product = Hex(split(static_cast<u128>(a) * b));
        ASSERT_EQ(Hex(portable::MultiplyFull(a, b)), product) << a << " * " << b;
        ASSERT_EQ(Hex(MultiplyFull(a, b)), product) << a << " * " << b;
        if (a != 0) {
            ASSERT_EQ(portable::LeadingZeros(a), __builtin_clzll(a)) << a;
            ASSERT_EQ(LeadingZeros(a), __builtin_clzll(a)) << a;
        }
        u64 expectedSum = 0;
        const u64 expectedCarry = __builtin_add_overflow(a, b, &expectedSum) ? 1u : 0u;
        u64 sum = 0;
        u64 portableSum = 0;
        ASSERT_EQ(portable::AddCarry(a, b, portableSum), expectedCarry) << a << " + " << b;
        ASSERT_EQ(portableSum, expectedSum) << a << " + " << b;
        ASSERT_EQ(AddCarry(a, b, sum), expectedCarry) << a << " + " << b;
        ASSERT_EQ(sum, expectedSum) << a << " + " << b;
        const int count = static_cast<int>(next() % 128);
        const UInt128 v{a, b};
        ASSERT_EQ(Hex(portable::ShiftLeft(v, count)), Hex(split(wide(v) << count))) << count;
        ASSERT_EQ(Hex(ShiftLeft(v, count)), Hex(split(wide(v) << count))) << count;
        ASSERT_EQ(Hex(portable::ShiftRight(v, count)), Hex(split(wide(v) >> count))) << count;
        ASSERT_EQ(Hex(ShiftRight(v, count)), Hex(split(wide(v) >> count))) << count;
        const u64 d = operand();
        if (d == 0) continue;
        const UInt128 n{a % d, b};  // the quotient fits one word
        const auto quotient = static_cast<u64>(wide(n) / d);
        const auto expectedRemainder = static_cast<u64>(wide(n) % d);
        u64 remainder = 0;
        u64 portableRemainder = 0;
        ASSERT_EQ(portable::DivideWide(n, d, portableRemainder), quotient) << Hex(n) << " / " << d;
        ASSERT_EQ(portableRemainder, expectedRemainder) << Hex(n) << " / " << d;
        ASSERT_EQ(DivideWide(n, d, remainder), quotient) << Hex(n) << " / " << d;
        ASSERT_EQ(remainder, expectedRemainder) << Hex(n) << " / " << d;
    }
#else
    GTEST_SKIP() << "this compiler has no 128-bit integer: the literal tables cover the plain forms";
#endif
}

}  // namespace
}  // namespace zivore::prim
