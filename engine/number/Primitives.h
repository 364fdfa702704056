#pragma once
// The integer building blocks of the extended and six-byte arithmetic, each
// written once: a 128-bit unsigned integer with its multiplication, shifts and
// division by a 64-bit word, the leading-zero count, the round-to-nearest-even
// test, the shift right that keeps a sticky bit, and the rounding of a 128-bit
// significand to 64 bits that every rounded operation ends in.
//
// Where the compiler offers a 128-bit integer or a leading-zero built-in
// (GCC, Clang), these use it; elsewhere (MSVC, for one) they use the plain C++
// forms of namespace `portable`. Those are always compiled, so that a test can
// hold them against the built-ins, and ZIVORE_PORTABLE_PRIMITIVES (which the
// CMake option ZIVORE_PORTABLE defines) selects them everywhere, so that the
// whole engine can be built and tested on them.
//
// Internal to the engine: not part of its interface.

#include <bit>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
#define ZIVORE_HAVE_INT128 1
#else
#define ZIVORE_HAVE_INT128 0
#endif

#if defined(__GNUC__) && !defined(ZIVORE_PORTABLE_PRIMITIVES)
#define ZIVORE_HAVE_CLZ 1
#define ZIVORE_HAVE_ADD_OVERFLOW 1
#else
#define ZIVORE_HAVE_CLZ 0
#define ZIVORE_HAVE_ADD_OVERFLOW 0
#endif

// The processor's 128-by-64-bit division, faster than the compiler's library
// call for a 128-bit quotient.
#if ZIVORE_HAVE_INT128 && defined(__x86_64__)
#define ZIVORE_HAVE_DIVQ 1
#else
#define ZIVORE_HAVE_DIVQ 0
#endif

// For the small steps of the number path that have two callers, so that the
// compiler would call them: inline, their results stay in registers.
#if defined(__GNUC__)
#define ZIVORE_ALWAYS_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define ZIVORE_ALWAYS_INLINE __forceinline
#else
#define ZIVORE_ALWAYS_INLINE inline
#endif

// For a step that is called, not inlined, though not rare: so that the
// usual path around it stays small where it is inlined.
#if defined(__GNUC__)
#define ZIVORE_NOINLINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#define ZIVORE_NOINLINE __declspec(noinline)
#else
#define ZIVORE_NOINLINE
#endif

// For the rare ways out of the number path: called, never inlined, so that
// the common path saves no registers for them.
#if defined(__GNUC__)
#define ZIVORE_RARE [[gnu::noinline, gnu::cold]]
#elif defined(_MSC_VER)
#define ZIVORE_RARE __declspec(noinline)
#else
#define ZIVORE_RARE
#endif

namespace zivore::prim {

using u64 = std::uint64_t;

// An unsigned 128-bit integer as two words.
struct UInt128 {
    u64 high = 0;
    u64 low = 0;

    friend constexpr bool operator==(UInt128, UInt128) = default;
    friend constexpr bool operator<(UInt128 a, UInt128 b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
    friend constexpr bool operator>=(UInt128 a, UInt128 b) { return !(a < b); }
};

// One half in a fraction word: the bits cut off a value, left-aligned.
inline constexpr u64 kHalfWord = u64{1} << 63;

// Whether rounding to nearest, ties to even, goes up: `rest` is the part cut
// off, `half` (not zero) one half of the last kept unit in the same measure,
// and `keptOdd` whether the kept part is odd. A tie goes up only from an odd
// value, as if one half less one were the threshold there. (One comparison and
// no branch: the direction is as good as random.)
constexpr bool RoundsUpToEven(u64 rest, u64 half, bool keptOdd) { return rest > half - static_cast<u64>(keptOdd); }

// The same for a fraction word below the integer `kept`.
constexpr bool RoundsUpToEven(u64 fraction, u64 kept) { return fraction > kHalfWord - (kept & 1); }

constexpr UInt128 operator+(UInt128 a, UInt128 b) {
    const u64 low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1u : 0u), low};
}

constexpr UInt128 operator-(UInt128 a, UInt128 b) {
    return {a.high - b.high - (a.low < b.low ? 1u : 0u), a.low - b.low};
}

constexpr UInt128 operator|(UInt128 a, UInt128 b) { return {a.high | b.high, a.low | b.low}; }

constexpr UInt128 operator&(UInt128 a, UInt128 b) { return {a.high & b.high, a.low & b.low}; }

namespace portable {

constexpr int LeadingZeros(u64 v) { return std::countl_zero(v); }

// Four 32-bit partial products.
constexpr UInt128 MultiplyFull(u64 a, u64 b) {
    constexpr u64 kLow32 = 0xFFFFFFFFu;
    const u64 ll = (a & kLow32) * (b & kLow32);
    const u64 lh = (a & kLow32) * (b >> 32);
    const u64 hl = (a >> 32) * (b & kLow32);
    const u64 hh = (a >> 32) * (b >> 32);
    const u64 middle = (ll >> 32) + (lh & kLow32) + (hl & kLow32);  // below 3 * 2^32
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & kLow32)};
}

constexpr u64 AddCarry(u64 a, u64 b, u64& sum) {
    sum = a + b;
    return sum < b ? 1u : 0u;
}

// Shifts by 0 to 127 bits.
constexpr UInt128 ShiftLeft(UInt128 v, int count) {
    if (count == 0) return v;
    if (count >= 64) return {v.low << (count - 64), 0};
    return {(v.high << count) | (v.low >> (64 - count)), v.low << count};
}

constexpr UInt128 ShiftRight(UInt128 v, int count) {
    if (count == 0) return v;
    if (count >= 64) return {0, v.high >> (count - 64)};
    return {v.high >> count, (v.low >> count) | (v.high << (64 - count))};
}

// n / d for n.high < d, so that the quotient fits one word; the remainder goes
// into `remainder`. Long division in 32-bit digits (Knuth's algorithm D, in
// the form of Hacker's Delight, divlu).
constexpr u64 DivideWide(UInt128 n, u64 d, u64& remainder) {
    constexpr u64 kDigit = u64{1} << 32;
    const int s = LeadingZeros(d);
    d <<= s;  // the divisor's top bit set
    const u64 top = s == 0 ? n.high : (n.high << s) | (n.low >> (64 - s));
    const u64 rest = n.low << s;
    const u64 dHigh = d >> 32;
    const u64 dLow = d & (kDigit - 1);
    const u64 restHigh = rest >> 32;
    const u64 restLow = rest & (kDigit - 1);

    // Each quotient digit estimated from the top two digits, at most two too large.
    u64 q1 = top / dHigh;
    u64 r = top - q1 * dHigh;
    while (q1 >= kDigit || q1 * dLow > ((r << 32) | restHigh)) {
        --q1;
        r += dHigh;
        if (r >= kDigit) break;
    }
    const u64 middle = (top << 32) + restHigh - q1 * d;  // modulo 2^64: the true value fits
    u64 q0 = middle / dHigh;
    r = middle - q0 * dHigh;
    while (q0 >= kDigit || q0 * dLow > ((r << 32) | restLow)) {
        --q0;
        r += dHigh;
        if (r >= kDigit) break;
    }
    remainder = ((middle << 32) + restLow - q0 * d) >> s;
    return (q1 << 32) | q0;
}

}  // namespace portable

#if ZIVORE_HAVE_INT128
namespace native {
__extension__ typedef unsigned __int128 u128;
constexpr u128 Wide(UInt128 v) { return (static_cast<u128>(v.high) << 64) | v.low; }
constexpr UInt128 Split(u128 v) { return {static_cast<u64>(v >> 64), static_cast<u64>(v)}; }
}  // namespace native
#endif

// The number of leading zero bits of a non-zero v.
constexpr int LeadingZeros(u64 v) {
#if ZIVORE_HAVE_CLZ
    return __builtin_clzll(v);
#else
    return portable::LeadingZeros(v);
#endif
}

// The full 128-bit product.
constexpr UInt128 MultiplyFull(u64 a, u64 b) {
#if ZIVORE_HAVE_INT128
    return native::Split(static_cast<native::u128>(a) * b);
#else
    return portable::MultiplyFull(a, b);
#endif
}

constexpr UInt128 ShiftLeft(UInt128 v, int count) {
#if ZIVORE_HAVE_INT128
    return native::Split(native::Wide(v) << count);
#else
    return portable::ShiftLeft(v, count);
#endif
}

constexpr UInt128 ShiftRight(UInt128 v, int count) {
#if ZIVORE_HAVE_INT128
    return native::Split(native::Wide(v) >> count);
#else
    return portable::ShiftRight(v, count);
#endif
}

// n / d for n.high < d; the remainder goes into `remainder`.
inline u64 DivideWide(UInt128 n, u64 d, u64& remainder) {
#if ZIVORE_HAVE_DIVQ
    u64 quotient;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(n.low), "d"(n.high), "rm"(d) : "cc");
    return quotient;
#elif ZIVORE_HAVE_INT128
    const u64 quotient = static_cast<u64>(native::Wide(n) / d);
    remainder = n.low - quotient * d;
    return quotient;
#else
    return portable::DivideWide(n, d, remainder);
#endif
}

// a + b into `sum`, and the carry out of it (0 or 1). The built-in keeps the
// compiler from making a branch of the carry.
constexpr u64 AddCarry(u64 a, u64 b, u64& sum) {
#if ZIVORE_HAVE_ADD_OVERFLOW
    return __builtin_add_overflow(a, b, &sum) ? 1u : 0u;
#else
    return portable::AddCarry(a, b, sum);
#endif
}

// v shifted right by count >= 0 bits, with every bit shifted out ORed into
// bit 0 (the sticky bit): rounding then still sees whether anything was lost,
// and where it lay against one half. Any count from 128 on leaves only that bit.
constexpr UInt128 ShiftRightJamming(UInt128 v, int count) {
    if (count == 0) return v;
    if (count >= 128) return {0, (v.high | v.low) != 0 ? 1u : 0u};
    const UInt128 kept = ShiftRight(v, count);
    const bool lost = ShiftLeft(v, 128 - count) != UInt128{};
    return {kept.high, kept.low | (lost ? 1u : 0u)};
}

// The product of two significands whose bit 63 is set, brought to
// [2^127, 2^128): `high` holds the 64 leading bits, `low` the rest. The product
// of the two values a / 2^63 and b / 2^63 lies in [1, 4); `exponent` gets one
// more when it reached 2.
//
// The doubled product is taken or not, rather than shifted by a count of 0 or
// 1: its words are fixed shifts, and the choice a mask of the top bit (not a
// branch: that bit is as good as random), in fewer steps than a variable
// shift and the mask of the bit carried across.
constexpr UInt128 NormalisedProduct(u64 a, u64 b, int& exponent) {
    const UInt128 p = MultiplyFull(a, b);
    const u64 top = p.high >> 63;
    exponent += static_cast<int>(top);
    const UInt128 doubled{(p.high << 1) | (p.low >> 63), p.low << 1};
    const u64 keep = u64{0} - top;  // all ones for a product that reached 2
    return {(p.high & keep) | (doubled.high & ~keep), (p.low & keep) | (doubled.low & ~keep)};
}

// `bits.high` the 64 kept bits, `bits.low` the bits below them
// (left-aligned), rounded to nearest with ties to even into `rounded`; the
// carry out of the 64 bits (all ones rounded up, which wraps to zero) is
// returned. No branch: the direction is as good as random.
constexpr u64 RoundedToNearestEven(UInt128 bits, u64& rounded) {
    return AddCarry(bits.high, RoundsUpToEven(bits.low, bits.high) ? 1u : 0u, rounded);
}

// The one rounding of a significand, as above; a carry out of the 64 bits
// gives 2^63 and one more in `exponent`.
constexpr u64 RoundToNearestEven(UInt128 bits, int& exponent) {
    u64 rounded = 0;
    const u64 carry = RoundedToNearestEven(bits, rounded);
    exponent += static_cast<int>(carry);
    return rounded | (carry << 63);
}

}  // namespace zivore::prim
