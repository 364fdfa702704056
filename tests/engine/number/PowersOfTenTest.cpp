// Every entry of the power-of-ten tables recomputed from the exact power with
// integer arithmetic: 10^n as a big integer (multiplied by 10 n times), then
// rounded to 64 significant bits, to nearest with ties to even.

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "number/PowersOfTen.h"

namespace zivore {
namespace {

using u64 = std::uint64_t;

std::string Hex(Extended x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X:%016" PRIX64, static_cast<unsigned>(x.signExponent), x.significand);
    return text;
}

// A non-negative integer in 32-bit limbs, least significant first.
class BigInteger {
public:
    BigInteger() : limbs_{1} {}
    explicit BigInteger(std::vector<std::uint32_t> limbs) : limbs_(std::move(limbs)) {}

    void MultiplyBy10() {
        u64 carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const u64 v = u64{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    }

    int BitLength() const {
        const std::uint32_t top = limbs_.back();
        return static_cast<int>(limbs_.size() - 1) * 32 + (32 - std::countl_zero(top));
    }

    bool Bit(int i) const { return i >= 0 && ((limbs_[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1) != 0; }

    bool AnyBitBelow(int i) const {
        for (int k = 0; k < i; ++k) {
            if (Bit(k)) return true;
        }
        return false;
    }

private:
    std::vector<std::uint32_t> limbs_;
};

struct Rounded {
    Extended value;
    bool exact;
};

// The nearest extended value of a positive integer.
Rounded Nearest(const BigInteger& n) {
    int bits = n.BitLength();
    u64 sig = 0;
    for (int i = bits - 1; i >= bits - 64; --i) sig = (sig << 1) | (n.Bit(i) ? 1 : 0);
    const int cut = bits - 64;  // bits below the significand
    const bool half = n.Bit(cut - 1);
    const bool rest = n.AnyBitBelow(cut - 1);
    if (half && (rest || (sig & 1) != 0)) {
        if (++sig == 0) {
            sig = u64{1} << 63;
            ++bits;
        }
    }
    return {MakeExtended(false, kExtendedBias + bits - 1, sig), !half && !rest};
}

TEST(PowersOfTen, EveryEntryIsTheNearestExtendedValueOfItsPower) {
    BigInteger power;  // 10^n
    int checked = 0;
    for (int n = 0; n <= 512 * 9; ++n, power.MultiplyBy10()) {
        const Extended* entry = nullptr;
        if (n < 32) {
            entry = &powers::kSmall[static_cast<std::size_t>(n)];
        } else if (n % 32 == 0 && n / 32 <= 15) {
            entry = &powers::kMedium[static_cast<std::size_t>(n / 32 - 1)];
        } else if (n % 512 == 0) {
            entry = &powers::kLarge[static_cast<std::size_t>(n / 512 - 1)];
        }
        if (entry == nullptr) continue;
        ++checked;
        const Rounded expected = Nearest(power);
        EXPECT_EQ(Hex(*entry), Hex(expected.value)) << "10^" << n;
        // The small powers are exact up to 10^27 = 2^27 5^27 (5^27 < 2^64).
        if (n < 32) {
            EXPECT_EQ(expected.exact, n <= 27) << "10^" << n;
        }
    }
    EXPECT_EQ(checked, 32 + 15 + 9);
}

// FloorLog10Of2Power against floor(e * log10(2)) found by exact comparison of
// powers: for e >= 0 the largest k with 10^k <= 2^e, for e < 0 minus the
// smallest m with 10^m >= 2^-e. 10^m for m >= 1 is no power of two, so it lies
// below 2^b exactly when its bit length is at most b; the bit lengths come
// from the big integers 10^m.
TEST(FloorLog10Of2Power, IsFloorOfELog10TwoWithinItsStatedMargins) {
    constexpr int kRange = 16500;
    std::vector<int> bitLength;  // of 10^m
    BigInteger power;
    for (int m = 0; m == 0 || bitLength.back() <= kRange + 1; ++m, power.MultiplyBy10()) {
        bitLength.push_back(power.BitLength());
    }
    auto exactFloor = [&bitLength](int e) {
        if (e >= 0) {
            int k = 0;  // 10^0 = 1 <= 2^e
            while (bitLength[static_cast<std::size_t>(k + 1)] <= e) ++k;
            return k;
        }
        int m = 1;  // 10^0 < 2^-e for e < 0
        while (bitLength[static_cast<std::size_t>(m)] <= -e) ++m;
        return -m;
    };
    int oneLess = 0;
    int oneMore = 0;
    int firstOff = 0;
    for (int e = -kRange; e <= kRange; ++e) {
        const int exact = exactFloor(e);
        const int estimate = powers::FloorLog10Of2Power(e);
        if (e >= -680 && e <= 680) {
            ASSERT_EQ(estimate, exact) << "e = " << e;
        } else if (e > 0) {
            ASSERT_TRUE(estimate == exact || estimate == exact - 1) << "e = " << e << ", exact " << exact;
        } else {
            ASSERT_TRUE(estimate == exact || estimate == exact + 1) << "e = " << e << ", exact " << exact;
        }
        if (estimate != exact && e > 0 && firstOff == 0) firstOff = e;
        oneLess += estimate == exact - 1 ? 1 : 0;
        oneMore += estimate == exact + 1 ? 1 : 0;
    }
    EXPECT_EQ(oneLess, 624);
    EXPECT_EQ(oneMore, 628);
    EXPECT_EQ(firstOff, 681);
    // The first ones on both sides, and their neighbours.
    EXPECT_EQ(powers::FloorLog10Of2Power(681), 204);    // 2^681 = 1.0033e205: floor is 205
    EXPECT_EQ(powers::FloorLog10Of2Power(-681), -205);  // 2^-681 = 9.967e-206: floor is -206
    EXPECT_EQ(powers::FloorLog10Of2Power(680), 204);
    EXPECT_EQ(powers::FloorLog10Of2Power(-1), -1);
    EXPECT_EQ(powers::FloorLog10Of2Power(6), 1);
}

// The reference rounding itself, on integers whose nearest value is known.
TEST(PowersOfTen, ReferenceRoundsToNearestWithTiesToEven) {
    struct Row {
        std::vector<std::uint32_t> limbs;
        const char* nearest;
        bool exact;
    };
    const Row rows[] = {
        {{1}, "3FFF:8000000000000000", true},
        {{0xFFFFFFFF, 0xFFFFFFFF}, "403E:FFFFFFFFFFFFFFFF", true},      // 2^64 - 1
        {{1, 0, 1}, "403F:8000000000000000", false},                    // 2^64 + 1: tie, stays even
        {{3, 0, 1}, "403F:8000000000000002", false},                    // 2^64 + 3: tie, up to even
        {{2, 0, 2}, "4040:8000000000000000", false},                    // 2^65 + 2: tie, stays even
        {{0xFFFFFFFF, 0xFFFFFFFF, 1}, "4040:8000000000000000", false},  // 2^65 - 1: carry into 2^65
        {{0, 0, 1, 1}, "405F:8000000080000000", true},                  // 2^96 + 2^64
        {{0x80000000, 0, 0, 1}, "405F:8000000000000000", false},        // 2^96 + 2^31: below half
        {{0x80000000, 0, 0x80000000}, "405E:8000000000000000", false},  // 2^95 + 2^31: tie, stays even
        {{0x80000001, 0, 0x80000000}, "405E:8000000000000001", false},  // just above that tie
        {{0x80000000, 1, 0x80000000}, "405E:8000000000000002", false},  // 2^95 + 2^32 + 2^31: tie, up
    };
    for (const Row& row : rows) {
        const Rounded r = Nearest(BigInteger(row.limbs));
        EXPECT_EQ(Hex(r.value), row.nearest);
        EXPECT_EQ(r.exact, row.exact) << row.nearest;
    }
}

}  // namespace
}  // namespace zivore
