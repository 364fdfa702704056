#include "DecimalText.h"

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

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void WritePair(std::uint32_t v, char* out) {
    const std::size_t at = std::size_t{2} * v;
    out[0] = kDigitPairs[at];
    out[1] = kDigitPairs[at + 1];
}

// The four digits of v < 10000.
void WriteFour(std::uint32_t v, char* out) {
    WritePair(v / 100, out);
    WritePair(v % 100, out + 2);
}

// The 15 digits of v < 10^15, leading zeros included. The halves are
// independent, so the divisions do not form one long chain.
void WriteFifteen(std::uint64_t v, char* out) {
    const auto high = static_cast<std::uint32_t>(v / 100'000'000);  // 7 digits
    const auto low = static_cast<std::uint32_t>(v % 100'000'000);   // 8 digits
    out[0] = static_cast<char>('0' + high / 1'000'000);
    const std::uint32_t highRest = high % 1'000'000;
    WritePair(highRest / 10'000, out + 1);
    WriteFour(highRest % 10'000, out + 3);
    WriteFour(low / 10'000, out + 7);
    WriteFour(low % 10'000, out + 11);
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
bool ScaledToIntegerFast(Extended x, int j, std::uint64_t& result) {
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

// The first 15 significant digits of x, rounded on the 16th: all 15 go into
// digits (trailing zeros included), 0.d1d2... * 10^exponent. Returns the
// count without the trailing zeros; 0 for zero, a subnormal or a non-finite x.
int SignificantDigits(Extended x, char* digits, int& exponent) {
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return 0;

    int n = powers::FloorLog10Of2Power(UnbiasedExponent(x)) + 1;
    // An integer below 10^19: the estimate n is at most one digit short.
    std::uint64_t d;
    if (!ScaledToIntegerFast(x, 18 - n, d)) {
        unsigned flags = 0;
        d = ToUint64(RoundToInteger(ScaleByPowerOfTen(Abs(x), 18 - n, flags), flags));
    }
    if (d >= kTenTo18) {
        // One digit too many: d / 10 in extended precision, then rounded to an
        // integer. The quotient is below 2^60, so its 64-bit form keeps at
        // least four fraction bits, and at that resolution no tenth other than
        // 0.5 rounds onto or across one half: the two roundings come to
        // rounding d / 10 to the nearest integer, ties to even.
        const std::uint64_t quotient = d / 10;
        d = quotient + (prim::RoundsUpToEven(d % 10, 5, (quotient & 1) != 0) ? 1u : 0u);
        ++n;
    }

    std::uint64_t kept = KeepFifteenDigits(d, 1000, n);
    // Far outside the range of the numbers in files, the estimate of the
    // exponent can leave a leading zero; keep the digits normalised.
    while (kept != 0 && kept < kTenTo14) {
        kept *= 10;
        --n;
    }
    if (kept == 0) return 0;

    WriteFifteen(kept, digits);
    int count = 15;
    while (count > 0 && digits[count - 1] == '0') --count;
    exponent = n;
    return count;
}

}  // namespace

DecimalForm ToDecimalForm(Extended x) {
    DecimalForm form;
    char digits[15];
    int n = 0;
    const int count = SignificantDigits(x, digits, n);
    if (count == 0) return form;
    std::memcpy(form.digits, digits, static_cast<std::size_t>(count));
    form.count = static_cast<std::uint8_t>(count);
    form.exponent = static_cast<std::int16_t>(n);
    form.negative = IsNegative(x);
    return form;
}

std::size_t FormatGeneral(Extended x, char decimalMark, char* out) {
    // Room for copies of 16 bytes from any digit position; past the 15th
    // digit the buffer holds zeros, as an integer part longer than the
    // digits needs.
    char digits[32];
    std::memset(digits + 15, '0', sizeof digits - 15);
    int n = 0;
    const int k = SignificantDigits(x, digits, n);
    if (k == 0) {
        out[0] = '0';
        return 1;
    }
    // Every piece is copied as 16 bytes, of which the first ones count; the
    // rest is overwritten by what follows or lies past the text's end, and
    // all of it stays within the kMaxGeneralText bytes of out.
    char* p = out;
    if (IsNegative(x)) *p++ = '-';
    if (n > 15 || n < -3) {
        *p++ = digits[0];
        if (k > 1) {
            *p++ = decimalMark;
            std::memcpy(p, digits + 1, 16);
            p += k - 1;
        }
        *p++ = 'E';
        int power = n - 1;
        if (power < 0) {
            *p++ = '-';
            power = -power;
        }
        p += WriteDecimal(static_cast<std::uint64_t>(power), 1, p);
    } else if (n >= 1) {
        std::memcpy(p, digits, 16);
        p += n;
        if (k > n) {
            *p++ = decimalMark;
            std::memcpy(p, digits + n, 16);
            p += k - n;
        }
    } else {
        *p++ = '0';
        *p++ = decimalMark;
        p[0] = '0';
        p[1] = '0';
        p[2] = '0';
        p += -n;
        std::memcpy(p, digits, 16);
        p += k;
    }
    return static_cast<std::size_t>(p - out);
}

std::string FormatGeneral(Extended x, char decimalMark) {
    char buffer[kMaxGeneralText];
    return std::string(buffer, FormatGeneral(x, decimalMark, buffer));
}

}  // namespace zivore
