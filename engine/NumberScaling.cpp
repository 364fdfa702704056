#include "NumberScaling.h"

#include <ctime>

#include "Errors.h"
#include "PowersOfTen.h"

namespace zivore {
namespace {

// Numbers in OBJ files always use the full stop, whatever the locale.
constexpr char kFileDecimalMark = '.';
constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000u;
constexpr std::uint64_t kTenTo15 = 1'000'000'000'000'000u;
constexpr std::uint64_t kTenTo14 = 100'000'000'000'000u;

int FloorLog10Of2Power(int e) { return (e * 19728) >> 16; }

}  // namespace

Real6 FactorFromValue(std::string_view text, char decimalMark) {
    return ToReal6(ParseNumber(text, decimalMark));
}

Real6 FactorFromReciprocal(std::string_view text, char decimalMark) {
    const Extended value = ParseNumber(text, decimalMark);
    if (IsZero(value)) return Real6{};
    unsigned flags = 0;
    const Extended reciprocal = Divide(powers::kSmall[0], value, flags);
    RaiseArithmeticErrors(flags);
    return ToReal6(reciprocal);
}

std::size_t ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch, char* out) {
    scratch = ToReal6(ParseNumber(numberText, kFileDecimalMark));
    unsigned flags = 0;
    const Extended product = Multiply(FromReal6(scratch), FromReal6(factor), flags);
    scratch = ToReal6(product);
    return FormatGeneral(FromReal6(scratch), kFileDecimalMark, out);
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
        const int k = FloorLog10Of2Power(UnbiasedExponent(a));
        if (k == 0) break;
        power += k;
        a = ScaleByPowerOfTen(a, -k, flags);
    }
    const std::uint64_t y =
        ToUint64(RoundToInteger(Multiply(a, powers::kSmall[17], flags), flags));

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

CivilDate LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string FormatRunDate(const MonthNames& names) { return FormatRunDate(LocalDate(), names); }

}  // namespace zivore
