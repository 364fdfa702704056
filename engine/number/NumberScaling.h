#pragma once
// The scale factor rules, the scaling of one vertex number, and the factor
// as the destination's header line prints it.

#include <cstddef>
#include <string>
#include <string_view>

#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/Real6.h"

namespace zivore {

// The factor from a value: ToReal6(ParseNumber(text)).
Real6 FactorFromValue(std::string_view text, char decimalMark);
// The factor from a reciprocal: zero for a zero value, else ToReal6(1 / value)
// with the division rounded once in extended precision.
Real6 FactorFromReciprocal(std::string_view text, char decimalMark);

// A factor taken apart once, for the scaling of many numbers by it: the
// fields of `value` as the multiplication reads them, so that each number
// need not unpack them again. The results are those of `value` itself.
struct ScaleFactor {
    explicit ScaleFactor(Real6 factor);

    Real6 value;
    std::uint64_t significand = 0;  // the 40 bits at the top of the word; 0 for zero
    int exponent = 0;               // unbiased
    std::uint32_t sign = 0;         // 0x8000 for a negative factor, else 0
};

// The scaled text of one number text; numbers in files always use ".".
// `scratch` receives the intermediate Real6 values (the parsed number, then
// the product). Writes into out (kMaxGeneralText bytes) and returns the length.
std::size_t ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch, char* out);
std::string ScaleNumber(std::string_view numberText, Real6 factor, Real6& scratch);
// The same for a number text given to a reader with the full stop as its
// mark, as if the whole text were given.
std::size_t ScaleNumber(const NumberReader& number, Real6 factor, Real6& scratch, char* out);
// The same two by a factor taken apart.
std::size_t ScaleNumber(std::string_view numberText, const ScaleFactor& factor, Real6& scratch, char* out);
std::size_t ScaleNumber(const NumberReader& number, const ScaleFactor& factor, Real6& scratch, char* out);

// The steps of ScaleNumber one by one, for the runs that turn and move the
// coordinates: the number text as the six-byte value it reads to,
// ToReal6(ParseNumber(text)), with the same errors; that value times the
// factor, rounded as ScaleNumber rounds it (EOverflow as there); a value
// printed as ScaleNumber prints a product (kMaxGeneralText bytes into out).
Real6 ReadNumber(std::string_view numberText);
Real6 ScaleValue(Real6 value, Real6 factor);
std::size_t FormatValue(Real6 value, char* out);

// 23 characters: sign position, d.dddddddddddddd, "E", sign, four digits.
std::string FormatFactor(Extended x);

}  // namespace zivore
