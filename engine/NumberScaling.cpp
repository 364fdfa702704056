#include "NumberScaling.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Errors.h"
#include "PlatformLocale.h"
#include "PowersOfTen.h"

namespace zivore {
namespace {

// Numbers in OBJ files always use the full stop, whatever the locale.
constexpr char kFileDecimalMark = '.';
constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000u;
constexpr std::uint64_t kTenTo15 = 1'000'000'000'000'000u;
constexpr std::uint64_t kTenTo14 = 100'000'000'000'000u;

__extension__ typedef unsigned __int128 u128;

// The fast path of the first two stages covers number texts of up to this many
// digits, decimals included: the digits are an exact 64-bit integer, and the
// power of ten is an exact extended value (those up to 10^27 are).
constexpr int kFastDigits = 19;

// floor(2^127 / s) for the significand s of 10^k, k = 0 to kFastDigits
// (unused for k = 0, whose significand 2^63 gives 2^64).
constexpr std::array<std::uint64_t, kFastDigits + 1> MakeReciprocals() {
    std::array<std::uint64_t, kFastDigits + 1> r{};
    for (std::size_t k = 1; k < r.size(); ++k) {
        r[k] = static_cast<std::uint64_t>((static_cast<u128>(1) << 127) / powers::kSmall[k].significand);
    }
    return r;
}
constexpr std::array<std::uint64_t, kFastDigits + 1> kReciprocals = MakeReciprocals();

// Stages 1 and 2 of ScaleNumber, ToReal6(ParseNumber(text)), for the usual
// vertex number: a sign, digits and decimals, nothing else. False (and
// nothing done) for any other text, which takes the general path.
//
// ParseNumber gives such a text as the digits' integer N, divided by 10^k for
// k decimals: one extended division, rounded to 64 bits. ToReal6 of the
// quotient q depends only on q's bits from 23 up. The quotient is estimated
// with a reciprocal instead: the estimate lies at most 3 below the rounded
// quotient and never above it, so whenever the estimate and the estimate + 3
// agree from bit 23 up, the estimate gives the same Real6. When a multiple of
// 2^23 lies between them, one exact comparison tells on which side of it the
// rounded quotient falls.
bool HeldFast(std::string_view text, std::uint64_t& held) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // Up to 19 digits in all: their integer is exact in 64 bits.
    const char* const digitsStart = p;
    std::uint64_t digits = 0;
    while (p != end && static_cast<unsigned>(*p - '0') < 10) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
    auto count = p - digitsStart;
    int decimals = 0;
    if (p != end && *p == kFileDecimalMark) {
        const char* const decimalsStart = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10) {
            digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
        }
        decimals = static_cast<int>(p - decimalsStart);
        count += decimals;
    }
    if (p != end || count == 0 || count > kFastDigits) return false;
    if (digits == 0) {
        held = 0;
        return true;
    }

    const int shift = __builtin_clzll(digits);
    const std::uint64_t a = digits << shift;
    int exponent = 63 - shift;  // of the digits' integer, unbiased
    std::uint64_t significand = a;
    if (decimals != 0) {
        const Extended power = powers::kSmall[static_cast<std::size_t>(decimals)];
        const std::uint64_t b = power.significand;
        const u128 product = static_cast<u128>(a) * kReciprocals[static_cast<std::size_t>(decimals)];
        // a / b as a significand in [2^63, 2^64): a * 2^63 / b, or a * 2^64 / b when a < b.
        std::uint64_t estimate;
        u128 numerator;
        exponent -= UnbiasedExponent(power);
        if (a >= b) {
            estimate = static_cast<std::uint64_t>(product >> 64);
            numerator = static_cast<u128>(a) << 63;
        } else {
            estimate = static_cast<std::uint64_t>(product >> 63);
            numerator = static_cast<u128>(a) << 64;
            --exponent;
        }
        if (estimate > UINT64_MAX - 3) return false;
        significand = estimate;
        const std::uint64_t boundary = ((estimate + 3) >> 23) << 23;
        if (boundary > estimate) {
            // A multiple of 2^23 lies in the window; an exact quotient such as
            // 12345 / 10 sits right on it. The rounded quotient reaches it when
            // a / b >= boundary - 1/2 (a tie goes to the even boundary).
            significand = numerator + b / 2 >= static_cast<u128>(boundary) * b ? boundary : boundary - 1;
        }
    }
    held = real6::RoundedBits(negative, exponent, significand);
    return true;
}

// Stages 3 and 4 of ScaleNumber on the bits of two Real6 values:
// ToReal6(FromReal6(a) * FromReal6(b)), the product rounded to 64 bits (to
// nearest, ties to even), then to 40 (ties away from zero). Both significands
// have 40 bits, so their product is exact in 80, and its exponent lies far
// inside the extended range: the extended multiplication can neither
// overflow nor underflow, and rounds these 80 bits once.
std::uint64_t Real6Product(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << 39) - 1;
    constexpr std::uint64_t kLeading = std::uint64_t{1} << 39;
    const int exponentA = static_cast<int>(a & 0xFF);
    const int exponentB = static_cast<int>(b & 0xFF);
    if (exponentA == 0 || exponentB == 0) return 0;  // a zero factor: +0, six zero bytes
    const std::uint64_t negative = ((a ^ b) >> 47) & 1;

    u128 product = static_cast<u128>(kLeading | ((a >> 8) & kFraction)) * (kLeading | ((b >> 8) & kFraction));
    // The value is product * 2^(e - 79) once the product is brought to [2^79, 2^80).
    int e = (exponentA - 129) + (exponentB - 129) + 1;
    if ((product >> 79) == 0) {
        product <<= 1;
        --e;
    }
    // To 64 bits, nearest even; the 16 bits below decide.
    std::uint64_t significand = static_cast<std::uint64_t>(product >> 16);
    const auto rest = static_cast<std::uint32_t>(product & 0xFFFF);
    if (rest > 0x8000 || (rest == 0x8000 && (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {
            significand = std::uint64_t{1} << 63;
            ++e;
        }
    }
    return real6::RoundedBits(negative != 0, e, significand);
}

}  // namespace

Real6 FactorFromValue(std::string_view text, char decimalMark) { return ToReal6(ParseNumber(text, decimalMark)); }

Real6 FactorFromReciprocal(std::string_view text, char decimalMark) {
    const Extended value = ParseNumber(text, decimalMark);
    if (IsZero(value)) return Real6{};
    unsigned flags = 0;
    const Extended reciprocal = Divide(powers::kSmall[0], value, flags);
    RaiseArithmeticErrors(flags);
    return ToReal6(reciprocal);
}

std::size_t ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch, char* out) {
    std::uint64_t heldBits;
    if (!HeldFast(numberText, heldBits)) heldBits = real6::BitsOf(ToReal6(ParseNumber(numberText, kFileDecimalMark)));
    scratch = real6::FromBits(heldBits);
    const std::uint64_t productBits = Real6Product(heldBits, real6::BitsOf(factor));
    scratch = real6::FromBits(productBits);
    return FormatGeneral(real6::ValueOf(productBits), kFileDecimalMark, out);
}

std::string ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch) {
    char buffer[kMaxGeneralText];
    return std::string(buffer, ScaleNumber(numberText, factor, scratch, buffer));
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
    std::uint64_t divisor = 1000;
    if (y >= kTenTo18) {
        divisor = 10000;
        ++power;
    }
    std::uint64_t kept = y / divisor;
    if ((y / (divisor / 10)) % 10 >= 5) {
        ++kept;
        if (kept == kTenTo15) {
            kept = kTenTo14;
            ++power;
        }
    }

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

const MonthNames& EnglishMonthNames() {
    static const MonthNames names = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    return names;
}

std::string FormatRunDate(const CivilDate& date, const MonthNames& names) {
    std::string text = std::to_string(date.day);
    text += ' ';
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    text += names[static_cast<std::size_t>(month - 1)];
    text += ' ';
    std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    if (date.year < 0) text += '-';
    text += year;
    return text;
}

CivilDate LocalDate() { return ReadLocalDate(); }

std::string FormatRunDate(const MonthNames& names) { return FormatRunDate(LocalDate(), names); }

}  // namespace zivore
