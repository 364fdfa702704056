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

[[noreturn]] void RaiseInvalidNumber(std::string_view quoted) {
    std::string message;
    message.reserve(quoted.size() + 40);
    message += '\'';
    message += quoted;
    message += "' is not a valid floating point value";
    throw EConvertError(std::move(message));
}

// The value of the digits read, acc * 10^(exponent - fractionDigits), with
// its sign; false when the digits or the scaling overflowed.
bool DigitsValue(const DigitAccumulator& acc,
                 unsigned flags,
                 int exponent,
                 std::int64_t fractionDigits,
                 bool negative,
                 Extended& value) {
    // The exponent is below 5000 in magnitude; a scale of -5120 or less gives zero.
    std::int64_t scale = exponent - fractionDigits;
    if (scale < -kZeroScale) scale = -kZeroScale;
    value = ScaleByPowerOfTen(acc.Value(), static_cast<int>(scale), flags);
    if (negative) value = Negate(value);
    return (flags & fpflag::kOverflow) == 0;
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

void DigitAccumulator::Add(unsigned digit, unsigned& flags) {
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
    if (i == mantissaStart) RaiseInvalidNumber(QuoteNumberText(text));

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
    if (i != size) RaiseInvalidNumber(QuoteNumberText(text));

    Extended value;
    if (!DigitsValue(acc, flags, exponent, fractionDigits, negative, value)) RaiseInvalidNumber(QuoteNumberText(text));
    return value;
}

std::string QuoteNumberText(std::string_view text) {
    // Every character has a byte at least.
    if (text.size() <= kQuotedWhole) return std::string(text);
    TextQuote quote;
    quote.Add(text);
    return quote.Quoted();
}

inline void TextQuote::AddByte(unsigned char byte) {
    const bool continues = (byte & 0xC0) == 0x80 && leadRun_ >= 1 && leadRun_ < kMaxCharBytes;
    if (continues) {
        ++leadRun_;
    } else {
        leadRun_ = byte >= 0xC0 ? 1 : 0;
        if (chars_ <= kQuotedWhole) ++chars_;
        headOpen_ = headChars_ < kQuotedHead;
        if (headOpen_) ++headChars_;
    }
    if (headOpen_) head_[headBytes_++] = static_cast<char>(byte);
    const auto at = static_cast<std::size_t>(bytes_ % kTailBytes);
    tail_[at] = static_cast<char>(byte);
    tailStarts_[at] = !continues;
    ++bytes_;
}

void TextQuote::Add(std::string_view piece) {
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const unsigned char* const end = p + piece.size();
    // Once the head is complete and the text too long to be quoted whole,
    // only the last kQuotedTail characters count, which lie in the last
    // kTailBytes bytes. A character that began before those is none of
    // them, so the reading may start there afresh: bytes there that go on
    // such a character are taken as characters of their own, and are none
    // of them either.
    while (p < end) {
        if (chars_ > kQuotedWhole && static_cast<std::size_t>(end - p) > kTailBytes) {
            const std::size_t skipped = static_cast<std::size_t>(end - p) - kTailBytes;
            p += skipped;
            bytes_ += skipped;
            leadRun_ = 0;
        }
        AddByte(*p++);
    }
}

std::string TextQuote::Quoted() const {
    std::string quoted;
    Quote(quoted);
    return quoted;
}

void TextQuote::Quote(std::string& quoted) const {
    quoted.assign(head_, headBytes_);
    auto appendTailFrom = [&](std::uint64_t from) {
        for (std::uint64_t i = from; i < bytes_; ++i) quoted += tail_[i % kTailBytes];
    };
    if (chars_ <= kQuotedWhole) {
        // The characters after the head, at most kQuotedTail, lie in the tail.
        appendTailFrom(headBytes_);
        return;
    }
    quoted += "\xE2\x80\xA6";
    std::uint64_t from = bytes_;
    for (std::size_t found = 0; found < kQuotedTail;) {
        --from;
        if (tailStarts_[from % kTailBytes]) ++found;
    }
    appendTailFrom(from);
}

void NumberReader::Add(std::string_view piece) {
    quote_.Add(piece);
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end && part_ != Part::Invalid) p = ReadPart(p, end);
}

// Reads from p, which is before end, in the part where the reading stands,
// and returns where it got to. The tests come in ParseNumber's order, so
// that a decimal mark that is also a blank or a letter is taken as it takes it.
const char* NumberReader::ReadPart(const char* p, const char* const end) {
    const char c = *p;
    switch (part_) {
    case Part::Blanks:
        if (c == ' ') return p + 1;
        part_ = Part::Whole;
        if (c == '+' || c == '-') {
            negative_ = c == '-';
            return p + 1;
        }
        return p;
    case Part::Whole:
    case Part::Fraction: {
        const bool fraction = part_ == Part::Fraction;
        if (IsDigit(c)) {
            const char* q = p;
            // Zeros leave a zero value as it is, without a step.
            if (digits_.IsZero()) {
                while (q < end && *q == '0') ++q;
            }
            while (q < end && IsDigit(*q)) {
                digits_.Add(static_cast<unsigned>(*q++ - '0'), flags_);
                if ((flags_ & fpflag::kOverflow) != 0) {
                    // The value is beyond the range, whatever follows.
                    part_ = Part::Invalid;
                    return end;
                }
            }
            mantissa_ = true;
            if (fraction) fractionDigits_ += q - p;
            return q;
        }
        if (!fraction && c == mark_) {
            mantissa_ = true;
            part_ = Part::Fraction;
            return p + 1;
        }
        if (!mantissa_) {
            part_ = Part::Invalid;
        } else if (c == 'e' || c == 'E') {
            part_ = Part::ExponentLetter;
        } else {
            part_ = c == ' ' ? Part::After : Part::Invalid;
        }
        return p + 1;
    }
    case Part::ExponentLetter:
        part_ = Part::Exponent;
        if (c == '+' || c == '-') {
            exponentNegative_ = c == '-';
            return p + 1;
        }
        return p;
    case Part::Exponent:
        if (IsDigit(c)) {
            // The digits stop once the exponent reaches kExponentCap; a digit
            // after that is left over, and the text is no number.
            const char* q = p;
            while (q < end && IsDigit(*q) && exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (*q++ - '0');
            if (q < end && IsDigit(*q)) part_ = Part::Invalid;
            return q;
        }
        part_ = c == ' ' ? Part::After : Part::Invalid;
        return p + 1;
    case Part::After:
        if (c != ' ') part_ = Part::Invalid;
        return p + 1;
    case Part::Invalid:
        break;
    }
    return end;
}

Extended NumberReader::Value() const {
    // Nothing but blanks, or a sign alone, is no number either.
    const bool empty = part_ == Part::Blanks || (part_ == Part::Whole && !mantissa_);
    Extended value;
    if (part_ == Part::Invalid || empty ||
        !DigitsValue(digits_, flags_, exponentNegative_ ? -exponent_ : exponent_, fractionDigits_, negative_, value)) {
        RaiseInvalidNumber(quote_.Quoted());
    }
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
