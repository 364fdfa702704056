#include "number/NumberScaling.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "number/GeneralFormat.h"
#include "number/PowersOfTen.h"
#include "number/Primitives.h"
#include "number/ScalingPath.h"

namespace zivore {
namespace scaling {
namespace {

constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000u;

u64 LoadFour(const char* p) {
    std::uint32_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 4);
    } else {
        for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(p[i]);
    }
    return w;
}

// The n <= 16 bytes from p, byte i in bits 8i to 8i + 7 and zeros above,
// read without touching memory past them, by loads that may overlap.
UInt128 LoadUpToSixteen(const char* p, std::size_t n) {
    const auto byteAt = [p](std::size_t i) { return u64{static_cast<unsigned char>(p[i])} << (8 * i); };
    if (n >= 8) {
        // For n = 8 the second load repeats the first; nothing of it is kept.
        const u64 high = LoadEight(p + n - 8) >> (8 * (16 - n) % 64);
        return {high & (u64{0} - (n > 8 ? 1u : 0u)), LoadEight(p)};
    }
    if (n >= 4) return {0, LoadFour(p) | (LoadFour(p + n - 4) << (8 * (n - 4)))};
    if (n > 0) return {0, byteAt(0) | byteAt(n / 2) | byteAt(n - 1)};
    return {};
}

// One bit for each byte of w that is not a digit character: bit i for byte i.
// The multiplication gathers the eight top bits into the top byte (every
// partial product lands on a bit of its own, so nothing carries).
constexpr unsigned NonDigitBits(u64 w) {
    const u64 tops = NotDigitTops(w ^ (kEveryByte * '0'));
    return static_cast<unsigned>(((tops >> 7) * 0x0102040810204080u) >> 56);
}

// Digits with at most one decimal mark among them, 1 to 16 characters: their
// integer, and the number of digits after the mark. False for any other text.
bool DigitsFast(const char* p, std::size_t n, std::uint64_t& digits, int& decimals) {
    if (n == 0 || n > kFastLength) return false;
    const UInt128 text = LoadUpToSixteen(p, n);
    // Bytes past the text are zeros, which are no digits either.
    const unsigned inText = (1u << n) - 1;
    const unsigned nonDigits = (NonDigitBits(text.low) | (NonDigitBits(text.high) << 8)) & inText;
    UInt128 values{text.high ^ (kEveryByte * '0'), text.low ^ (kEveryByte * '0')};
    int count = static_cast<int>(n);
    decimals = 0;
    if (nonDigits != 0) {
        // The one byte that is no digit must be the mark.
        const int at = std::countr_zero(nonDigits);
        const u64 markByte = (at < 8 ? text.low >> (8 * at) : text.high >> (8 * (at - 8))) & 0xFF;
        if (nonDigits != 1u << at || markByte != static_cast<unsigned char>(kFileDecimalMark)) return false;
        if (--count == 0) return false;
        decimals = count - at;
        // Close the gap of the mark.
        const UInt128 before = prim::ShiftLeft(UInt128{0, 1}, 8 * at) - UInt128{0, 1};
        const UInt128 shifted = prim::ShiftRight(values, 8);
        values = {(values.high & before.high) | (shifted.high & ~before.high),
                  (values.low & before.low) | (shifted.low & ~before.low)};
    }
    // Leading zeros to 16 digits, the first eight in the low word; the bytes
    // past the digits are shifted out.
    values = prim::ShiftLeft(values, 8 * (16 - count));
    digits = JoinEightDigits(values.low) * 100'000'000 + JoinEightDigits(values.high);
    return true;
}

constexpr std::array<std::uint64_t, 9> kPowersOfTen = {1,       10,        100,        1'000,      10'000,
                                                       100'000, 1'000'000, 10'000'000, 100'000'000};

// DigitsAroundMark for a text of 1 to 7 characters.
bool DigitsAroundMarkShort(const char* p, std::size_t n, std::uint64_t& digits, int& decimals) {
    if (n == 0) return false;
    const u64 first = LoadUpToSixteen(p, n).low;
    const unsigned nonDigits = NonDigitBits(first) & ((1u << n) - 1);
    // The digits moved to the top of the word, zeros below.
    const u64 values = (first ^ (kEveryByte * '0')) << (8 * (8 - n));
    if (nonDigits == 0) {
        digits = JoinEightDigits(values);
        decimals = 0;
        return true;
    }
    const int at = std::countr_zero(nonDigits);
    const int after = static_cast<int>(n) - at - 1;
    // (A mark alone is no number.)
    if (n < 2 || nonDigits != 1u << at ||
        ((first >> (8 * at)) & 0xFF) != static_cast<unsigned char>(kFileDecimalMark)) {
        return false;
    }
    // Each side's digits at the top of its word, as above.
    const int markByte = 8 - static_cast<int>(n) + at;  // of the mark in `values`
    const u64 before = (values << (8 * (7 - markByte))) << 8;
    const u64 decimalsWord = values & ((~u64{0} << (8 * markByte)) << 8);
    digits = JoinEightDigits(before) * kPowersOfTen[static_cast<std::size_t>(after)] + JoinEightDigits(decimalsWord);
    decimals = after;
    return true;
}

}  // namespace

// HeldFast for the texts that neither UsualDigits nor DigitsAroundMarkLong take: those of
// fewer than eight characters after the sign, and the other plain ones of
// up to sixteen. Called, so that the usual path stays small where it is inlined.
ZIVORE_NOINLINE Held HeldOfOtherDigits(std::uint32_t sign, const char* body, std::size_t bodyLength) {
    std::uint64_t digits = 0;
    int decimals = 0;
    if (!(bodyLength < 8 && DigitsAroundMarkShort(body, bodyLength, digits, decimals)) &&
        !DigitsFast(body, bodyLength, digits, decimals)) {
        return kNotPlain;
    }
    return HeldOfDigits(sign, digits, decimals);
}

namespace {

// Stages 3 and 4 of ScaleNumber on two Real6 values:
// ToReal6(FromReal6(a) * FromReal6(b)), the product rounded to 64 bits (to
// nearest, ties to even), then to 40 (ties away from zero). Both significands
// have 40 bits, so their product is exact in 80, and its exponent lies far
// inside the extended range: the extended multiplication can neither
// overflow nor underflow, and rounds these 80 bits once.
ZIVORE_RARE Held Real6ProductInSteps(Held a, Held b) {
    int e = a.exponent + b.exponent;
    const UInt128 product = prim::NormalisedProduct(a.significand, b.significand, e);
    const std::uint64_t significand = prim::RoundToNearestEven(product, e);
    return Rounded(a.sign ^ b.sign, e, significand);
}

// Real6ProductInSteps, where the rounding to 64 bits is left out whenever it
// cannot change the rounding to 40: adding one to the 64 bits changes that
// only where they end in 0x7FFFFF (a carry into the first bit cut off), and
// those few products take the steps. Inlined into the scaling of a number,
// whose call it would otherwise add.
ZIVORE_ALWAYS_INLINE Held Real6Product(Held a, Held b) {
    if (a.significand == 0 || b.significand == 0) return {};  // a zero factor: +0, six zero bytes
    int e = a.exponent + b.exponent;
    // The 64 leading bits of the product (its low word is not needed here).
    const std::uint64_t leading = prim::NormalisedProduct(a.significand, b.significand, e).high;
    constexpr std::uint64_t kCut = (std::uint64_t{1} << real6::kSignificandShift) - 1;
    if ((leading & kCut) == kCut >> 1) [[unlikely]] {
        return Real6ProductInSteps(a, b);
    }
    return Rounded(a.sign ^ b.sign, e, leading);
}

}  // namespace

// The general paths of both ends, and the overflow of the product, after
// which Scratch holds the number itself.
ZIVORE_RARE Held HeldOfText(std::string_view text) {
    return HeldOfBits(real6::BitsOf(ToReal6(ParseNumber(text, kFileDecimalMark))));
}

ZIVORE_RARE std::size_t FormatHeldInGeneral(Held value, char* out) {
    return FormatGeneral(real6::ValueOf(BitsOfHeld(value)), kFileDecimalMark, out);
}

namespace {

[[noreturn]] ZIVORE_RARE void RaiseProductOverflow(Held number, Real6& scratch) {
    scratch = real6::FromBits(BitsOfHeld(number));
    throw EOverflow();
}

ZIVORE_ALWAYS_INLINE std::size_t FormatReal6(Held value, char* out) {
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(value.exponent - kPrintMinExponent));
    if (index < kPrintExponents) return FormatInPrintRange(value, index, out);
    return FormatHeldInGeneral(value, out);
}

}  // namespace

// Stages 3 to 5 of ScaleNumber, from the number held as a Real6, every
// case handled.
ZIVORE_RARE std::size_t ScaleHeldInSteps(Held held, const Held& factor, Real6& scratch, char* out) {
    const Held product = Real6Product(held, factor);
    if (Overflowed(product)) [[unlikely]] {
        RaiseProductOverflow(held, scratch);
    }
    scratch = real6::FromBits(BitsOfHeld(product));
    if (product.significand == 0) {
        out[0] = '0';
        return 1;
    }
    return FormatReal6(product, out);
}

}  // namespace scaling

using scaling::BitsOfHeld;
using scaling::FormatReal6;
using scaling::Held;
using scaling::HeldFast;
using scaling::HeldOfBits;
using scaling::HeldOfText;
using scaling::IsPlain;
using scaling::kTenTo18;
using scaling::Overflowed;
using scaling::Real6Product;
using scaling::ScaleHeld;
using scaling::ScaleText;

Real6 FactorFromValue(std::string_view text, char decimalMark) { return ToReal6(ParseNumber(text, decimalMark)); }

Real6 FactorFromReciprocal(std::string_view text, char decimalMark) {
    const Extended value = ParseNumber(text, decimalMark);
    if (IsZero(value)) return Real6{};
    unsigned flags = 0;
    const Extended reciprocal = Divide(powers::kSmall[0], value, flags);
    RaiseArithmeticErrors(flags);
    return ToReal6(reciprocal);
}

ScaleFactor::ScaleFactor(Real6 factor) : value(factor) {
    const Held held = HeldOfBits(real6::BitsOf(factor));
    significand = held.significand;
    exponent = held.exponent;
    sign = held.sign;
}

std::size_t ScaleNumber(std::string_view numberText, const ScaleFactor& factor, Real6& scratch, char* out) {
    return ScaleText(numberText, Held{factor.significand, factor.exponent, factor.sign}, scratch, out);
}

std::size_t ScaleNumber(const NumberReader& number, const ScaleFactor& factor, Real6& scratch, char* out) {
    return ScaleHeld(HeldOfBits(real6::BitsOf(ToReal6(number.Value()))),
                     Held{factor.significand, factor.exponent, factor.sign}, scratch, out);
}

std::size_t ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch, char* out) {
    return ScaleText(numberText, HeldOfBits(real6::BitsOf(factor)), scratch, out);
}

std::size_t ScaleNumber(const NumberReader& number, Real6 factor, Real6& scratch, char* out) {
    return ScaleHeld(HeldOfBits(real6::BitsOf(ToReal6(number.Value()))), HeldOfBits(real6::BitsOf(factor)), scratch,
                     out);
}

std::string ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch) {
    char buffer[kMaxGeneralText];
    return std::string(buffer, ScaleNumber(numberText, factor, scratch, buffer));
}

Real6 ReadNumber(std::string_view numberText) {
    Held held = HeldFast(numberText);
    if (!IsPlain(held)) held = HeldOfText(numberText);
    return real6::FromBits(BitsOfHeld(held));
}

Real6 ScaleValue(Real6 value, Real6 factor) {
    const Held product = Real6Product(HeldOfBits(real6::BitsOf(value)), HeldOfBits(real6::BitsOf(factor)));
    if (Overflowed(product)) throw EOverflow();
    return real6::FromBits(BitsOfHeld(product));
}

std::size_t FormatValue(Real6 value, char* out) {
    const Held held = HeldOfBits(real6::BitsOf(value));
    if (held.significand == 0) {
        out[0] = '0';
        return 1;
    }
    return FormatReal6(held, out);
}

std::string FormatFactor(Extended x) {
    const bool negative = IsNegative(x) && !IsZero(x);
    unsigned flags = 0;

    // Bring the value to [1, 16) by powers of ten estimated from its binary exponent.
    Extended a = Abs(x);
    int power = 0;
    while (!IsZero(a)) {
        const int k = powers::FloorLog10Of2Power(UnbiasedExponent(a));
        if (k == 0) break;
        power += k;
        a = ScaleByPowerOfTen(a, -k, flags);
    }
    const std::uint64_t y = ToUint64(RoundToInteger(Multiply(a, powers::kSmall[17], flags), flags));

    // 18 digits, or 19 when y reached 10^18; keep 15, rounded on the 16th.
    const bool nineteen = y >= kTenTo18;
    if (nineteen) ++power;
    std::uint64_t kept = KeepFifteenDigits(y, nineteen ? 10'000 : 1'000, power);

    std::string text(23, '0');
    text[0] = negative ? '-' : ' ';
    for (int i = 15; i >= 1; --i) {
        text[static_cast<std::size_t>(i == 1 ? 1 : i + 1)] = static_cast<char>('0' + kept % 10);
        kept /= 10;
    }
    text[2] = '.';
    text[17] = 'E';
    text[18] = power >= 0 ? '+' : '-';
    int magnitude = power >= 0 ? power : -power;
    for (std::size_t i = 22; i >= 19; --i) {
        text[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    return text;
}

}  // namespace zivore
