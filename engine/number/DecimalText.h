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
// is no number or whose value overflows the extended range, the text quoted
// as QuoteNumberText gives it.
Extended ParseNumber(std::string_view text, char decimalMark);

// A number text as error messages quote it: a text of more than
// kQuotedWhole characters as its first kQuotedHead characters, "\u2026" (in
// UTF-8) and its last kQuotedTail; a shorter one whole. A character is a
// byte below 0x80 or from 0xC0 on with the continuation bytes (0x80 to 0xBF)
// that follow it, at most three; any other byte is a character of its own.
// So the quote of UTF-8 text never cuts one apart, and no character is
// longer than kMaxCharBytes.
inline constexpr std::size_t kQuotedWhole = 50;
inline constexpr std::size_t kQuotedHead = 40;
inline constexpr std::size_t kQuotedTail = 10;
inline constexpr std::size_t kMaxCharBytes = 4;
std::string QuoteNumberText(std::string_view text);

// The quote of a text given in pieces, in bounded memory: its first
// characters, its last ones and how many there are.
class TextQuote {
public:
    void Add(std::string_view piece);
    // QuoteNumberText of all the pieces added, into `quoted` (whose memory
    // it keeps), or as a new string.
    void Quote(std::string& quoted) const;
    std::string Quoted() const;

private:
    static constexpr std::size_t kHeadBytes = kQuotedHead * kMaxCharBytes;
    // The last bytes, enough for kQuotedTail characters.
    static constexpr std::size_t kTailBytes = kQuotedTail * kMaxCharBytes;

    void AddByte(unsigned char byte);

    char head_[kHeadBytes] = {};
    std::size_t headBytes_ = 0;
    std::size_t headChars_ = 0;
    // The head takes the bytes of its last character still.
    bool headOpen_ = false;
    // The last kTailBytes bytes, byte i of the text at i % kTailBytes, and
    // whether each starts a character.
    char tail_[kTailBytes] = {};
    bool tailStarts_[kTailBytes] = {};
    std::uint64_t bytes_ = 0;
    // The characters, counted up to one more than kQuotedWhole: the count
    // past that changes nothing.
    std::size_t chars_ = 0;
    // The bytes so far of the last character when it began at a byte from
    // 0xC0 on, which up to three continuation bytes go on; 0 otherwise.
    unsigned leadRun_ = 0;
};

// The accumulator of a number's digits: acc := acc * 10 + d, each step
// rounded. While the value is an integer below 2^64 both steps are exact, so
// it is kept as a plain integer; past that it goes on in extended arithmetic.
class DigitAccumulator {
public:
    void Add(unsigned digit, unsigned& flags);
    Extended Value() const { return wide_ ? value_ : FromUint64(small_); }
    // The value is zero, so that a further 0 leaves it as it is.
    bool IsZero() const { return !wide_ && small_ == 0; }

private:
    bool wide_ = false;
    std::uint64_t small_ = 0;
    Extended value_;
};

// A number text read as it comes, piece after piece, in bounded memory:
// what ParseNumber gives the whole text, the same value or the same error,
// however long the text is.
//
// It takes the characters in the order ParseNumber does and makes the same
// steps on them: every digit goes through the same accumulator, so its value
// is the same rounded value, digit by digit; the digits after the mark and
// the exponent's are counted, not kept. Once the accumulator has overflowed,
// or a character has made the text no number, the outcome is the error and
// nothing after it can change that: from then on only the quote of the text
// is kept up to date.
class NumberReader {
public:
    explicit NumberReader(char decimalMark = '.') : mark_(decimalMark) {}

    void Add(std::string_view piece);
    // ParseNumber of all the pieces added as one text.
    Extended Value() const;
    // QuoteNumberText of that text.
    void Quote(std::string& quoted) const { quote_.Quote(quoted); }
    std::string Quoted() const { return quote_.Quoted(); }

private:
    // Where the reading stands: in the blanks before the number; after them
    // (and a sign), in the digits before the mark; in those after it; right
    // after the exponent's letter; after its sign, in its digits; in the
    // blanks after the number; or in a text that is no number.
    enum class Part : std::uint8_t { Blanks, Whole, Fraction, ExponentLetter, Exponent, After, Invalid };

    const char* ReadPart(const char* p, const char* end);

    char mark_;
    Part part_ = Part::Blanks;
    bool negative_ = false;
    // A digit or the mark came: the mantissa is not empty.
    bool mantissa_ = false;
    bool exponentNegative_ = false;
    unsigned flags_ = 0;
    DigitAccumulator digits_;
    std::int64_t fractionDigits_ = 0;
    int exponent_ = 0;
    TextQuote quote_;
};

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
