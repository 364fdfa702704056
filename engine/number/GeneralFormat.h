#pragma once
// The last steps of printing a number in the general format, shared by
// FormatGeneral and the scaling of a vertex number, which reaches them from
// the six-byte product without an extended value in between: the 15 digits
// kept of an 18- or 19-digit integer, their characters, and the text.
//
// Internal to the engine: not part of its interface.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number/DecimalText.h"
#include "number/Primitives.h"

// The digits are made sixteen at a time in an SSE2 register where there is
// one (every x86-64 processor), in 64-bit words elsewhere.
#if ((defined(__SSE2__) && defined(__x86_64__)) || defined(_M_X64)) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
#define ZIVORE_HAVE_SSE2_DIGITS 1
#include <emmintrin.h>
#else
#define ZIVORE_HAVE_SSE2_DIGITS 0
#endif

namespace zivore::general {

inline constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000u;
inline constexpr std::uint64_t kTenTo14 = 100'000'000'000'000u;

// Writes the digits of v (at least `width` of them, zero-padded) and returns the count.
inline std::size_t WriteDecimal(std::uint64_t v, std::size_t width, char* out) {
    char scratch[20];
    std::size_t n = 0;
    do {
        scratch[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) scratch[n++] = '0';
    for (std::size_t i = 0; i < n; ++i) out[i] = scratch[n - 1 - i];
    return n;
}

// The 15 significant digits of a value as two numbers of eight digits:
// digits 1 to 8 in `firstEight`, 9 to 15 followed by a zero in `lastEight`.
// Both 0 for the value zero, or when no digit is left.
struct Fifteen {
    std::uint64_t firstEight = 0;
    std::uint64_t lastEight = 0;
};

constexpr std::uint64_t kTenTo4 = 10'000;

// The two groups of four digits of v < 10^8, in the halves of a word.
ZIVORE_ALWAYS_INLINE constexpr std::uint64_t FourAndFour(std::uint64_t v) {
    const std::uint64_t high = v / kTenTo4;
    return high | ((v - high * kTenTo4) << 32);
}

// The digits of 10^14 <= kept < 10^15 (or of 0) as Fifteen.
constexpr Fifteen SplitFifteen(std::uint64_t kept) {
    const std::uint64_t firstEight = kept / 10'000'000;
    return {firstEight, (kept - firstEight * 10'000'000) * 10};
}

// FifteenOfScaled for the few values whose 15 digits rounded up to 10^15, or
// (far outside the range of the numbers in files, where the estimate of the
// exponent can leave a leading zero) fell below 10^14.
// The exponent comes back with the digits, not through a reference, so that
// the usual path keeps it in a register.
struct FifteenAt {
    Fifteen fifteen;
    int exponent = 0;
};

ZIVORE_RARE inline FifteenAt FifteenOutOfRange(std::uint64_t kept, int exponent) {
    if (kept == 10 * kTenTo14) return {SplitFifteen(kTenTo14), exponent + 1};
    while (kept != 0 && kept < kTenTo14) {
        kept *= 10;
        --exponent;
    }
    return {SplitFifteen(kept), exponent};
}

// Fifteen of the integer kept = halfUp / unit, both halves divided out of
// halfUp itself, side by side: digits 1 to 8 are halfUp / (unit * 10^7), and
// digits 9 to 15 the rest of kept after them. Out of range as above when kept
// has other than 15 digits.
template <std::uint64_t kUnit>
ZIVORE_ALWAYS_INLINE Fifteen GroupsOfKept(std::uint64_t halfUp, int& exponent) {
    if (halfUp < kTenTo14 * kUnit || halfUp >= 10 * kTenTo14 * kUnit) [[unlikely]] {
        const FifteenAt out = FifteenOutOfRange(halfUp / kUnit, exponent);
        exponent = out.exponent;
        return out.fifteen;
    }
    const std::uint64_t upTo8 = halfUp / (kUnit * 10'000'000);
    const std::uint64_t upTo15 = halfUp / kUnit;
    return {upTo8, (upTo15 - upTo8 * 10'000'000) * 10};
}

// The 15 significant digits of a value x from d < 10^19, the integer that
// RoundToInteger gives for |x| * 10^(18 - n), n (in `exponent` on entry) the
// estimate of x's decimal exponent: their integer kept (trailing zeros
// included) rounded half up on the 16th digit, as Fifteen, with `exponent`
// such that |x| = 0.d1d2...d15 * 10^exponent.
ZIVORE_ALWAYS_INLINE Fifteen FifteenOfScaled(std::uint64_t d, int& exponent) {
    // 19 digits, one too many: first d / 10 in extended precision, then
    // rounded to an integer, and then 15 of those 18 digits kept. The quotient
    // is below 2^60, so its 64-bit form keeps at least four fraction bits, and
    // at that resolution no tenth other than 0.5 rounds onto or across one
    // half: the two roundings come to rounding d / 10 to the nearest integer,
    // ties to even. That rounding changes the 15 digits only where it goes up
    // across a multiple of 1000, which is where d + 5000 ends in 9995 or more
    // (d / 10 then ends in 499.5 or more, its integer part is odd, and a tie
    // goes up too): keeping 15 of those 18 digits is keeping 15 of d + 5,
    // floor((d + 5 + 5000) / 10^4), which is floor((floor((d + 5) / 10) + 500)
    // / 1000). So 19 digits become 18 by one division by ten first, selected
    // without a branch, and one set of divisions by constants follows: whether
    // the estimate n was one short depends on the value's leading digits, as
    // good as random in a file, and a branch on it is mispredicted often.
    const bool nineteen = d >= kTenTo18;
    const std::uint64_t eighteen = nineteen ? (d + 5) / 10 : d;
    exponent += nineteen ? 1 : 0;
    return GroupsOfKept<1'000>(eighteen + 500, exponent);
}

// Two four-digit numbers, each below 10^4 in one 32-bit lane of x (the first
// in the low lane), as their eight digits: the values 0 to 9 in the bytes of
// a word, the first digit in the lowest byte. The divisions work on all lanes
// at once, by 100 into four 16-bit lanes and by 10 into eight bytes: within a
// lane, x * 10486 >> 20 is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for
// x < 100, and no product reaches the next lane.
ZIVORE_ALWAYS_INLINE constexpr std::uint64_t SplitIntoDigits(std::uint64_t x) {
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
    return tens | ((x - tens * 10) << 8);
}

inline constexpr std::uint64_t kAsciiZeros = 0x3030303030303030u;

// The 15 digits (not zero) as characters in bytes 0 to 14 (byte i of the
// value is bits 8i to 8i + 7), a '0' in byte 15; and in `count` how many
// there are without the trailing zeros. (DigitCharacters where there is no
// SSE2.)
ZIVORE_ALWAYS_INLINE prim::UInt128 DigitCharactersInWords(Fifteen digits, int& count) {
    const std::uint64_t firstValues = SplitIntoDigits(FourAndFour(digits.firstEight));
    const std::uint64_t restValues = SplitIntoDigits(FourAndFour(digits.lastEight));
    // The last non-zero digit is the highest non-zero byte; the first digit is not zero.
    const int highest = restValues != 0 ? 127 - prim::LeadingZeros(restValues) : 63 - prim::LeadingZeros(firstValues);
    count = highest / 8 + 1;
    return {restValues + kAsciiZeros, firstValues + kAsciiZeros};
}

#if ZIVORE_HAVE_SSE2_DIGITS
// DigitCharacters in an SSE2 register: both numbers of eight digits split
// into groups of four at once, in the two 64-bit lanes: v / 10^4 is
// v * 0xD1B71759 >> 45 for v < 10^8, as 0xD1B71759 exceeds 2^45 / 10^4 by
// less than 0.12, which adds less than 10^8 * 0.12 / 2^45 < 10^-6 to the
// quotient, less than the 10^-4 by which v / 10^4 stays below the next
// integer. Then each group of four digits, times 4, in four 16-bit lanes at
// once, divided there by 1000, 100, 10 and 1 in two multiplications that
// keep the high halves (the constants are checked for every four-digit
// number in the tests, through the digits), and each digit the difference
// of its lane and ten times the lane before.
// Two groups, times 4, each in a 32-bit lane below 2^16, to eight digit
// values in 16-bit lanes: `pairs` holds each group's lane twice, and the
// spread each group in four lanes. (A function of its own, not a lambda
// that takes the constants by reference: inlined into a loop, such a
// lambda's closure was built on the stack for every number.)
ZIVORE_ALWAYS_INLINE __m128i SplitGroupPair(__m128i pairs, __m128i divisors, __m128i shifts, __m128i tens) {
    const __m128i spread = _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(spread, divisors), shifts);  // a, ab, abc, abcd
    return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, tens), 16));
}

ZIVORE_ALWAYS_INLINE __m128i DigitCharactersInSse2(Fifteen digits, int& count) {
    const __m128i divisors =
        _mm_set_epi16(static_cast<short>(0x8000), 0x3334, static_cast<short>(0xA3D8), static_cast<short>(0x8313),
                      static_cast<short>(0x8000), 0x3334, static_cast<short>(0xA3D8), static_cast<short>(0x8313));
    const __m128i shifts = _mm_set_epi16(static_cast<short>(0x8000), 0x2000, 0x0100, 0x0020, static_cast<short>(0x8000),
                                         0x2000, 0x0100, 0x0020);
    // Ten in every lane, hidden from the compiler, which would otherwise
    // make each multiplication by it a copy, two shifts and an addition.
    __m128i tens = _mm_set1_epi16(10);
#if defined(__GNUC__)
    asm("" : "+x"(tens));
#endif
    const __m128i eights = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(digits.firstEight)),
                                              _mm_cvtsi64_si128(static_cast<long long>(digits.lastEight)));
    const __m128i highFours = _mm_srli_epi64(_mm_mul_epu32(eights, _mm_set1_epi64x(0xD1B71759)), 45);
    const __m128i lowFours = _mm_sub_epi64(eights, _mm_mul_epu32(highFours, _mm_set1_epi64x(10'000)));
    // The four groups times 4 in the 32-bit lanes, digits 1 to 4 in the lowest.
    const __m128i groups = _mm_slli_epi32(_mm_or_si128(highFours, _mm_slli_epi64(lowFours, 32)), 2);
    const __m128i values = _mm_packus_epi16(SplitGroupPair(_mm_unpacklo_epi16(groups, groups), divisors, shifts, tens),
                                            SplitGroupPair(_mm_unpackhi_epi16(groups, groups), divisors, shifts, tens));
    // The last non-zero digit is the highest non-zero byte; the first digit
    // is not zero, so that bit 0 of nonZero is set (and the count of leading
    // zeros, whose exclusive-or with 63 is the highest bit's place, defined).
    const auto nonZero = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(values, _mm_setzero_si128())));
    count = (63 ^ prim::LeadingZeros(nonZero)) + 1;
    return _mm_add_epi8(values, _mm_set1_epi8('0'));
}
#endif

// The 16 bytes of v in memory order, byte 0 first.
ZIVORE_ALWAYS_INLINE void StoreSixteen(prim::UInt128 v, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v.low, 8);
        std::memcpy(out + 8, &v.high, 8);
    } else {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<char>(v.low >> (8 * i));
            out[8 + i] = static_cast<char>(v.high >> (8 * i));
        }
    }
}

#if ZIVORE_HAVE_SSE2_DIGITS
// The characters of the 15 digits and a '0' after them, in memory order.
using DigitText = __m128i;

ZIVORE_ALWAYS_INLINE void StoreText(DigitText text, char* out) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
}

ZIVORE_ALWAYS_INLINE char FirstCharacter(DigitText text) { return static_cast<char>(_mm_cvtsi128_si32(text)); }

// Row m: 0xFF in the bytes below m, m = 0 to 16.
constexpr std::array<std::array<std::uint8_t, 16>, 17> MakeBytesBelow() {
    std::array<std::array<std::uint8_t, 16>, 17> rows{};
    for (std::size_t m = 0; m < rows.size(); ++m) {
        for (std::size_t i = 0; i < m; ++i) rows[m][i] = 0xFF;
    }
    return rows;
}
inline constexpr std::array<std::array<std::uint8_t, 16>, 17> kBytesBelow = MakeBytesBelow();

// The first n digits (1 <= n <= 15), the mark and the rest, in one store:
// below n the digits, from n on the digits one byte further on.
ZIVORE_ALWAYS_INLINE void StoreWithMark(DigitText text, int n, char decimalMark, char* out) {
    const __m128i below =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBytesBelow[static_cast<std::size_t>(n)].data()));
    StoreText(_mm_or_si128(_mm_and_si128(below, text), _mm_andnot_si128(below, _mm_slli_si128(text, 1))), out);
    out[n] = decimalMark;
}
#else
// The characters of the 15 digits and a '0' after them, byte i in bits 8i to 8i + 7.
using DigitText = prim::UInt128;

ZIVORE_ALWAYS_INLINE void StoreText(DigitText text, char* out) { StoreSixteen(text, out); }

ZIVORE_ALWAYS_INLINE char FirstCharacter(DigitText text) { return static_cast<char>(text.low); }

// The first n digits (1 <= n <= 15), the mark and the rest. With n = 15
// nothing follows the mark; the last store then only repeats the last digit
// past the text.
ZIVORE_ALWAYS_INLINE void StoreWithMark(DigitText text, int n, char decimalMark, char* out) {
    StoreSixteen(text, out);
    out[n] = decimalMark;
    const int tail = n < 15 ? n : 14;
    StoreSixteen(prim::ShiftRight(text, 8 * tail), out + tail + 1);
}
#endif

// The 15 digits (not zero) as characters, and in `count` how many there are
// without the trailing zeros.
ZIVORE_ALWAYS_INLINE DigitText DigitCharacters(Fifteen digits, int& count) {
#if ZIVORE_HAVE_SSE2_DIGITS
    return DigitCharactersInSse2(digits, count);
#else
    return DigitCharactersInWords(digits, count);
#endif
}

// Writes the general format of 0.d1d2...d15 * 10^n, the digits those of
// `fifteen` (both halves 0 for the value zero), into out (at least
// kMaxGeneralText bytes), and returns its length.
ZIVORE_ALWAYS_INLINE std::size_t WriteGeneral(Fifteen fifteen, int n, bool negative, char decimalMark, char* out) {
    if (fifteen.firstEight == 0) {
        out[0] = '0';
        return 1;
    }
    int k = 0;
    const DigitText digits = DigitCharacters(fifteen, k);
    // The digits are written as 16 bytes at a time, and the later stores
    // overwrite the earlier ones where they overlap; what lies past the
    // text's end is left over and stays within the kMaxGeneralText bytes of out.
    char* p = out;
    *p = '-';  // kept for a negative value, overwritten for a positive one
    p += negative ? 1 : 0;
    if (n > 15 || n < -3) {
        // d.ddd followed by E and the power; no mark after a single digit.
        StoreText(digits, p + 1);
        p[0] = FirstCharacter(digits);
        p[1] = decimalMark;
        p += k > 1 ? k + 1 : 1;
        *p++ = 'E';
        int power = n - 1;
        if (power < 0) {
            *p++ = '-';
            power = -power;
        }
        p += WriteDecimal(static_cast<std::uint64_t>(power), 1, p);
    } else if (n >= 1) {
        // n digits before the mark (trailing zeros included), the rest after it.
        StoreWithMark(digits, n, decimalMark, p);
        p += k > n ? k + 1 : n;
    } else {
        // 0.000ddd: "0", the mark and -n zeros before the digits.
        StoreSixteen({kAsciiZeros, kAsciiZeros}, p);
        p[1] = decimalMark;
        StoreText(digits, p + 2 - n);
        p += 2 - n + k;
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace zivore::general
