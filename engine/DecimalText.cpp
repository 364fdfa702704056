#include "DecimalText.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "PowersOfTen.h"
#include "Primitives.h"

namespace zivore {
namespace {

constexpr Extended kTen = powers::kSmall[1];
constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000u;
constexpr std::uint64_t kTenTo14 = 100'000'000'000'000u;

// The exponent digits stop once their value reaches this.
constexpr int kExponentCap = 500;
// Scaling down by 10^5120 or more always gives zero.
constexpr int kZeroScale = 5120;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RaiseInvalidNumber(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 40);
    message += '\'';
    message += text;
    message += "' is not a valid floating point value";
    throw EConvertError(std::move(message));
}

// The accumulator of the digits: acc := acc * 10 + d, each step rounded.
// While the value is an integer below 2^64 both steps are exact, so it is kept
// as a plain integer; past that it continues in extended arithmetic.
class DigitAccumulator {
public:
    void Add(unsigned digit, unsigned& flags) {
        if (!wide_) {
            if (small_ <= (UINT64_MAX - digit) / 10) {
                small_ = small_ * 10 + digit;
                return;
            }
            wide_ = true;
            value_ = FromUint64(small_);
        }
        value_ = Multiply(value_, kTen, flags);
        value_ = zivore::Add(value_, FromUint64(digit), flags);
    }

    Extended Value() const { return wide_ ? value_ : FromUint64(small_); }

private:
    bool wide_ = false;
    std::uint64_t small_ = 0;
    Extended value_;
};

// Writes the digits of v (at least `width` of them, zero-padded) and returns the count.
std::size_t WriteDecimal(std::uint64_t v, std::size_t width, char* out) {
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

// Powers of ten up to this one are exact extended values.
constexpr int kExactPowers = 27;

// The integer that RoundToInteger(ScaleByPowerOfTen(|x|, j)) gives, for a
// normal x and 0 <= j <= kExactPowers, where the scaling is one extended
// multiplication by the exact 10^j (none for j = 0, which the multiplication
// by 10^0 = 1 matches). The result lies near 10^18, far from the ends of the
// extended range, so the multiplication is the product rounded once to 64
// bits; the rounding to an integer follows. False when x or j is outside this
// case, or the result is not between 1 and 2^64.
ZIVORE_ALWAYS_INLINE bool ScaledToIntegerFast(Extended x, int j, std::uint64_t& result) {
    if (j < 0 || j > kExactPowers || (x.significand >> 63) == 0) return false;
    const Extended power = powers::kSmall[static_cast<std::size_t>(j)];
    int e = UnbiasedExponent(x) + UnbiasedExponent(power);  // the value is significand * 2^(e - 63)
    const std::uint64_t significand =
        prim::RoundToNearestEven(prim::NormalisedProduct(x.significand, power.significand, e), e);
    const int fractionBits = 63 - e;
    if (fractionBits < 0 || fractionBits > 63) return false;
    // Nothing is shifted out of the 128 bits: the fraction word is exact.
    const prim::UInt128 parts = prim::ShiftRight(prim::UInt128{significand, 0}, fractionBits);
    result = parts.high + (prim::RoundsUpToEven(parts.low, parts.high) ? 1u : 0u);
    return true;
}

}  // namespace

Extended ScaleByPowerOfTen(Extended x, int n, unsigned& flags) {
    if (n == 0) return x;
    const bool up = n > 0;
    long a = n < 0 ? -static_cast<long>(n) : n;
    if (!up && a >= kZeroScale) return Extended{};
    auto step = [&](Extended power) { x = up ? Multiply(x, power, flags) : Divide(x, power, flags); };
    // Scaling up beyond the tables is never asked for; should it be, keep
    // multiplying by the largest entry, which overflows as it must.
    while (a >= kZeroScale) {
        step(powers::kLarge[8]);
        a -= 4608;
    }
    if (a % 32 != 0) step(powers::kSmall[static_cast<std::size_t>(a % 32)]);
    if ((a / 32) % 16 != 0) step(powers::kMedium[static_cast<std::size_t>((a / 32) % 16 - 1)]);
    if (a / 512 != 0) step(powers::kLarge[static_cast<std::size_t>(a / 512 - 1)]);
    return x;
}

Extended ParseNumber(std::string_view text, char decimalMark) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < size && text[i] == ' ') ++i;
    };

    skipBlanks();
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    unsigned flags = 0;
    DigitAccumulator acc;
    const std::size_t mantissaStart = i;
    while (i < size && IsDigit(text[i])) acc.Add(static_cast<unsigned>(text[i++] - '0'), flags);
    std::int64_t fractionDigits = 0;
    if (i < size && text[i] == decimalMark) {
        ++i;
        while (i < size && IsDigit(text[i])) {
            acc.Add(static_cast<unsigned>(text[i++] - '0'), flags);
            ++fractionDigits;
        }
    }
    if (i == mantissaStart) RaiseInvalidNumber(text);

    int exponent = 0;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        while (i < size && IsDigit(text[i]) && exponent < kExponentCap) {
            exponent = exponent * 10 + (text[i++] - '0');
        }
        if (exponentNegative) exponent = -exponent;
    }
    skipBlanks();
    if (i != size) RaiseInvalidNumber(text);

    // The exponent is below 5000 in magnitude; a scale of -5120 or less gives zero.
    std::int64_t scale = exponent - fractionDigits;
    if (scale < -kZeroScale) scale = -kZeroScale;
    Extended value = ScaleByPowerOfTen(acc.Value(), static_cast<int>(scale), flags);
    if (negative) value = Negate(value);
    if ((flags & fpflag::kOverflow) != 0) RaiseInvalidNumber(text);
    return value;
}

namespace {

// The 15 significant digits of x, rounded on the 16th, as one integer of
// exactly 15 digits (trailing zeros included): x = 0.d1d2...d15 * 10^exponent.
// 0 for zero, a subnormal or a non-finite x, and when no digit is left.
ZIVORE_ALWAYS_INLINE std::uint64_t FifteenDigits(Extended x, int& exponent) {
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return 0;

    int n = powers::FloorLog10Of2Power(UnbiasedExponent(x)) + 1;
    // An integer below 10^19: the estimate n is at most one digit short.
    std::uint64_t d;
    if (!ScaledToIntegerFast(x, 18 - n, d)) {
        unsigned flags = 0;
        d = ToUint64(RoundToInteger(ScaleByPowerOfTen(Abs(x), 18 - n, flags), flags));
    }
    // 19 digits, one too many: first d / 10 in extended precision, then
    // rounded to an integer, and then 15 of those 18 digits kept. The quotient
    // is below 2^60, so its 64-bit form keeps at least four fraction bits, and
    // at that resolution no tenth other than 0.5 rounds onto or across one
    // half: the two roundings come to rounding d / 10 to the nearest integer,
    // ties to even. That rounding changes the 15 digits only where it goes up
    // across a multiple of 1000, which is where d + 5000 ends in 9995 or more
    // (d / 10 then ends in 499.5 or more, its integer part is odd, and a tie
    // goes up too): keeping 15 of those 18 digits is keeping 15 of d + 5.
    // Which case it is varies from number to number, so both are worked out.
    int nOfEighteen = n;
    int nOfNineteen = n + 1;
    const std::uint64_t ofEighteen = KeepFifteenDigits(d, 1000, nOfEighteen);
    const std::uint64_t ofNineteen = KeepFifteenDigits(d + 5, 10'000, nOfNineteen);
    const bool nineteen = d >= kTenTo18;
    std::uint64_t kept = nineteen ? ofNineteen : ofEighteen;
    n = nineteen ? nOfNineteen : nOfEighteen;
    // Far outside the range of the numbers in files, the estimate of the
    // exponent can leave a leading zero; keep the digits normalised.
    while (kept != 0 && kept < kTenTo14) {
        kept *= 10;
        --n;
    }
    exponent = n;
    return kept;
}

// Two four-digit numbers, each below 10^4 in one 32-bit lane of x (the first
// in the low lane), as their eight digits: the values 0 to 9 in the bytes of
// a word, the first digit in the lowest byte. The divisions work on all lanes
// at once, by 100 into four 16-bit lanes and by 10 into eight bytes: within a
// lane, x * 10486 >> 20 is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for
// x < 100, and no product reaches the next lane.
constexpr std::uint64_t SplitIntoDigits(std::uint64_t x) {
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
    return tens | ((x - tens * 10) << 8);
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030u;

// The 15 digits of 10^14 <= kept < 10^15 as characters in bytes 0 to 14
// (byte i of the value is bits 8i to 8i + 7), a '0' in byte 15; and in
// `count` how many there are without the trailing zeros. The four groups of
// four digits come from independent divisions of kept, so that they do not
// wait for one another.
ZIVORE_ALWAYS_INLINE prim::UInt128 DigitCharacters(std::uint64_t kept, int& count) {
    const std::uint64_t upTo4 = kept / 100'000'000'000;
    const std::uint64_t upTo8 = kept / 10'000'000;
    const std::uint64_t upTo12 = kept / 1'000;
    const std::uint64_t first = upTo4 | ((upTo8 - upTo4 * 10'000) << 32);
    const std::uint64_t rest = (upTo12 - upTo8 * 10'000) | (((kept - upTo12 * 1'000) * 10) << 32);  // and a 0
    const std::uint64_t firstValues = SplitIntoDigits(first);
    const std::uint64_t restValues = SplitIntoDigits(rest);
    // The last non-zero digit is the highest non-zero byte; the first digit is not zero.
    const int highest = restValues != 0 ? 127 - prim::LeadingZeros(restValues) : 63 - prim::LeadingZeros(firstValues);
    count = highest / 8 + 1;
    return {restValues + kAsciiZeros, firstValues + kAsciiZeros};
}

// The 16 bytes of v in memory order, byte 0 first.
void StoreSixteen(prim::UInt128 v, char* out) {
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

}  // namespace

DecimalForm ToDecimalForm(Extended x) {
    DecimalForm form;
    int n = 0;
    const std::uint64_t kept = FifteenDigits(x, n);
    if (kept == 0) return form;
    int count = 0;
    char digits[16];
    StoreSixteen(DigitCharacters(kept, count), digits);
    std::memcpy(form.digits, digits, static_cast<std::size_t>(count));
    form.count = static_cast<std::uint8_t>(count);
    form.exponent = static_cast<std::int16_t>(n);
    form.negative = IsNegative(x);
    return form;
}

std::size_t FormatGeneral(Extended x, char decimalMark, char* out) {
    int n = 0;
    const std::uint64_t kept = FifteenDigits(x, n);
    if (kept == 0) {
        out[0] = '0';
        return 1;
    }
    int k = 0;
    const prim::UInt128 digits = DigitCharacters(kept, k);
    // The digits are written as 16 bytes at a time, and the later stores
    // overwrite the earlier ones where they overlap; what lies past the
    // text's end is left over and stays within the kMaxGeneralText bytes of out.
    char* p = out;
    *p = '-';  // kept for a negative value, overwritten for a positive one
    p += IsNegative(x) ? 1 : 0;
    if (n > 15 || n < -3) {
        // d.ddd followed by E and the power; no mark after a single digit.
        StoreSixteen(digits, p + 1);
        p[0] = static_cast<char>(digits.low);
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
        // With n = 15 nothing follows the mark; the last store then only
        // repeats the last digit past the text, and stays within out.
        StoreSixteen(digits, p);
        p[n] = decimalMark;
        const int tail = n < 15 ? n : 14;
        StoreSixteen(prim::ShiftRight(digits, 8 * tail), p + tail + 1);
        p += k > n ? k + 1 : n;
    } else {
        // 0.000ddd: "0", the mark and -n zeros before the digits.
        StoreSixteen({kAsciiZeros, kAsciiZeros}, p);
        p[1] = decimalMark;
        StoreSixteen(digits, p + 2 - n);
        p += 2 - n + k;
    }
    return static_cast<std::size_t>(p - out);
}

std::string FormatGeneral(Extended x, char decimalMark) {
    char buffer[kMaxGeneralText];
    return std::string(buffer, FormatGeneral(x, decimalMark, buffer));
}

}  // namespace zivore
