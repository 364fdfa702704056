#pragma once
// Decimal text to extended values and back, in rounded extended steps whose
// every rounding shows in the output files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "number/Extended.h"

namespace zivore {

// x multiplied (n > 0) or divided (n < 0) by powers of ten from the three
// tables, one rounded operation per table; conditions go into flags.
Extended ScaleByPowerOfTen(Extended x, int n, unsigned& flags);

// Reads a number text (blanks, sign, digits, decimal mark, exponent). Raises
// EConvertError "'<text>' is not a valid floating point value" for a text that
// is no number or whose value overflows the extended range.
Extended ParseNumber(std::string_view text, char decimalMark);

// The decimal digits of a value: 0.d1d2...dk * 10^exponent, at most 15 digits
// kept by ToDecimalForm, no leading or trailing zero; zero has no digits.
struct DecimalForm {
    bool negative = false;
    std::int16_t exponent = 0;
    std::uint8_t count = 0;
    char digits[18] = {};
};

DecimalForm ToDecimalForm(Extended x);

// Keeping 15 significant digits, as both printing operations do: the first 15
// decimal digits of `digits`, rounded half up on the 16th. `digits` has 15
// digits more than `droppedUnit` has zeros (droppedUnit 1000 for 18 digits,
// 10000 for 19). A carry out of the 15 digits gives 10^14 and one more in
// `exponent`.
constexpr std::uint64_t KeepFifteenDigits(std::uint64_t digits, std::uint64_t droppedUnit, int& exponent) {
    // Half up on the first dropped digit is half up on all the dropped ones.
    const std::uint64_t kept = (digits + droppedUnit / 2) / droppedUnit;
    const bool carry = kept == 1'000'000'000'000'000u;
    exponent += carry ? 1 : 0;
    return carry ? 100'000'000'000'000u : kept;
}

// The longest text FormatGeneral can give: sign, 15 digits, mark, "E-", 4 digits.
inline constexpr std::size_t kMaxGeneralText = 32;

// Writes the general format with 15 significant digits into out (at least
// kMaxGeneralText bytes) and returns its length. Does not allocate.
std::size_t FormatGeneral(Extended x, char decimalMark, char* out);
std::string FormatGeneral(Extended x, char decimalMark);

}  // namespace zivore
