#include "number/DecimalText.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "number/GeneralFormat.h"
#include "number/PowersOfTen.h"
#include "number/Primitives.h"

namespace zivore {
namespace {

constexpr Extended kTen = powers::kSmall[1];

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

// The 15 significant digits of x, rounded on the 16th (trailing zeros
// included): x = 0.d1d2...d15 * 10^exponent. None for zero, a subnormal or a
// non-finite x, and when no digit is left.
ZIVORE_ALWAYS_INLINE general::Fifteen FifteenDigits(Extended x, int& exponent) {
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return {};

    int n = powers::FloorLog10Of2Power(UnbiasedExponent(x)) + 1;
    // An integer below 10^19: the estimate n is at most one digit short.
    std::uint64_t d;
    if (!ScaledToIntegerFast(x, 18 - n, d)) {
        unsigned flags = 0;
        d = ToUint64(RoundToInteger(ScaleByPowerOfTen(Abs(x), 18 - n, flags), flags));
    }
    exponent = n;
    return general::FifteenOfScaled(d, exponent);
}

}  // namespace

DecimalForm ToDecimalForm(Extended x) {
    DecimalForm form;
    int n = 0;
    const general::Fifteen fifteen = FifteenDigits(x, n);
    if (fifteen.firstEight == 0) return form;
    int count = 0;
    char digits[16];
    general::StoreText(general::DigitCharacters(fifteen, count), digits);
    std::memcpy(form.digits, digits, static_cast<std::size_t>(count));
    form.count = static_cast<std::uint8_t>(count);
    form.exponent = static_cast<std::int16_t>(n);
    form.negative = IsNegative(x);
    return form;
}

std::size_t FormatGeneral(Extended x, char decimalMark, char* out) {
    int n = 0;
    const general::Fifteen fifteen = FifteenDigits(x, n);
    return general::WriteGeneral(fifteen, n, IsNegative(x), decimalMark, out);
}

std::string FormatGeneral(Extended x, char decimalMark) {
    char buffer[kMaxGeneralText];
    return std::string(buffer, FormatGeneral(x, decimalMark, buffer));
}

}  // namespace zivore
