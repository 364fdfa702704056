#pragma once
// Decimal text to extended values and back, in rounded extended steps whose
// every rounding shows in the output files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Extended.h"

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

// The longest text FormatGeneral can give: sign, 15 digits, mark, "E-", 4 digits.
inline constexpr std::size_t kMaxGeneralText = 32;

// Writes the general format with 15 significant digits into out (at least
// kMaxGeneralText bytes) and returns its length. Does not allocate.
std::size_t FormatGeneral(Extended x, char decimalMark, char* out);
std::string FormatGeneral(Extended x, char decimalMark);

}  // namespace zivore
