#include "number/ExactDecimal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Primitives.h"

namespace zivore {
namespace {

using prim::u64;
using prim::UInt128;

// Numbers in OBJ files always use the full stop, whatever the locale.
constexpr char kFileDecimalMark = '.';

constexpr std::uint32_t kLimbBase = 1'000'000'000;
constexpr int kLimbDigits = 9;

constexpr std::array<u64, 20> MakePowersOfTen() {
    std::array<u64, 20> powers{};
    u64 p = 1;
    for (u64& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}
constexpr std::array<u64, 20> kPow10 = MakePowersOfTen();

// 10^0 to 10^38 as 128-bit integers, for the digit count of a product.
constexpr std::array<UInt128, 39> MakeWidePowersOfTen() {
    std::array<UInt128, 39> powers{};
    for (std::size_t k = 0; k < powers.size(); ++k) {
        powers[k] = k < 20 ? UInt128{0, kPow10[k]} : prim::MultiplyFull(kPow10[19], kPow10[k - 19]);
    }
    return powers;
}
constexpr std::array<UInt128, 39> kPow10Wide = MakeWidePowersOfTen();

// The number of decimal digits of v (1 for 0).
int DigitCount(u64 v) {
    const int bits = 64 - prim::LeadingZeros(v | 1);
    const int estimate = (bits * 1233) >> 12;  // floor(bits * log10(2)), at most one short
    return estimate + (v >= kPow10[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

int DigitCount(UInt128 v) {
    if (v.high == 0) return DigitCount(v.low);
    const int bits = 128 - prim::LeadingZeros(v.high);
    const int estimate = (bits * 1233) >> 12;
    return estimate + (v >= kPow10Wide[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Integers in base 10^9 -------------------------------------------------

// x := x * m + add.
void MultiplyAdd(DecimalLimbs& x, std::uint32_t m, std::uint32_t add) {
    u64 carry = add;
    for (std::uint32_t& limb : x) {
        const u64 t = u64{limb} * m + carry;
        limb = static_cast<std::uint32_t>(t % kLimbBase);
        carry = t / kLimbBase;
    }
    while (carry != 0) {
        x.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
        carry /= kLimbBase;
    }
}

int CompareLimbs(const DecimalLimbs& a, const DecimalLimbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// a := a - b, for a >= b.
void SubtractLimbs(DecimalLimbs& a, const DecimalLimbs& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t t = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
        borrow = t < 0 ? 1 : 0;
        if (t < 0) t += kLimbBase;
        a[i] = static_cast<std::uint32_t>(t);
    }
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// The integer of a digit string without leading zeros.
DecimalLimbs LimbsOfDigits(std::string_view digits) {
    DecimalLimbs limbs;
    for (std::size_t end = digits.size(); end > 0;) {
        const std::size_t start = end >= kLimbDigits ? end - kLimbDigits : 0;
        std::uint32_t limb = 0;
        for (std::size_t i = start; i < end; ++i) limb = limb * 10 + static_cast<std::uint32_t>(digits[i] - '0');
        limbs.push_back(limb);
        end = start;
    }
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    return limbs;
}

// ---- Rounding ----------------------------------------------------------------

// The value +-integer * 10^scale rounded half to even to n significant
// digits, where the integer's digits are `digits` (count of them, the first
// not 0, or none), then `dropped` more, of which one is not 0 when `sticky`.
// The digits are at least min(all of them, n + 1). Raises EOverflow beyond
// the range, gives 0 below it.
DecimalValue Rounded(bool negative,
                     const char* digits,
                     std::size_t count,
                     std::int64_t dropped,
                     bool sticky,
                     std::int64_t scale,
                     int n) {
    DecimalValue value;
    if (count == 0) return value;
    std::int64_t exponent = static_cast<std::int64_t>(count) + dropped - 1 + scale;
    const auto kept = static_cast<std::size_t>(n);
    std::size_t length = std::min(count, kept);
    std::memcpy(value.digits, digits, length);
    if (count > kept) {
        const char first = digits[kept];
        bool beyond = sticky;
        for (std::size_t i = kept + 1; i < count && !beyond; ++i) beyond = digits[i] != '0';
        const bool odd = ((digits[kept - 1] - '0') & 1) != 0;
        if (first > '5' || (first == '5' && (beyond || odd))) {
            std::size_t i = length;
            while (i > 0 && value.digits[i - 1] == '9') value.digits[--i] = '0';
            if (i == 0) {
                value.digits[0] = '1';
                ++exponent;
            } else {
                ++value.digits[i - 1];
            }
        }
    }
    while (length > 0 && value.digits[length - 1] == '0') --length;
    if (exponent > kDecimalMaxExponent) throw EOverflow();
    if (exponent < kDecimalMinExponent) return DecimalValue{};
    value.count = static_cast<std::uint8_t>(length);
    value.exponent = exponent;
    value.negative = negative;
    return value;
}

// ---- The form of a number text -----------------------------------------------

// A number text taken apart by its form, for a text the default reading
// accepts: sign, the digits of the integer and the fraction, the exponent.
struct TextParts {
    bool negative = false;
    std::string digits;      // integer and fraction digits, leading zeros removed
    std::int64_t scale = 0;  // the exponent minus the fraction digits
};

TextParts PartsOf(std::string_view text, char decimalMark) {
    TextParts parts;
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) parts.negative = text[i++] == '-';
    std::int64_t fractionDigits = 0;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            if (!parts.digits.empty() || c != '0') parts.digits += c;
            if (fraction) ++fractionDigits;
        } else if (c == decimalMark && !fraction) {
            fraction = true;
        } else {
            break;
        }
    }
    int exponent = 0;
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        while (i < text.size() && IsDigit(text[i]) && exponent < 500) exponent = exponent * 10 + (text[i++] - '0');
    }
    parts.scale = (exponentNegative ? -exponent : exponent) - fractionDigits;
    return parts;
}

}  // namespace

// ---- The factor --------------------------------------------------------------

namespace {

// The factor of +-digits * 10^scale (digits without leading zeros): multiply
// by it, or divide.
DecimalFactor FactorOfDigits(bool negative, std::string_view digitText, std::int64_t scale, int digits, bool divides) {
    DecimalFactor factor;
    factor.digits = digits;
    factor.divides = divides;
    std::size_t length = digitText.size();
    while (length > 0 && digitText[length - 1] == '0') {
        --length;
        ++scale;
    }
    if (length == 0) return factor;  // zero, and division by zero: every number becomes 0
    factor.zero = false;
    factor.negative = negative;
    factor.exponent = scale;
    factor.coefficientDigits = static_cast<int>(length);
    const std::string_view significant(digitText.data(), length);
    factor.coefficient = LimbsOfDigits(significant);
    if (length < 20) {
        for (const char c : significant) factor.small = factor.small * 10 + static_cast<u64>(c - '0');
    }
    // The factor itself must lie in the range of a result: beyond it the
    // overflow, below it zero.
    DecimalFactor check = factor;
    check.negative = false;
    check.digits = kDefaultDecimalDigits;
    DecimalReader reader(check);
    reader.Begin();
    reader.Feed("1");
    if (reader.End().IsZero()) {
        DecimalFactor zero;
        zero.digits = digits;
        zero.divides = divides;
        return zero;
    }
    return factor;
}

// The factor of the value of a text read exactly: multiply by it, or divide.
DecimalFactor FactorOfText(std::string_view text, char decimalMark, int digits, bool divides) {
    // The default reading decides which texts are numbers, with its error.
    ParseNumber(text, decimalMark);
    const TextParts parts = PartsOf(text, decimalMark);
    return FactorOfDigits(parts.negative, parts.digits, parts.scale, digits, divides);
}

}  // namespace

DecimalFactor ChosenDecimalFactor(std::string_view scaleText,
                                  bool enlarge,
                                  bool reduce,
                                  char decimalMark,
                                  int digits,
                                  const DecimalFactor& unchanged) {
    DecimalFactor factor = unchanged;
    if (enlarge) factor = FactorOfText(scaleText, decimalMark, digits, false);
    if (reduce) factor = FactorOfText(scaleText, decimalMark, digits, true);
    return factor;
}

std::string FormatDecimalFactor(const DecimalFactor& factor) {
    DecimalValue value;
    if (!factor.zero) {
        DecimalFactor fifteen = factor;
        fifteen.digits = kDefaultDecimalDigits;
        DecimalReader reader(fifteen);
        reader.Begin();
        reader.Feed("1");
        value = reader.End();
    }
    std::string text(23, '0');
    text[0] = value.negative ? '-' : ' ';
    text[1] = value.IsZero() ? '0' : value.digits[0];
    text[2] = '.';
    for (std::size_t i = 1; i < value.count; ++i) text[i + 2] = value.digits[i];
    text[17] = 'E';
    const std::int64_t exponent = value.IsZero() ? 0 : value.exponent;
    text[18] = exponent < 0 ? '-' : '+';
    std::int64_t magnitude = exponent < 0 ? -exponent : exponent;
    for (std::size_t i = 22; i >= 19; --i) {
        text[i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    return text;
}

// ---- The digit-by-digit reader -------------------------------------------------

DecimalReader::DecimalReader(const DecimalFactor& factor, char decimalMark) : factor_(&factor), mark_(decimalMark) {
    windowLimbs_ = factor.coefficient.size() + 1;
}

void DecimalReader::Begin() {
    part_ = Part::Start;
    negative_ = false;
    exponentNegative_ = false;
    exponentValue_ = 0;
    fractionDigits_ = 0;
    if (factor_->divides) {
        work_.clear();
        work_.reserve(windowLimbs_);
    } else {
        work_.assign(windowLimbs_, 0);
    }
    keptCount_ = 0;
    keep_ = factor_->digits + 2;
    dropped_ = 0;
    nines_ = 0;
    sticky_ = false;
}

void DecimalReader::Feed(std::string_view piece) {
    for (const char c : piece) {
        const bool digit = IsDigit(c);
        switch (part_) {
        case Part::Start:
            if (c == ' ') break;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                part_ = Part::Integer;
                break;
            }
            part_ = Part::Integer;
            [[fallthrough]];
        case Part::Integer:
        case Part::Fraction:
            if (digit) {
                if (part_ == Part::Fraction) ++fractionDigits_;
                Digit(static_cast<unsigned>(c - '0'));
            } else if (c == mark_ && part_ == Part::Integer) {
                part_ = Part::Fraction;
            } else if (c == 'e' || c == 'E') {
                part_ = Part::ExponentStart;
            } else {
                part_ = c == ' ' ? Part::Blanks : Part::Invalid;
            }
            break;
        case Part::ExponentStart:
            if (c == '+' || c == '-') {
                exponentNegative_ = c == '-';
                part_ = Part::Exponent;
                break;
            }
            part_ = Part::Exponent;
            [[fallthrough]];
        case Part::Exponent:
            // The digits count until the exponent reaches 500; the default
            // reading refuses any digit after that.
            if (digit && exponentValue_ < 500) {
                exponentValue_ = exponentValue_ * 10 + (c - '0');
            } else {
                part_ = c == ' ' ? Part::Blanks : Part::Invalid;
            }
            break;
        case Part::Blanks:
            if (c != ' ') part_ = Part::Invalid;
            break;
        case Part::Invalid:
            break;
        }
    }
}

void DecimalReader::Digit(unsigned d) {
    if (factor_->zero) return;
    const DecimalLimbs& c = factor_->coefficient;
    if (factor_->divides) {
        // Long division: the remainder stays below the coefficient.
        MultiplyAdd(work_, 10, d);
        unsigned q = 0;
        while (CompareLimbs(work_, c) >= 0) {
            SubtractLimbs(work_, c);
            ++q;
        }
        Settle(q);
        return;
    }
    // The product's window: the integer so far is settled * 10^(9 * limbs) +
    // window; the window is ten times larger than any digit times the
    // coefficient, so what passes its top is one digit, or ten.
    u64 carry = 0;
    for (std::size_t i = 0; i < work_.size(); ++i) {
        const u64 t = u64{work_[i]} * 10 + u64{d} * (i < c.size() ? c[i] : 0) + carry;
        work_[i] = static_cast<std::uint32_t>(t % kLimbBase);
        carry = t / kLimbBase;
    }
    Settle(static_cast<unsigned>(carry));
}

// The settled integer becomes itself * 10 + digit, for a digit from 0 to 10.
void DecimalReader::Settle(unsigned digit) {
    if (digit == 9) {
        ++nines_;
        return;
    }
    if (digit == 10) {
        Carry();
        Keep(0);
        return;
    }
    if (digit == 0 && keptCount_ == 0 && nines_ == 0) return;  // a leading zero
    FinishNines();
    Keep(digit);
}

void DecimalReader::Keep(unsigned digit) {
    if (keptCount_ < keep_) {
        kept_[keptCount_++] = static_cast<char>('0' + digit);
    } else {
        ++dropped_;
        sticky_ = sticky_ || digit != 0;
    }
}

// Adds one to the settled integer at the end of the pending nines, which
// become zeros. The digit before them is never a 9.
void DecimalReader::Carry() {
    if (keptCount_ == 0) {
        kept_[keptCount_++] = '1';
    } else if (dropped_ > 0) {
        sticky_ = true;
    } else {
        ++kept_[keptCount_ - 1];
    }
    for (; nines_ > 0 && keptCount_ < keep_; --nines_) kept_[keptCount_++] = '0';
    dropped_ += nines_;
    nines_ = 0;
}

void DecimalReader::FinishNines() {
    for (; nines_ > 0 && keptCount_ < keep_; --nines_) kept_[keptCount_++] = '9';
    if (nines_ > 0) sticky_ = true;
    dropped_ += nines_;
    nines_ = 0;
}

DecimalValue DecimalReader::End(std::int64_t shift) {
    rounded_ = false;
    if (part_ == Part::Invalid || factor_->zero) return DecimalValue{};
    std::int64_t scale = (exponentNegative_ ? -exponentValue_ : exponentValue_) - fractionDigits_ + shift;
    if (factor_->divides) {
        // More quotient digits, until there are enough or the division is exact.
        std::int64_t more = 0;
        while (!work_.empty() && keptCount_ + dropped_ + nines_ < keep_) {
            Digit(0);
            ++more;
        }
        sticky_ = sticky_ || !work_.empty();
        scale -= factor_->exponent + more;
    } else {
        for (std::size_t i = work_.size(); i-- > 0;) {
            std::uint32_t limb = work_[i];
            for (int j = kLimbDigits - 1; j >= 0; --j) {
                const auto power = static_cast<std::uint32_t>(kPow10[static_cast<std::size_t>(j)]);
                Settle(limb / power);
                limb %= power;
            }
        }
        scale += factor_->exponent;
    }
    FinishNines();
    rounded_ = sticky_;
    for (int i = factor_->digits; i < keptCount_ && !rounded_; ++i) rounded_ = kept_[i] != '0';
    const DecimalValue value = Rounded(negative_ != factor_->negative, kept_, static_cast<std::size_t>(keptCount_),
                                       dropped_, sticky_, scale, factor_->digits);
    rounded_ = rounded_ || (value.IsZero() && keptCount_ > 0);
    return value;
}

// ---- The fast path -------------------------------------------------------------

namespace {

// The usual number text: a sign, up to 19 significant digits with or
// without a decimal point, an exponent of up to three digits. Every such
// text is one the default reading accepts (its value lies far inside the
// extended range).
struct ShortNumber {
    bool negative = false;
    u64 digits = 0;
    std::int64_t scale = 0;
};

ZIVORE_ALWAYS_INLINE bool ReadShort(std::string_view text, ShortNumber& number) {
    constexpr std::size_t kLongest = 40;
    const std::size_t size = text.size();
    if (size == 0 || size > kLongest) return false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        number.negative = text[0] == '-';
        i = 1;
    }
    const std::size_t mantissaStart = i;
    constexpr std::size_t kNoPoint = ~std::size_t{0};
    std::size_t point = kNoPoint;
    // Leading zeros leave the integer 0, so it wraps only past 19 significant digits.
    u64 digits = 0;
    for (; i < size; ++i) {
        const auto d = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
        if (d <= 9) {
            digits = digits * 10 + d;
            continue;
        }
        if (text[i] != kFileDecimalMark || point != kNoPoint) break;
        point = i;
    }
    if (i == mantissaStart) return false;
    const std::size_t digitCount = i - mantissaStart - (point != kNoPoint ? 1 : 0);
    if (digitCount > 19) {
        std::size_t leading = 0;
        for (std::size_t j = mantissaStart; j < i && (text[j] == '0' || text[j] == kFileDecimalMark); ++j) {
            leading += text[j] == '0' ? 1u : 0u;
        }
        if (digitCount - leading > 19) return false;
    }
    const int fractionDigits = point == kNoPoint ? 0 : static_cast<int>(i - point - 1);
    int exponent = 0;
    if (i < size) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool exponentNegative = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        if (size - i > 3) return false;
        for (; i < size; ++i) {
            const auto d = static_cast<unsigned>(text[i] - '0');
            if (d > 9) return false;
            exponent = exponent * 10 + static_cast<int>(d);
        }
        if (exponentNegative) exponent = -exponent;
    }
    number.digits = digits;
    number.scale = exponent - fractionDigits;
    return true;
}

// The most digits the fast path keeps where it divides: a quotient of n + 2
// digits fits a word.
constexpr int kFastDigits = 17;

// A result of the fast path: +-coefficient * 10^scale, the coefficient
// below 10^19 (0 for zero) and already rounded to the digits asked for.
struct Coefficient {
    bool negative = false;
    u64 value = 0;
    std::int64_t scale = 0;
};

// value rounded half to even to n digits, where it has more.
ZIVORE_ALWAYS_INLINE void RoundToDigits(Coefficient& c, int n) {
    const int count = DigitCount(c.value);
    if (count <= n) return;
    const int cut = count - n;
    const u64 unit = kPow10[static_cast<std::size_t>(cut)];
    u64 kept = c.value / unit;
    const u64 rest = c.value - kept * unit;
    const u64 half = unit / 2;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    c.value = kept;
    c.scale += cut;
}

// The fast path's result for a number of up to 19 digits, or false when
// the factor is not one it takes.
ZIVORE_ALWAYS_INLINE bool FastCoefficient(const ShortNumber& number, const DecimalFactor& factor, Coefficient& result) {
    if (!factor.zero && factor.small == 0) return false;
    result = Coefficient{};
    if (factor.zero || number.digits == 0) return true;
    result.negative = number.negative != factor.negative;
    const int n = factor.digits;
    const u64 c = factor.small;
    if (!factor.divides) {
        result.scale = number.scale + factor.exponent;
        if (c == 1) {
            result.value = number.digits;
        } else {
            const UInt128 product = prim::MultiplyFull(number.digits, c);
            if (product.high != 0) {
                // Rounded to n digits in one division: the quotient fits a word.
                const int cut = DigitCount(product) - n;
                if (n > kFastDigits || cut > 19) return false;
                const u64 unit = kPow10[static_cast<std::size_t>(cut)];
                u64 rest = 0;
                u64 kept = prim::DivideWide(product, unit, rest);
                const u64 half = unit / 2;
                if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
                result.value = kept;
                result.scale += cut;
                return true;
            }
            result.value = product.low;
        }
        RoundToDigits(result, n);
        return true;
    }
    if (c == 1) {
        result.value = number.digits;
        result.scale = number.scale - factor.exponent;
        RoundToDigits(result, n);
        return true;
    }
    // The quotient digits * 10^s / c, with s chosen so that it has n + 1 or
    // n + 2 digits, and whether a remainder is left.
    if (n > kFastDigits) return false;
    const int s = n + 1 - DigitCount(number.digits) + factor.coefficientDigits;
    u64 quotient = 0;
    u64 rest = 0;
    if (s >= 0) {
        if (s > 19) return false;
        quotient = prim::DivideWide(prim::MultiplyFull(number.digits, kPow10[static_cast<std::size_t>(s)]), c, rest);
    } else {
        if (factor.coefficientDigits - s > 19) return false;
        const u64 divisor = c * kPow10[static_cast<std::size_t>(-s)];
        quotient = number.digits / divisor;
        rest = number.digits - quotient * divisor;
    }
    // One or two digits to drop, by constant divisors.
    const bool two = quotient >= kPow10[static_cast<std::size_t>(n) + 1];
    const u64 kept = two ? quotient / 100 : quotient / 10;
    const u64 dropped = quotient - kept * (two ? 100 : 10);
    const u64 half = two ? 50 : 5;
    result.value = kept + (dropped > half || (dropped == half && (rest != 0 || (kept & 1) != 0)) ? 1 : 0);
    result.scale = number.scale - factor.exponent - s + (two ? 2 : 1);
    return true;
}

// The fast path's result, or false when the text or the factor is not one it takes.
ZIVORE_ALWAYS_INLINE bool FastCoefficient(std::string_view text, const DecimalFactor& factor, Coefficient& result) {
    ShortNumber number;
    if ((!factor.zero && factor.small == 0) || !ReadShort(text, number)) return false;
    return FastCoefficient(number, factor, result);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of v (not 0) into out, most significant first; returns their count.
ZIVORE_ALWAYS_INLINE int WriteDigits(u64 v, char* out) {
    const int count = DigitCount(v);
    char* p = out + count;
    while (v >= 100) {
        const u64 pair = v % 100;
        v /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * pair, 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return count;
}

// Without trailing zeros, range-checked, as the digits and the leading
// exponent of a DecimalValue.
ZIVORE_ALWAYS_INLINE int Normalised(Coefficient& c, char* digits, std::int64_t& exponent) {
    if (c.value == 0) return 0;
    while (c.value % 10 == 0) {
        c.value /= 10;
        ++c.scale;
    }
    const int count = WriteDigits(c.value, digits);
    exponent = c.scale + count - 1;
    if (exponent > kDecimalMaxExponent) throw EOverflow();
    if (exponent < kDecimalMinExponent) return 0;
    return count;
}

std::size_t WriteLayout(bool negative, const char* digits, std::size_t k, std::int64_t x, char* out);

// The digits of a fast result in a buffer of kShortDigits bytes, so that
// they are copied in pieces of a fixed size.
constexpr std::size_t kShortDigits = 40;
constexpr std::size_t kCopy = 20;

// WriteLayout for at most 20 digits, in copies of a fixed size (the bytes
// they put past the text are overwritten or left beyond its end, within
// kMaxDecimalText bytes).
ZIVORE_ALWAYS_INLINE std::size_t WriteShortLayout(
    bool negative, const char (&digits)[kShortDigits], std::size_t k, std::int64_t x, char* out) {
    static_assert(1 + 15 + 1 + kCopy <= kMaxDecimalText && 1 + 2 + 3 + kCopy <= kMaxDecimalText);
    char* p = out;
    *p = '-';
    p += negative ? 1 : 0;
    if (x >= -4 && x <= 14) {
        if (x >= 0) {
            const auto whole = static_cast<std::size_t>(x + 1);
            std::memcpy(p, digits, kCopy);
            if (k <= whole) {
                std::memset(p + k, '0', 16);
                return static_cast<std::size_t>(p + whole - out);
            }
            p[whole] = '.';
            std::memcpy(p + whole + 1, digits + whole, kCopy);
            return static_cast<std::size_t>(p + k + 1 - out);
        }
        const auto zeros = static_cast<std::size_t>(-x - 1);
        constexpr char kZeros[8] = {'0', '.', '0', '0', '0', '0', '0', '0'};
        std::memcpy(p, kZeros, sizeof kZeros);
        std::memcpy(p + 2 + zeros, digits, kCopy);
        return static_cast<std::size_t>(p + 2 + zeros + k - out);
    }
    return WriteLayout(negative, digits, k, x, out);
}

// The rounded coefficient of a fast scaling as a value (0 for none).
DecimalValue ValueOfCoefficient(Coefficient c) {
    DecimalValue value;
    char digits[20];
    std::int64_t exponent = 0;
    const int count = Normalised(c, digits, exponent);
    if (count == 0) return value;
    std::memcpy(value.digits, digits, static_cast<std::size_t>(count));
    value.count = static_cast<std::uint8_t>(count);
    value.exponent = exponent;
    value.negative = c.negative;
    return value;
}

}  // namespace

bool ScaleDecimalFast(std::string_view text, const DecimalFactor& factor, DecimalValue& value) {
    Coefficient c;
    if (!FastCoefficient(text, factor, c)) return false;
    value = ValueOfCoefficient(c);
    return true;
}

void CheckDecimalText(std::string_view text) {
    ShortNumber number;
    if (!ReadShort(text, number)) ParseNumber(text, kFileDecimalMark);
}

DecimalValue ScaleDecimalExact(std::string_view text, const DecimalFactor& factor) {
    ParseNumber(text, kFileDecimalMark);
    DecimalReader reader(factor);
    reader.Begin();
    reader.Feed(text);
    return reader.End();
}

DecimalValue ScaleDecimalValue(std::string_view text, const DecimalFactor& factor) {
    DecimalValue value;
    if (!ScaleDecimalFast(text, factor, value)) value = ScaleDecimalExact(text, factor);
    return value;
}

std::size_t ScaleDecimal(std::string_view text, const DecimalFactor& factor, char* out) {
    Coefficient c;
    if (!FastCoefficient(text, factor, c)) [[unlikely]] {
        return FormatDecimal(ScaleDecimalExact(text, factor), out);
    }
    char digits[kShortDigits];
    std::int64_t exponent = 0;
    const int count = Normalised(c, digits, exponent);
    if (count == 0) {
        out[0] = '0';
        return 1;
    }
    return WriteShortLayout(c.negative, digits, static_cast<std::size_t>(count), exponent, out);
}

std::string ScaleDecimal(std::string_view text, const DecimalFactor& factor) {
    char buffer[kMaxDecimalText];
    return std::string(buffer, ScaleDecimal(text, factor, buffer));
}

DecimalFactor ExactValueFactor(int digits) {
    DecimalFactor one;
    one.zero = false;
    one.digits = digits;
    one.small = 1;
    one.coefficientDigits = 1;
    one.coefficient = {1};
    return one;
}

DecimalValue ExactValueOf(std::string_view text, int digits) {
    bool rounded = false;
    return ExactValueOf(text, digits, rounded);
}

DecimalValue ExactValueOf(std::string_view text, int digits, bool& rounded) {
    DecimalFactor one;
    one.zero = false;
    one.digits = digits;
    one.small = 1;
    one.coefficientDigits = 1;
    DecimalValue value;
    // The fast path needs no coefficient limbs, and so no allocation.
    if (ScaleDecimalFast(text, one, value)) {
        // Its up to 19 digits are rounded only to fewer.
        rounded = digits < 19 && value.count > 0 && ScaleDecimalExact(text, ExactValueFactor()).count > digits;
        return value;
    }
    ParseNumber(text, kFileDecimalMark);
    const DecimalFactor exact = ExactValueFactor(digits);
    DecimalReader reader(exact);
    reader.Begin();
    reader.Feed(text);
    value = reader.End();
    rounded = reader.WasRounded();
    return value;
}

// ---- Printing and comparing ----------------------------------------------------

namespace {

std::size_t WriteLayout(bool negative, const char* digits, std::size_t k, std::int64_t x, char* out) {
    char* p = out;
    if (negative) *p++ = '-';
    if (x >= -4 && x <= 14) {
        if (x >= 0) {
            const auto whole = static_cast<std::size_t>(x + 1);
            if (k <= whole) {
                std::memcpy(p, digits, k);
                std::memset(p + k, '0', whole - k);
                return static_cast<std::size_t>(p + whole - out);
            }
            std::memcpy(p, digits, whole);
            p += whole;
            *p++ = '.';
            std::memcpy(p, digits + whole, k - whole);
            return static_cast<std::size_t>(p + (k - whole) - out);
        }
        const auto zeros = static_cast<std::size_t>(-x - 1);
        std::memcpy(p, "0.0000", 2 + zeros);
        p += 2 + zeros;
        std::memcpy(p, digits, k);
        return static_cast<std::size_t>(p + k - out);
    }
    *p++ = digits[0];
    if (k > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, k - 1);
        p += k - 1;
    }
    *p++ = 'E';
    if (x < 0) *p++ = '-';
    return static_cast<std::size_t>(p + WriteDigits(static_cast<u64>(x < 0 ? -x : x), p) - out);
}

}  // namespace

std::size_t FormatDecimal(const DecimalValue& value, char* out) {
    if (value.IsZero()) {
        out[0] = '0';
        return 1;
    }
    return WriteLayout(value.negative, value.digits, value.count, value.exponent, out);
}

std::string FormatDecimal(const DecimalValue& value) {
    // A value of up to 36 digits may take two characters more than a result.
    char buffer[kMaxDecimalText + 2];
    return std::string(buffer, FormatDecimal(value, buffer));
}

namespace {

int CompareMagnitudes(const DecimalValue& a, const DecimalValue& b) {
    if (a.IsZero() || b.IsZero()) return (a.IsZero() ? 0 : 1) - (b.IsZero() ? 0 : 1);
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    const std::size_t n = std::max(a.count, b.count);
    for (std::size_t i = 0; i < n; ++i) {
        const char da = i < a.count ? a.digits[i] : '0';
        const char db = i < b.count ? b.digits[i] : '0';
        if (da != db) return da < db ? -1 : 1;
    }
    return 0;
}

// Brings places[0 .. width) (least significant first, each the sum or
// difference of two digits) back to digits 0 to 9, carrying and borrowing
// upwards; the top place takes what is left.
void CarryPlaces(int* places, std::size_t width) {
    for (std::size_t i = 0; i + 1 < width; ++i) {
        if (places[i] < 0) {
            places[i] += 10;
            --places[i + 1];
        } else if (places[i] > 9) {
            places[i] -= 10;
            ++places[i + 1];
        }
    }
}

}  // namespace

int CompareDecimal(const DecimalValue& a, const DecimalValue& b) {
    const bool aNegative = a.negative && !a.IsZero();
    const bool bNegative = b.negative && !b.IsZero();
    if (aNegative != bNegative) return aNegative ? -1 : 1;
    const int magnitude = CompareMagnitudes(a, b);
    return aNegative ? -magnitude : magnitude;
}

DecimalValue SubtractDecimal(const DecimalValue& a, const DecimalValue& b, int digits) {
    DecimalValue x = a;
    DecimalValue y = b;
    y.negative = !y.negative && !y.IsZero();
    // x + y, with |x| >= |y|.
    if (CompareMagnitudes(x, y) < 0) std::swap(x, y);
    if (x.IsZero()) return DecimalValue{};
    // A y too small to reach the digits that the rounding reads acts as any
    // other value of its sign that small: one digit far below x's.
    constexpr std::int64_t kReach = 80;
    if (!y.IsZero() && x.exponent - y.exponent > kReach) {
        const bool negative = y.negative;
        y = DecimalValue{};
        y.negative = negative;
        y.count = 1;
        y.digits[0] = '1';
        y.exponent = x.exponent - kReach;
    }
    // Both as digit strings from x's leading digit down to the lowest digit of either.
    constexpr std::size_t kWidth = std::size_t{2} * (kMostDecimalDigits + 2) + kReach + 2;
    const std::int64_t low = std::min(x.exponent - x.count + 1, y.IsZero() ? x.exponent : y.exponent - y.count + 1);
    const auto width = static_cast<std::size_t>(x.exponent - low + 2);  // one more place for a carry
    std::array<int, kWidth> sum{};
    auto place = [&](const DecimalValue& v, int sign) {
        for (std::size_t i = 0; i < v.count; ++i) {
            const auto at = static_cast<std::size_t>(v.exponent - static_cast<std::int64_t>(i) - low);
            sum[at] += sign * (v.digits[i] - '0');
        }
    };
    place(x, 1);
    place(y, x.negative == y.negative ? 1 : -1);
    CarryPlaces(sum.data(), width);
    char text[kWidth];
    std::size_t count = 0;
    for (std::size_t i = width; i-- > 0;) {
        if (count == 0 && sum[i] == 0) continue;
        text[count++] = static_cast<char>('0' + sum[i]);
    }
    return Rounded(x.negative, text, count, 0, false, low, digits);
}

// ---- Exact sums for moving a model -----------------------------------------

namespace {

// The digits places[0 .. width) (least significant first, each 0 to 9) of
// +-integer * 10^low as a WideDecimal without leading or trailing zeros;
// false when they are more than it holds.
bool WideOfPlaces(bool negative, const int* places, std::size_t width, std::int64_t low, WideDecimal& out) {
    std::size_t top = width;
    while (top > 0 && places[top - 1] == 0) --top;
    std::size_t bottom = 0;
    while (bottom < top && places[bottom] == 0) ++bottom;
    out = WideDecimal{};
    if (top == bottom) return true;
    if (top - bottom > static_cast<std::size_t>(kMostWideDigits)) return false;
    out.negative = negative;
    out.count = static_cast<std::uint16_t>(top - bottom);
    out.scale = low + static_cast<std::int64_t>(bottom);
    for (std::size_t i = 0; i < out.count; ++i) out.digits[i] = static_cast<std::uint8_t>(places[top - 1 - i]);
    return true;
}

// The digits of a WideDecimal of up to 19 of them as an integer.
u64 SmallDigits(const WideDecimal& value) {
    u64 digits = 0;
    for (std::size_t i = 0; i < value.count; ++i) digits = digits * 10 + value.digits[i];
    return digits;
}

// The text form of a WideDecimal's digits.
std::string DigitText(const WideDecimal& value) {
    std::string text(value.count, '0');
    for (std::size_t i = 0; i < value.count; ++i) text[i] = static_cast<char>('0' + value.digits[i]);
    return text;
}

constexpr const char* kWideTooLong =
    "The exact sum of a coordinate and the move needs more than 128 significant digits";

}  // namespace

WideDecimal WideOf(const DecimalValue& value) {
    WideDecimal wide;
    if (value.IsZero()) return wide;
    wide.negative = value.negative;
    wide.count = value.count;
    wide.scale = value.exponent - value.count + 1;
    for (std::size_t i = 0; i < value.count; ++i) wide.digits[i] = static_cast<std::uint8_t>(value.digits[i] - '0');
    return wide;
}

bool WideOfText(std::string_view text, WideDecimal& out) {
    ParseNumber(text, kFileDecimalMark);
    const TextParts parts = PartsOf(text, kFileDecimalMark);
    std::size_t length = parts.digits.size();
    std::int64_t scale = parts.scale;
    while (length > 0 && parts.digits[length - 1] == '0') {
        --length;
        ++scale;
    }
    out = WideDecimal{};
    if (length == 0) return true;
    if (length > static_cast<std::size_t>(kMostWideDigits)) return false;
    out.negative = parts.negative;
    out.count = static_cast<std::uint16_t>(length);
    out.scale = scale;
    for (std::size_t i = 0; i < length; ++i) out.digits[i] = static_cast<std::uint8_t>(parts.digits[i] - '0');
    return true;
}

WideDecimal Negated(const WideDecimal& value) {
    WideDecimal negated = value;
    negated.negative = !value.negative && !value.IsZero();
    return negated;
}

bool AddWide(const WideDecimal& a, const WideDecimal& b, WideDecimal& out) {
    if (a.IsZero() || b.IsZero()) {
        out = a.IsZero() ? b : a;
        return true;
    }
    const std::int64_t low = std::min(a.scale, b.scale);
    const std::int64_t high = std::max(a.scale + a.count, b.scale + b.count);
    // A sum whose places span more than a WideDecimal holds (and a carry)
    // has more digits than it holds: its lowest and highest are not 0.
    if (high - low > kMostWideDigits + 1) return false;
    const auto width = static_cast<std::size_t>(high - low + 1);
    std::array<int, kMostWideDigits + 3> places{};
    // The larger magnitude first, so that the sum's sign is its sign.
    auto magnitude = [&](const WideDecimal& v) { return v.scale + v.count; };
    bool aFirst = true;
    if (magnitude(a) != magnitude(b)) {
        aFirst = magnitude(a) > magnitude(b);
    } else {
        // Same leading place: compare digit by digit.
        int order = 0;
        for (std::size_t i = 0; i < std::max(a.count, b.count) && order == 0; ++i) {
            const int da = i < a.count ? a.digits[i] : 0;
            const int db = i < b.count ? b.digits[i] : 0;
            order = da - db;
        }
        aFirst = order >= 0;
    }
    const WideDecimal& x = aFirst ? a : b;
    const WideDecimal& y = aFirst ? b : a;
    auto place = [&](const WideDecimal& v, int sign) {
        for (std::size_t i = 0; i < v.count; ++i) {
            const auto at = static_cast<std::size_t>(v.scale + static_cast<std::int64_t>(v.count - 1 - i) - low);
            places[at] += sign * v.digits[i];
        }
    };
    place(x, 1);
    place(y, x.negative == y.negative ? 1 : -1);
    CarryPlaces(places.data(), width);
    return WideOfPlaces(x.negative, places.data(), width, low, out);
}

bool HalveWide(const WideDecimal& value, WideDecimal& out) {
    // value / 2 = value * 5 / 10: one digit more at most.
    std::array<int, kMostWideDigits + 1> places{};
    int carry = 0;
    for (std::size_t i = 0; i < value.count; ++i) {
        const int t = value.digits[value.count - 1 - i] * 5 + carry;
        places[i] = t % 10;
        carry = t / 10;
    }
    places[value.count] = carry;
    return WideOfPlaces(value.negative, places.data(), std::size_t{value.count} + 1, value.scale - 1, out);
}

DecimalValue ScaleWide(const WideDecimal& value, const DecimalFactor& factor) {
    if (value.count <= 19) {
        const ShortNumber number{value.negative, SmallDigits(value), value.scale};
        Coefficient c;
        if (FastCoefficient(number, factor, c)) return ValueOfCoefficient(c);
    }
    DecimalReader reader(factor);
    reader.Begin();
    if (value.negative) reader.Feed("-");
    reader.Feed(DigitText(value));
    return reader.End(value.scale);
}

std::size_t ScaleMovedDecimal(
    std::string_view text, bool negate, const WideDecimal& move, const DecimalFactor& factor, char* out) {
    ShortNumber number;
    if (move.count <= 19 && ReadShort(text, number)) {
        // Both as integers of the lower scale, if each stays below 10^19.
        constexpr u64 kMost = kPow10[19] - 1;
        const bool negative = number.negative != negate;
        const u64 moveDigits = SmallDigits(move);
        const std::int64_t low = number.digits == 0 ? move.scale : std::min(number.scale, move.scale);
        const std::int64_t numberShift = number.scale - low;
        const std::int64_t moveShift = move.scale - low;
        const bool fits = numberShift <= 19 && moveShift <= 19 &&
                          (number.digits == 0 || DigitCount(number.digits) + numberShift <= 19) &&
                          (move.IsZero() || DigitCount(moveDigits) + moveShift <= 19);
        if (fits) {
            const u64 a = number.digits == 0 ? 0 : number.digits * kPow10[static_cast<std::size_t>(numberShift)];
            const u64 b = move.IsZero() ? 0 : moveDigits * kPow10[static_cast<std::size_t>(moveShift)];
            ShortNumber sum{negative, 0, low};
            bool takes = true;
            if (negative == move.negative || b == 0) {
                takes = a <= kMost - b;
                sum.digits = a + b;
                if (a == 0) sum.negative = move.negative;
            } else if (a >= b) {
                sum.digits = a - b;
            } else {
                sum.digits = b - a;
                sum.negative = move.negative;
            }
            Coefficient c;
            if (takes && FastCoefficient(sum, factor, c)) {
                char digits[kShortDigits];
                std::int64_t exponent = 0;
                const int count = Normalised(c, digits, exponent);
                if (count == 0) {
                    out[0] = '0';
                    return 1;
                }
                return WriteShortLayout(c.negative, digits, static_cast<std::size_t>(count), exponent, out);
            }
        }
    }
    WideDecimal value;
    WideDecimal sum;
    if (!WideOfText(text, value) || !AddWide(negate ? Negated(value) : value, move, sum)) {
        throw Exception(kWideTooLong);
    }
    return FormatDecimal(ScaleWide(sum, factor), out);
}

DecimalFactor FactorOfWide(const WideDecimal& value, int digits, bool divides) {
    return FactorOfDigits(value.negative, DigitText(value), value.scale, digits, divides);
}

}  // namespace zivore
