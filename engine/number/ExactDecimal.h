#pragma once
// Exact decimal scaling (the --decimal mode): a number text read as the
// exact decimal value it spells, multiplied (Enlarge) or divided (Reduce) by
// the exact scale value, and rounded once, half to even, to a chosen count of
// significant digits. Which texts are numbers is the default reading's
// decision (ParseNumber): a text it refuses is refused with its error.
//
// The arithmetic works digit by digit from the most significant digit on and
// holds no digits of the text: a product keeps a window of the size of the
// scale's coefficient, a quotient a remainder below it, and of the result
// only its first digits, a count of those after them, whether any of those
// is not zero, and a pending run of nines for a carry. A number of any
// length takes bounded memory and gets the exactly rounded result.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zivore {

// Significant digits of a result: 15 unless chosen, from 1 to 34.
inline constexpr int kDefaultDecimalDigits = 15;
inline constexpr int kMostDecimalDigits = 34;

// The range of a result, by the decimal exponent of its leading digit: above
// kDecimalMaxExponent it overflows (EOverflow), below kDecimalMinExponent it
// is 0. So 9.99...E4932 is the largest magnitude and 1E-4951 the smallest.
inline constexpr int kDecimalMaxExponent = 4932;
inline constexpr int kDecimalMinExponent = -4951;

// The longest text of a result: sign, 34 digits, point, "E-4951".
inline constexpr std::size_t kMaxDecimalText = 42;

// An exact decimal value of at most kMostDecimalDigits + 2 significant
// digits: d1.d2d3... * 10^exponent, d1 not 0 and no trailing 0; zero has no
// digits (and no sign).
struct DecimalValue {
    bool negative = false;
    std::uint8_t count = 0;
    char digits[kMostDecimalDigits + 2] = {};
    std::int64_t exponent = 0;

    bool IsZero() const { return count == 0; }
};

// An unsigned integer in base 10^9, least significant limb first, no
// leading zero limbs (zero has none): the scale's coefficient and the
// remainder or window of the exact arithmetic.
using DecimalLimbs = std::vector<std::uint32_t>;

// The scale of the exact mode: multiply by coefficient * 10^exponent, or
// divide by it, then keep `digits` significant digits. The coefficient has
// no trailing zeros; a zero scale makes every number 0.
struct DecimalFactor {
    bool zero = true;
    bool negative = false;
    bool divides = false;
    int digits = kDefaultDecimalDigits;
    std::int64_t exponent = 0;
    DecimalLimbs coefficient;
    // The coefficient when it is below 10^19, else 0 (for the fast path).
    std::uint64_t small = 0;
    int coefficientDigits = 0;
};

// The exact factor of a scale text under the Enlarge and Reduce choice (as
// ChosenFactor makes the default one): the value for Enlarge, division by it
// for Reduce (a zero value gives the zero factor), `unchanged` for neither.
// The text is read with `decimalMark`; a text the default reading refuses
// raises its EConvertError. A factor beyond the range of a result raises
// EOverflow; one below it is zero.
DecimalFactor ChosenDecimalFactor(std::string_view scaleText,
                                  bool enlarge,
                                  bool reduce,
                                  char decimalMark,
                                  int digits,
                                  const DecimalFactor& unchanged);

// The factor as the header prints it, in the 23 characters of FormatFactor:
// its exact value (for a division, of the reciprocal), rounded half to even
// to 15 digits where it has more.
std::string FormatDecimalFactor(const DecimalFactor& factor);

// Reads a number text in pieces and scales it exactly: Begin, Feed the
// pieces of the text in order, then End. The text must be one the default
// reading accepts; the reader follows its form (blanks, sign, digits,
// decimal mark, exponent) and holds none of its digits.
class DecimalReader {
public:
    explicit DecimalReader(const DecimalFactor& factor, char decimalMark = '.');

    void Begin();
    void Feed(std::string_view piece);
    // The exactly rounded result, of the text's value times 10^shift. Raises
    // EOverflow for a result beyond the range; a text not of the form read
    // gives 0 (the caller has refused it).
    DecimalValue End(std::int64_t shift = 0);
    // Whether the last End's result differs from the exact value: digits
    // beyond those kept that are not all 0, or a value below the range.
    bool WasRounded() const { return rounded_; }

private:
    enum class Part : std::uint8_t { Start, Integer, Fraction, ExponentStart, Exponent, Blanks, Invalid };

    void Digit(unsigned d);
    void Settle(unsigned digit);
    void Keep(unsigned digit);
    void Carry();
    void FinishNines();

    const DecimalFactor* factor_;
    char mark_;
    Part part_ = Part::Start;
    bool negative_ = false;
    bool exponentNegative_ = false;
    int exponentValue_ = 0;
    std::int64_t fractionDigits_ = 0;
    // A product's window, or a quotient's remainder, below the coefficient.
    DecimalLimbs work_;
    std::size_t windowLimbs_ = 0;
    // The settled digits of the exact integer result: the first `keep_`
    // digits, then `dropped_` more (`sticky_` when one is not 0), then
    // `nines_` nines that a carry may still turn into zeros.
    char kept_[kMostDecimalDigits + 2] = {};
    int keptCount_ = 0;
    int keep_ = 0;
    std::int64_t dropped_ = 0;
    std::int64_t nines_ = 0;
    bool sticky_ = false;
    bool rounded_ = false;
};

// The scaled text of one number text in the general layout, "." as its
// mark, into out (kMaxDecimalText bytes); returns its length. Raises the
// default reading's EConvertError for a text that is no number and
// EOverflow for a result beyond the range. Allocates nothing for the texts
// of real files (up to 19 significant digits, small exponents, a scale whose
// coefficient has up to 19 digits).
std::size_t ScaleDecimal(std::string_view text, const DecimalFactor& factor, char* out);
std::string ScaleDecimal(std::string_view text, const DecimalFactor& factor);

// The scaled value itself, as ScaleDecimal prints it.
DecimalValue ScaleDecimalValue(std::string_view text, const DecimalFactor& factor);

// Raises what ScaleDecimal raises for a text that is no number, and
// nothing for one that is: the check of a text kept as it is.
void CheckDecimalText(std::string_view text);

// The same value by the digit-by-digit reader alone, without the fast path
// (which the tests hold against it).
DecimalValue ScaleDecimalExact(std::string_view text, const DecimalFactor& factor);
// The same value by the fast path; false when the text or factor is not
// one it takes.
bool ScaleDecimalFast(std::string_view text, const DecimalFactor& factor, DecimalValue& value);

// The factor 1: the scaling that gives the exact value of a text itself,
// rounded to `digits` significant digits where it has more.
DecimalFactor ExactValueFactor(int digits = kMostDecimalDigits);

// The exact value of a number text, rounded half to even to `digits`
// significant digits where it has more. Raises as ScaleDecimal.
DecimalValue ExactValueOf(std::string_view text, int digits = kMostDecimalDigits);
// The same, and whether the value was rounded (it has more significant digits).
DecimalValue ExactValueOf(std::string_view text, int digits, bool& rounded);

// The general layout of a value: plain digits where the exponent of the
// leading digit is from -4 to 14, otherwise d.dddE<exponent>; no trailing
// zeros, "0" for zero. Into out (kMaxDecimalText bytes for a value of up to
// 34 digits); returns the length.
std::size_t FormatDecimal(const DecimalValue& value, char* out);
std::string FormatDecimal(const DecimalValue& value);

// -1, 0 or 1 as a is below, equal to or above b.
int CompareDecimal(const DecimalValue& a, const DecimalValue& b);
// a - b, exact, then rounded half to even to `digits` significant digits.
DecimalValue SubtractDecimal(const DecimalValue& a, const DecimalValue& b, int digits = kMostDecimalDigits);

// ---- Exact sums for moving a model -----------------------------------------

// The most significant digits of a WideDecimal: the exact sums and
// differences of coordinates and moves hold at most these, and an operation
// whose exact result needs more says so instead of rounding.
inline constexpr int kMostWideDigits = 128;

// An exact decimal value of up to kMostWideDigits significant digits, as
// +-digits * 10^scale: the digits (0 to 9, not characters) of an integer
// without leading or trailing zeros; zero has none.
struct WideDecimal {
    bool negative = false;
    std::uint16_t count = 0;
    std::int64_t scale = 0;
    std::uint8_t digits[kMostWideDigits] = {};

    bool IsZero() const { return count == 0; }
};

// The exact value of a DecimalValue, or of a number text the default reading
// accepts; false (and `out` unset) for a text of more significant digits
// than a WideDecimal holds.
WideDecimal WideOf(const DecimalValue& value);
bool WideOfText(std::string_view text, WideDecimal& out);
// -value.
WideDecimal Negated(const WideDecimal& value);
// a + b and value / 2, exact; false when the result needs more digits than
// a WideDecimal holds.
bool AddWide(const WideDecimal& a, const WideDecimal& b, WideDecimal& out);
bool HalveWide(const WideDecimal& value, WideDecimal& out);

// The value scaled by the factor exactly and rounded once, as ScaleDecimal
// rounds a text of the same value. Raises EOverflow beyond the range.
DecimalValue ScaleWide(const WideDecimal& value, const DecimalFactor& factor);

// The exact value of the number text (negated when `negate`) plus `move`,
// scaled by the factor and rounded once, in the general layout into out
// (kMaxDecimalText bytes); returns its length. Raises the default reading's
// EConvertError for a text that is no number, EOverflow beyond the range,
// and an Exception when the exact sum needs more digits than a WideDecimal
// holds. Allocates nothing where the text and the move have up to 19
// significant digits and their sum as well.
std::size_t ScaleMovedDecimal(
    std::string_view text, bool negate, const WideDecimal& move, const DecimalFactor& factor, char* out);

// The factor that multiplies by the value (or, when `divides`, divides by
// it), results rounded to `digits`; the zero factor for 0. Raises EOverflow
// for a factor beyond the range of a result.
DecimalFactor FactorOfWide(const WideDecimal& value, int digits, bool divides);

}  // namespace zivore
