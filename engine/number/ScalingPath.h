#pragma once
// The usual path of the scaling of one vertex number, inline, so that the
// number step of a run (run/NumberSteps.h) takes it without a call: the
// reading of the usual number texts, the product rounded to six bytes, and
// its printing. Every other case leaves it by a call to one of the steps
// declared here (NumberScaling.cpp), each of which takes the number over from
// its start or from the values held so far, and each is made to look cold,
// so that the compiler prepares its arguments only on its own side.
//
// Internal to the engine: not part of its interface. ScaleNumber
// (NumberScaling.h) is this path too.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "number/GeneralFormat.h"
#include "number/PowersOfTen.h"
#include "number/Primitives.h"
#include "number/Real6.h"

namespace zivore::scaling {

// Numbers in OBJ files always use the full stop, whatever the locale.
inline constexpr char kFileDecimalMark = '.';

using prim::u64;
using prim::UInt128;

// The fast path of the first two stages covers number texts of up to this many
// characters after the sign: at most 16 digits, an exact 64-bit integer, and
// at most 15 decimals, whose power of ten is an exact extended value (those up
// to 10^27 are).
inline constexpr std::size_t kFastLength = 16;

// Powers of ten up to this one are exact extended values.
inline constexpr int kExactPowers = 27;

// The division by 10^k, k = 0 to kFastLength, in one place: the significand
// s of 10^k, its exponent, and floor(2^127 / s) (unused for k = 0, whose
// significand 2^63 gives 2^64).
struct PowerDivision {
    std::uint64_t significand = 0;
    std::uint64_t reciprocal = 0;
    int exponent = 0;
};

constexpr std::array<PowerDivision, kFastLength + 1> MakePowerDivisions() {
    std::array<PowerDivision, kFastLength + 1> table{};
    for (std::size_t k = 1; k < table.size(); ++k) {
        u64 remainder = 0;
        const Extended power = powers::kSmall[k];
        table[k] = {power.significand,
                    prim::portable::DivideWide(UInt128{u64{1} << 63, 0}, power.significand, remainder),
                    UnbiasedExponent(power)};
    }
    return table;
}
inline constexpr std::array<PowerDivision, kFastLength + 1> kPowerDivisions = MakePowerDivisions();

// Eight bytes from p, the first in the lowest byte of the word.
ZIVORE_ALWAYS_INLINE u64 LoadEight(const char* p) {
    u64 w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(p[i]);
    }
    return w;
}

inline constexpr u64 kEveryByte = 0x0101010101010101u;

// The top bit of each byte of t, a word of digit values (characters
// exclusive-or '0'), that is not 0 to 9: adding 0x76 brings 10 and more to
// 0x80 and above, without a carry out of the byte.
ZIVORE_ALWAYS_INLINE constexpr u64 NotDigitTops(u64 t) {
    return (((t & (kEveryByte * 0x7F)) + kEveryByte * 0x76) | t) & (kEveryByte * 0x80);
}

// The integer of eight digit values (0 to 9), the first in the lowest byte:
// neighbouring digits combined into the pairs p0 to p3 (in bytes 0, 2, 4, 6),
// then the four pairs at once, p0 * 10^6 + p1 * 10^4 + p2 * 100 + p3, in the
// upper half of two products: p0 and p2 times 100 + 10^6 * 2^32, p1 and p3
// times 1 + 10^4 * 2^32. The parts that would reach past bit 63 are those not
// wanted, and the lower halves (p0 * 100 + p1) carry nothing upwards.
ZIVORE_ALWAYS_INLINE constexpr u64 JoinEightDigits(u64 v) {
    v = v * 10 + (v >> 8);
    constexpr u64 kPairs = 0x000000FF000000FFu;  // p0 and p2, or (shifted) p1 and p3
    return ((v & kPairs) * (100 + (u64{1'000'000} << 32)) + ((v >> 16) & kPairs) * (1 + (u64{10'000} << 32))) >> 32;
}

// The bytes of a word from the (8 - k)-th on, k = 0 to 8: the last k
// characters of the text that ends in its top byte.
constexpr std::array<std::uint64_t, 9> MakeLastBytes() {
    std::array<std::uint64_t, 9> masks{};
    for (std::size_t k = 1; k < masks.size(); ++k) masks[k] = ~u64{0} << (8 * (8 - k));
    return masks;
}
inline constexpr std::array<std::uint64_t, 9> kLastBytes = MakeLastBytes();

// The decimals the one-word reader gives its digits with: nine, as 10^9's
// significand (0.93 times 2^64) lies above nearly every significand of the
// digits' integer, so that the quotient's one choice between two shifts
// nearly always goes the same way.
inline constexpr int kScaledDecimals = 9;
inline constexpr std::uint64_t kScaledPower = 1'000'000'000;

// DigitsFast for the other texts of 8 to 16 characters with their mark among the
// first eight and at most eight digits after it, so that each side of the
// mark is one word of digits; or eight digits without a mark. The digits'
// integer comes as if there were always kScaledDecimals decimals (times
// 10^(9 - k) for k decimals): the same quotient by the power of ten, so the
// same rounded value, with one divisor for all. False, with nothing done, for
// any other text, which the other readers then take.
//
// The first character of the first eight that is no digit is taken as the
// mark. The shifts that follow wait only for that one test; whether it is
// the mark and the only such character, which decides whether the result
// stands, is tested beside them.
ZIVORE_ALWAYS_INLINE bool DigitsAroundMarkLong(const char* p, std::size_t n, std::uint64_t& digits) {
    const u64 first = LoadEight(p);
    const u64 last = LoadEight(p + n - 8);  // the last character in the top byte
    const u64 values = first ^ (kEveryByte * '0');
    const u64 lastValues = last ^ (kEveryByte * '0');
    const u64 notDigits = NotDigitTops(values);
    // The top bit of the mark's byte, 8 * at + 7; bit 63 where every byte is a digit.
    const int markTop = std::countr_zero(notDigits | (u64{1} << 63));
    const int at = markTop >> 3;
    const int after = static_cast<int>(n) - at - 1;
    constexpr u64 kMarkValue = static_cast<unsigned char>(kFileDecimalMark) ^ '0';
    // Every character a digit but the mark, that one character: in the first
    // eight, and in those of `last` from the ninth character on (the bytes
    // below are the first eight again).
    if ((notDigits & (notDigits - 1)) != 0 || ((values >> (markTop - 7)) & 0xFF) != kMarkValue ||
        NotDigitTops(lastValues & kLastBytes[n - 8]) != 0 || after > 8) [[unlikely]] {
        // Eight digits and no mark.
        if (n != 8 || notDigits != 0) return false;
        digits = JoinEightDigits(values) * kScaledPower;
        return true;
    }
    // Each side's digits moved to the top of its word, zeros below, the
    // leading zeros of its value; a side without digits gives zero (in two
    // shifts: one of 64 would be undefined). 63 - markTop = 8 * (7 - at).
    const u64 before = (values << (63 - markTop)) << 8;
    const int halfCut = 4 * (8 - after);
    const u64 decimalsWord = (lastValues >> halfCut) >> halfCut;  // the decimals from the lowest byte on
    digits = JoinEightDigits(before) * kScaledPower + JoinEightDigits(decimalsWord) * 10;
    return true;
}

// The decimals of the usual vertex number: a sign, one to eight digits, the
// mark and six decimals.
inline constexpr int kUsualDecimals = 6;

// The digits' integer of a text of 8 to 15 characters that is one to eight
// digits, the mark and kUsualDecimals digits; false, with nothing done, for
// any other text.
//
// The last eight characters are the last digit d before the mark, the mark
// and the six decimals. Their values are taken exclusive-or '0', and the
// mark's byte also exclusive-or the mark's value, which makes it 0 for the
// mark. One test as in NotDigitTops tells whether the other bytes are 0 to 9
// and that byte exactly 0: there 0x7F is added instead of 0x76, which brings
// every value but 0 to 0x80 and above (0x7F + 0x7F still carries nothing out
// of the byte). The eight bytes, read as eight digits, are then d times 10^7
// plus the decimals D. The digits f before d (up to seven, the rest of the
// first eight characters) are moved to the top of their word, the bytes from
// d on shifted out, and read as eight digits too. The text's integer is
// (10 f + d) * 10^6 + D = f * 10^7 + (d * 10^7 + D) - 9 d * 10^6.
ZIVORE_ALWAYS_INLINE bool UsualDigits(const char* p, std::size_t n, std::uint64_t& digits) {
    constexpr u64 kMarkValue = static_cast<unsigned char>(kFileDecimalMark) ^ '0';
    constexpr u64 kHighLow = kEveryByte * 0x7F;
    constexpr u64 kTops = kEveryByte * 0x80;
    constexpr u64 kAddends = kEveryByte * 0x76 + (u64{0x7F - 0x76} << 8);
    const std::size_t front = n - 8;  // the characters before d, 0 to 7
    const u64 lastValues = LoadEight(p + front) ^ (kEveryByte * '0') ^ (kMarkValue << 8);
    // (In two shifts: for no digits before d, one of 64 would be undefined.)
    const u64 frontValues = ((LoadEight(p) ^ (kEveryByte * '0')) << (8 * (7 - front))) << 8;
    const u64 lastNotUsual = (((lastValues & kHighLow) + kAddends) | lastValues) & kTops;
    if ((lastNotUsual | NotDigitTops(frontValues)) != 0) return false;
    digits = JoinEightDigits(frontValues) * 10'000'000 + JoinEightDigits(lastValues) - (lastValues & 0xFF) * 9'000'000;
    return true;
}

// A Real6 as the steps of ScaleNumber pass it on: the fields that the next
// step computes with, so that it need not unpack them from the six bytes
// (which costs it the time of packing them first). An exponent above the
// range marks a product that overflowed.
struct Held {
    // The 40 bits, the leading bit included, at the top of the word (as an
    // extended value holds them); 0 for zero.
    std::uint64_t significand = 0;
    int exponent = 0;  // unbiased
    // The sign as the upper half of the six bytes' bits holds it: kSignBit
    // for a negative value, else 0; so that a product's sign is one
    // exclusive-or, and the bits of a Real6 one more. (In 32 bits, so that a
    // Held passes in two registers.)
    std::uint32_t sign = 0;
};

inline constexpr std::uint32_t kSignBit = std::uint32_t{1} << (real6::kSignShift - 32);

// The bits of a Real6 that is not zero. The significand moved down by 16
// brings its fraction to bits 8 to 46, where the six bytes' bits hold it,
// the zeros below its 40 bits to the exponent's byte, and its leading bit
// to the sign's place, where the exclusive-or with kSignBit clears it and
// the one with the sign sets the sign.
ZIVORE_ALWAYS_INLINE std::uint64_t BitsOfNonZero(Held held) {
    static_assert(63 - (real6::kSignificandShift - real6::kFractionShift) == real6::kSignShift &&
                  real6::kSignificandShift >= real6::kFractionShift + 8);
    return ((held.significand >> (real6::kSignificandShift - real6::kFractionShift)) ^
            (std::uint64_t{kSignBit ^ held.sign} << 32)) |
           static_cast<std::uint64_t>(held.exponent + real6::kBias);
}

inline std::uint64_t BitsOfHeld(Held held) { return held.significand == 0 ? 0 : BitsOfNonZero(held); }

inline Held HeldOfBits(std::uint64_t bits) {
    if (real6::BiasedExponentOf(bits) == 0) return {};
    return {real6::SignificandOf(bits) << real6::kSignificandShift, real6::BiasedExponentOf(bits) - real6::kBias,
            static_cast<std::uint32_t>(bits >> 32) & kSignBit};
}

inline bool Overflowed(Held held) { return held.exponent + real6::kBias > real6::kMaxBiasedExponent; }

// What the quick readers of a number text give for a text they do not
// take: no Held of a Real6 has bits below its 40 set.
inline constexpr Held kNotPlain{~std::uint64_t{0}, 0, 0};

ZIVORE_ALWAYS_INLINE bool IsPlain(Held held) { return held.significand != kNotPlain.significand; }

// real6::RoundedBits(sign != 0, e, significand) as fields: the same rounding
// to 40 bits (ties away from zero), zero below the range; an overflow is
// left for Overflowed to tell.
ZIVORE_ALWAYS_INLINE Held Rounded(std::uint32_t sign, int e, std::uint64_t significand) {
    // Adding one half of the last kept bit and cutting the rest off is
    // adding the first bit cut off; a carry out of the word (only from 41
    // leading ones) gives 2^63.
    constexpr std::uint64_t kCut = (std::uint64_t{1} << real6::kSignificandShift) - 1;
    std::uint64_t sum = 0;
    if (prim::AddCarry(significand, std::uint64_t{1} << (real6::kSignificandShift - 1), sum) != 0) [[unlikely]] {
        ++e;
        sum = prim::kHalfWord;
    }
    return {e + real6::kBias <= 0 ? 0 : sum & ~kCut, e, sign};
}

// Stages 1 and 2 of ScaleNumber for the digits' integer N of a number text
// with k decimals. ParseNumber gives the text as N divided by 10^k, one
// extended division, rounded to 64 bits; ToReal6 of that quotient q depends
// only on q's bits from 23 up (the 40 it keeps and the first it cuts off).
// The quotient is estimated with a reciprocal instead: the estimate lies at
// most 3 below the rounded quotient and never above it, so whenever the
// estimate and the estimate + 3 agree from bit 23 up, the estimate gives the
// same Real6. When a multiple of 2^23 lies between them, one exact
// comparison tells on which side of it the rounded quotient falls.
//
// Why 3: for a and b the significands of N and 10^k (k >= 1, so b > 2^63),
// the reciprocal floor(2^127 / b) is 2^127 / b - e with 0 <= e < 1. The
// quotient's significand Q is a * 2^63 / b for a >= b, and the estimate
// floor(a * reciprocal / 2^64) = floor(Q - a * e / 2^64) lies 0 or 1 below
// floor(Q); for a < b, Q is a * 2^64 / b and floor(Q - 2 * a * e / 2^64) lies
// up to 2 below it. Rounding Q to nearest gives at most floor(Q) + 1: 3
// above the estimate at most, and never below it. A distance of 3 occurs
// (with 12 decimals, whose e is 0.97, and a just below b;
// ScaleNumberReferenceTest holds such texts), so a smaller window misses a
// multiple of 2^23 that the rounded quotient reaches; at an odd one, a
// rounding point of the Real6, that changes the Real6. A larger window, or
// multiples of a smaller power of two, give the same values with more exact
// comparisons; a larger power of two misses the odd multiples of 2^23.
ZIVORE_ALWAYS_INLINE Held HeldOfDigits(std::uint32_t sign, std::uint64_t digits, int decimals) {
    if (digits == 0) return Held{};

    const int shift = prim::LeadingZeros(digits);
    const std::uint64_t a = digits << shift;
    int exponent = 63 - shift;  // of the digits' integer, unbiased
    std::uint64_t significand = a;
    if (decimals != 0) {
        const PowerDivision& power = kPowerDivisions[static_cast<std::size_t>(decimals)];
        const std::uint64_t b = power.significand;
        const UInt128 product = prim::MultiplyFull(a, power.reciprocal);
        // a / b as a significand in [2^63, 2^64): a * 2^63 / b, or a * 2^64 / b
        // when a < b (nearly always for the usual six or nine decimals, whose
        // powers' significands, 0.95 and 0.93 times 2^64, lie above most).
        const bool below = a < b;
        const std::uint64_t estimate = below ? (product.high << 1) | (product.low >> 63) : product.high;
        exponent -= power.exponent + (below ? 1 : 0);
        // (The window's end must not wrap round; these few take the general path.)
        if (estimate > UINT64_MAX - 3) return kNotPlain;
        significand = estimate;
        static_assert(real6::kSignificandShift - 1 == 23, "the lowest bit that the rounding to a Real6 reads");
        const std::uint64_t boundary = ((estimate + 3) >> 23) << 23;
        if (boundary > estimate) {
            // A multiple of 2^23 lies in the window; an exact quotient such as
            // 12345 / 10 sits right on it. The rounded quotient reaches it when
            // a / b >= boundary - 1/2 (a tie goes to the even boundary).
            const UInt128 numerator = below ? UInt128{a, 0} : UInt128{a >> 1, a << 63};
            significand = numerator + UInt128{0, b / 2} >= prim::MultiplyFull(boundary, b) ? boundary : boundary - 1;
        }
    }
    return Rounded(sign, exponent, significand);
}

// HeldFast for the texts that neither UsualDigits nor DigitsAroundMarkLong take: those of
// fewer than eight characters after the sign, and the other plain ones of
// up to sixteen. Called, so that the usual path stays small where it is inlined.
ZIVORE_NOINLINE Held HeldOfOtherDigits(std::uint32_t sign, const char* body, std::size_t bodyLength);

// Stages 1 and 2 of ScaleNumber, ToReal6(ParseNumber(text)), for the usual
// vertex number: a sign, digits and decimals, nothing else. kNotPlain for
// any other text, which takes the general path.
ZIVORE_ALWAYS_INLINE Held HeldFast(std::string_view text) {
    if (text.empty()) return kNotPlain;
    const char first = text[0];
    // kSignBit for '-', else 0, in arithmetic: first ^ '-' is 0 only for
    // '-', and 0 - 1 alone sets bits 16 and up. (Not a comparison, which the
    // compiler makes a branch on the sign, mispredicted for half the numbers.)
    const std::uint32_t sign =
        ((static_cast<std::uint32_t>(static_cast<unsigned char>(first) ^ '-') - 1) >> 16) & kSignBit;
    const std::size_t signLength = (first == '-' || first == '+') ? 1 : 0;
    std::uint64_t digits = 0;
    const char* const body = text.data() + signLength;
    const std::size_t bodyLength = text.size() - signLength;
    if (bodyLength - 8 <= 7 && UsualDigits(body, bodyLength, digits)) [[likely]] {
        return HeldOfDigits(sign, digits, kUsualDecimals);
    }
    if (bodyLength >= 8 && bodyLength <= kFastLength && DigitsAroundMarkLong(body, bodyLength, digits)) {
        return HeldOfDigits(sign, digits, kScaledDecimals);
    }
    return HeldOfOtherDigits(sign, body, bodyLength);
}

// The general paths of both ends, and the overflow of the product, after
// which Scratch holds the number itself.
ZIVORE_RARE Held HeldOfText(std::string_view text);
ZIVORE_RARE std::size_t FormatHeldInGeneral(Held value, char* out);

// For the binary exponents E of the values that FormatReal6 prints itself:
// n, the estimate of the decimal exponent of a value m * 2^(E - 63), and the
// exact extended 10^(18 - n), its exponent added to E. Looked up by E, so
// that the power is at hand as soon as the product's exponent is, without
// the steps from E to n and on to the power; each in a table of its own, so
// that E is its index as it stands, without a multiplication.
inline constexpr int kPrintMinExponent = -33;
inline constexpr int kPrintMaxExponent = 59;
inline constexpr std::size_t kPrintExponents = kPrintMaxExponent - kPrintMinExponent + 1;

struct PrintPowers {
    std::array<std::uint64_t, kPrintExponents> significands{};
    std::array<int, kPrintExponents> exponentSums{};  // E plus the power's exponent
    std::array<int, kPrintExponents> ns{};
};

// n runs from -9 to 18 (so that 10^(18 - n) is exact) for these E.
constexpr PrintPowers MakePrintPowers() {
    PrintPowers table;
    for (int e = kPrintMinExponent; e <= kPrintMaxExponent; ++e) {
        const int n = powers::FloorLog10Of2Power(e) + 1;
        const Extended power = powers::kSmall[static_cast<std::size_t>(18 - n)];
        const auto i = static_cast<std::size_t>(e - kPrintMinExponent);
        table.significands[i] = power.significand;
        table.exponentSums[i] = e + UnbiasedExponent(power);
        table.ns[i] = n;
    }
    return table;
}
inline constexpr PrintPowers kPrintPowers = MakePrintPowers();
static_assert(powers::FloorLog10Of2Power(kPrintMinExponent) + 1 == -9 &&
              powers::FloorLog10Of2Power(kPrintMinExponent - 1) + 1 < -9 &&
              powers::FloorLog10Of2Power(kPrintMaxExponent) + 1 == 18 &&
              powers::FloorLog10Of2Power(kPrintMaxExponent + 1) + 1 > 18 && 18 + 9 <= kExactPowers);

// FormatGeneral(real6::ValueOf(value.bits)) for a Real6 that is not zero, in
// the same steps from its significand m and its exponent E (the value
// m * 2^(E - 63)): the estimate n of the decimal exponent, the value times the
// exact extended 10^(18 - n) rounded once to 64 bits, and that rounded to an
// integer, ties to even, from which the 15 digits are kept. That integer lies
// near 10^18 (the estimate is at most one digit off), so the 64-bit product
// keeps a few fraction bits; where it keeps none, and for values far from
// those in files, FormatGeneral takes over.
//
// FormatInPrintRange is FormatReal6 for a value whose exponent E is known to
// lie in the tables, index its place there (E - kPrintMinExponent).
ZIVORE_ALWAYS_INLINE std::size_t FormatInPrintRange(Held value, std::size_t index, char* out) {
    {
        int e = kPrintPowers.exponentSums[index];
        const UInt128 product = prim::NormalisedProduct(value.significand, kPrintPowers.significands[index], e);
        // Rounded to 64 bits, ties to even. A carry out of them (from 64
        // ones) is left to FormatGeneral, so that the exponent, and the
        // shifts by it below, need not wait for the rounding.
        std::uint64_t significand = 0;
        const bool carry = prim::RoundedToNearestEven(product, significand) != 0;
        const int fractionBits = 63 - e;
        if (!carry && fractionBits >= 1 && fractionBits <= 63) [[likely]] {
            const std::uint64_t integer = significand >> fractionBits;
            const std::uint64_t fraction = significand << (64 - fractionBits);
            const std::uint64_t d = integer + (prim::RoundsUpToEven(fraction, integer) ? 1u : 0u);
            int n = kPrintPowers.ns[index];
            const general::Fifteen fifteen = general::FifteenOfScaled(d, n);
            return general::WriteGeneral(fifteen, n, value.sign != 0, kFileDecimalMark, out);
        }
    }
    return FormatHeldInGeneral(value, out);
}

// Stages 3 to 5 of ScaleNumber, from the number held as a Real6, every
// case handled.
ZIVORE_RARE std::size_t ScaleHeldInSteps(Held held, const Held& factor, Real6& scratch, char* out);

// ScaleHeldInSteps, with one test that sends it every product it does not
// take itself. Real6Product of two values that are not zero rounds the
// leading 64 bits of the product as they are, unless they end in 0x7FFFFF,
// and the rounding carries out of the word only from 41 leading ones; an
// exponent E of the rounded product inside the print tables, -33 to 59,
// lies far inside the Real6 range (-129 < E < 127), so that the product
// neither overflows nor is zero, and FormatReal6 takes it from the tables.
ZIVORE_ALWAYS_INLINE std::size_t ScaleHeld(Held held, const Held& factor, Real6& scratch, char* out) {
    if (held.significand == 0 || factor.significand == 0) {
        scratch = Real6{};  // a zero factor: +0, six zero bytes
        out[0] = '0';
        return 1;
    }
    int e = held.exponent + factor.exponent;
    const std::uint64_t leading = prim::NormalisedProduct(held.significand, factor.significand, e).high;
    constexpr std::uint64_t kCut = (std::uint64_t{1} << real6::kSignificandShift) - 1;
    const std::uint64_t rounded = leading + (std::uint64_t{1} << (real6::kSignificandShift - 1));
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(e - kPrintMinExponent));
    static_assert(kPrintMinExponent + real6::kBias > 0 &&
                  kPrintMaxExponent + real6::kBias <= real6::kMaxBiasedExponent);
    if ((leading & kCut) == kCut >> 1 || rounded < leading || index >= kPrintExponents) [[unlikely]] {
        return ScaleHeldInSteps(held, factor, scratch, out);
    }
    const Held product{rounded & ~kCut, e, held.sign ^ factor.sign};
    scratch = real6::FromBits(BitsOfNonZero(product));
    return FormatInPrintRange(product, index, out);
}

// ScaleNumber of a text by a factor held.
ZIVORE_ALWAYS_INLINE std::size_t ScaleText(std::string_view text, const Held& factor, Real6& scratch, char* out) {
    Held held = HeldFast(text);
    if (!IsPlain(held)) [[unlikely]] {
        held = HeldOfText(text);
    }
    return ScaleHeld(held, factor, scratch, out);
}

}  // namespace zivore::scaling
