#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/GeneralFormat.h"
#include "number/PowersOfTen.h"

namespace zivore {
namespace {

Extended Parse(const std::string& text, char mark = '.') { return ParseNumber(text, mark); }

std::string General(Extended x, char mark = '.') { return FormatGeneral(x, mark); }

// 2^power as an extended value.
Extended PowerOfTwo(int power) { return MakeExtended(false, kExtendedBias + power, 0x8000000000000000u); }

TEST(ParseNumber, AcceptedTexts) {
    const struct {
        const char* text;
        Extended value;
    } cases[] = {
        {"1", FromUint64(1)},
        {"+1", FromUint64(1)},
        {" 1 ", FromUint64(1)},
        {"1e", FromUint64(1)},
        {"1e+", FromUint64(1)},
        {"1.", FromUint64(1)},
        {"1.0e0", FromUint64(1)},
        {"10e-1", FromUint64(1)},
        {"1E0", FromUint64(1)},
        {"0", Extended{}},
        {".", Extended{}},
        {"0.0e99", Extended{}},
        {"1.5e3", FromUint64(1500)},
        {"   -7", FromInt64(-7)},
        {".5", PowerOfTwo(-1)},
        {"18446744073709551615", MakeExtended(false, kExtendedBias + 63, 0xFFFFFFFFFFFFFFFFu)},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.value) << '"' << c.text << '"';
    // A minus sign gives a negative zero.
    EXPECT_EQ(Parse("-0"), Negate(Extended{}));
    EXPECT_EQ(Parse("-."), Negate(Extended{}));
}

TEST(ParseNumber, RejectedTextsQuoteTheWholeText) {
    for (const char* text : {"1 2", "1.2.3", "-", "+", "e", "e5", "1e5e", "1-2", "--1", "1,5", "", "1e4933", "1e5000",
                             "\t1", "1\t", "0x10", "1e+-2", " ", "1e5 5"}) {
        try {
            Parse(text);
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

TEST(ParseNumber, ExponentDigitsStopAtFiveHundred) {
    // 1e0500 is about 10^500: the digits stop once the value reaches 500.
    EXPECT_EQ(Parse("1e0500"), Parse("1e500"));
    EXPECT_THROW(Parse("1e4999"), EConvertError);   // valid form, beyond the extended range
    EXPECT_THROW(Parse("1e50000"), EConvertError);  // a digit is left over
    EXPECT_THROW(Parse("1e-5000"), EConvertError);
    EXPECT_EQ(Parse("0e4999"), Extended{});
    EXPECT_EQ(Parse("1e-4999"), Extended{});  // underflows quietly
    // Below the normal range, with gradually fewer bits: 1 / 10^12 / 10^320 / 10^4608.
    EXPECT_EQ(Parse("1e-4940"), MakeExtended(false, 0, 0x0000000663278E62u));
}

TEST(ParseNumber, AccumulatesDigitByDigitNotCorrectlyRounded) {
    // Past 2^64 the accumulator rounds after the multiplication and again after
    // the addition of each further digit.
    // 12345678901234567890 * 10 is a tie at 2^3 units and goes to the even
    // significand ...CD86; adding 1 is lost. The correctly rounded value would be ...CD87.
    EXPECT_EQ(Parse("12345678901234567890"), MakeExtended(false, kExtendedBias + 63, 0xAB54A98CEB1F0AD2u));
    EXPECT_EQ(Parse("123456789012345678901"), MakeExtended(false, kExtendedBias + 66, 0xD629D3F025E6CD86u));
    // 1 / 10 in one rounded division: the nearest extended value of 0.1.
    EXPECT_EQ(Parse("0.1"), MakeExtended(false, kExtendedBias - 4, 0xCCCCCCCCCCCCCCCDu));
}

TEST(ParseNumber, LongRunOfZerosOverflowsTheAccumulator) {
    // Mathematically 1, but the accumulator passes the extended range on the way.
    const std::string text = "1" + std::string(4940, '0') + "e-4940";
    EXPECT_THROW(Parse(text), EConvertError);
    // Leading zeros keep the accumulator at zero, however many.
    EXPECT_EQ(Parse(std::string(10000, '0') + "1"), FromUint64(1));
    EXPECT_EQ(Parse("0." + std::string(6000, '0') + "1"), Extended{});
}

TEST(ParseNumber, DecimalMarkIsAParameter) {
    EXPECT_EQ(Parse("2,54", ','), Parse("2.54", '.'));
    EXPECT_THROW(Parse("1.5", ','), EConvertError);
    EXPECT_EQ(Parse(",5", ','), PowerOfTwo(-1));
}

TEST(ParseNumber, HugeTextsDoNotCrash) {
    EXPECT_THROW(Parse(std::string(100000, '9')), EConvertError);  // overflows
    EXPECT_THROW(Parse(std::string(100000, '-')), EConvertError);
    EXPECT_THROW(Parse(std::string(1, '\0')), EConvertError);
    EXPECT_EQ(Parse(std::string(50000, ' ') + "1" + std::string(50000, ' ')), FromUint64(1));
}

TEST(FormatGeneral, Examples) {
    unsigned flags = 0;
    const Extended third = Divide(FromUint64(1), FromUint64(3), flags);
    const Extended twoThirds = Divide(FromUint64(2), FromUint64(3), flags);
    const struct {
        Extended value;
        const char* text;
    } cases[] = {
        {FromUint64(1500), "1500"},
        {PowerOfTwo(-1), "0.5"},
        {Negate(Multiply(FromUint64(7), PowerOfTwo(-3), flags)), "-0.875"},
        {PowerOfTwo(-13), "0.0001220703125"},
        {PowerOfTwo(-14), "6.103515625E-5"},
        {Parse("1e-5"), "1E-5"},
        {PowerOfTwo(40), "1099511627776"},
        {FromUint64(999999999999999), "999999999999999"},
        {Negate(FromUint64(123456789012345)), "-123456789012345"},  // the longest text without exponent
        {FromUint64(1000000000000000), "1E15"},
        {FromUint64(100000000000000), "100000000000000"},
        {PowerOfTwo(50), "1.12589990684262E15"},
        {third, "0.333333333333333"},
        {twoThirds, "0.666666666666667"},
        {Negate(PowerOfTwo(-20)), "-9.5367431640625E-7"},
        {MakeExtended(false, kExtendedBias + 126, 0xFFFFFFFFFF000000u), "1.70141183460314E38"},
        {PowerOfTwo(-128), "2.93873587705572E-39"},
        {Parse("9.9999999999999999e14"), "1E15"},
        {Extended{}, "0"},
        {Negate(Extended{}), "0"},
        {FromUint64(7), "7"},
        {FromUint64(10), "10"},
    };
    for (const auto& c : cases) EXPECT_EQ(General(c.value), c.text);
}

TEST(FormatGeneral, UsesTheDecimalMark) {
    EXPECT_EQ(General(PowerOfTwo(-1), ','), "0,5");
    EXPECT_EQ(General(PowerOfTwo(-14), ','), "6,103515625E-5");
}

TEST(ToDecimalForm, DigitsAndExponent) {
    const DecimalForm form = ToDecimalForm(Negate(FromUint64(1500)));
    EXPECT_TRUE(form.negative);
    EXPECT_EQ(form.exponent, 4);
    EXPECT_EQ(std::string(form.digits, form.count), "15");
    const DecimalForm zero = ToDecimalForm(Negate(Extended{}));
    EXPECT_FALSE(zero.negative);
    EXPECT_EQ(zero.count, 0);
    EXPECT_EQ(zero.exponent, 0);
    // Below the normal extended range counts as zero.
    EXPECT_EQ(ToDecimalForm(MakeExtended(false, 0, 1)).count, 0);
}

// The 16th digit is judged on the 18-digit integer D, not on the exact value.
// 0.1 + 2^-... values like 1.00000000000000049999 need D's digits: the test
// value is the Real6-rounded 0.1 times 100, whose 18 digits decide.
TEST(ToDecimalForm, RoundsOnTheSixteenthDigitOfD) {
    // 2^-1 * (1 + 2^-53) = 0.50000000000000005551..: D = 500000000000000055,
    // the 16th digit is 0, so 0.5 exactly.
    EXPECT_EQ(General(MakeExtended(false, kExtendedBias - 1, 0x8000000000000800u)), "0.5");
    // 1 + 5e-15 lies between; the 16th digit 5 rounds up: 1.00000000000001.
    EXPECT_EQ(General(Parse("1.000000000000005")), "1.00000000000001");
    EXPECT_EQ(General(Parse("1.0000000000000049")), "1");
    // All fifteen digits 9 and a carry: a new leading digit.
    EXPECT_EQ(General(Parse("0.9999999999999996")), "1");
    EXPECT_EQ(General(Parse("99999999999999.96")), "100000000000000");
}

// The printing by its definition, one plain extended operation at a time and
// the digits by std::to_string: the value scaled by 10^(18 - n) for the
// estimate n of its digit count, rounded to an integer, divided by ten (and
// rounded again) when that gave 19 digits; the last three of the digits
// dropped, rounded half up; trailing zeros off. "" and exponent 0 for none.
std::string ReferenceDigits(Extended x, int& exponent) {
    exponent = 0;
    if (IsZeroOrSubnormal(x) || !IsFinite(x)) return "";
    unsigned flags = 0;
    int n = ((UnbiasedExponent(x) * 19728) >> 16) + 1;
    Extended y = RoundToInteger(ScaleByPowerOfTen(Abs(x), 18 - n, flags), flags);
    if (Compare(y, powers::kSmall[18]) >= 0) {
        y = RoundToInteger(Divide(y, powers::kSmall[1], flags), flags);
        ++n;
    }
    std::string digits = std::to_string(ToUint64(y));
    const bool up = digits.size() >= 3 && digits[digits.size() - 3] >= '5';
    digits.resize(digits.size() >= 3 ? digits.size() - 3 : 0);
    std::uint64_t kept = (digits.empty() ? 0 : std::stoull(digits)) + (up ? 1 : 0);
    if (kept == 1'000'000'000'000'000u) {
        kept /= 10;
        ++n;
    }
    while (kept != 0 && kept < 100'000'000'000'000u) {
        kept *= 10;
        --n;
    }
    if (kept == 0) return "";
    digits = std::to_string(kept);
    while (digits.back() == '0') digits.pop_back();
    exponent = n;
    return digits;
}

std::string ReferenceGeneral(Extended x, char mark) {
    int n = 0;
    const std::string digits = ReferenceDigits(x, n);
    if (digits.empty()) return "0";
    const int k = static_cast<int>(digits.size());
    std::string text = IsNegative(x) ? "-" : "";
    if (n > 15 || n < -3) {
        text += digits[0];
        if (k > 1) text += mark + digits.substr(1);
        text += "E" + std::to_string(n - 1);
    } else if (n >= 1) {
        text += digits.substr(0, static_cast<std::size_t>(std::min(n, k))) +
                std::string(static_cast<std::size_t>(std::max(n - k, 0)), '0');
        if (k > n) text += mark + digits.substr(static_cast<std::size_t>(n));
    } else {
        text += std::string("0") + mark + std::string(static_cast<std::size_t>(-n), '0') + digits;
    }
    return text;
}

class Random {
public:
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
};

// Every six-byte real exponent with random fractions (what a run prints),
// extended values of every size with full significands (the slower scalings
// included), and values whose digits lie on and around the rounding
// boundaries of the 16th and 19th digit.
TEST(FormatGeneral, MatchesTheDefinitionOnManyValues) {
    Random random;
    auto expect = [](Extended x, char mark, int& failures) {
        const std::string actual = FormatGeneral(x, mark);
        const std::string expected = ReferenceGeneral(x, mark);
        int n = 0;
        const std::string digits = ReferenceDigits(x, n);
        const DecimalForm form = ToDecimalForm(x);
        const bool formAgrees = std::string(form.digits, form.count) == digits && form.exponent == n &&
                                form.negative == (!digits.empty() && IsNegative(x));
        if ((actual != expected || !formAgrees) && ++failures <= 10) {
            ADD_FAILURE() << std::hex << x.signExponent << ':' << x.significand << std::dec << ": " << actual
                          << ", expected " << expected << "; digits " << std::string(form.digits, form.count) << " e"
                          << form.exponent << ", expected " << digits << " e" << n;
        }
    };
    int failures = 0;
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (int i = 0; i < 1500; ++i) {
            const std::uint64_t fraction = random.Next() >> 25;  // 39 bits
            const std::uint64_t significand = (std::uint64_t{1} << 63) | (fraction << 24);
            expect(MakeExtended(random.Below(2) == 0, exponent - 129 + kExtendedBias, significand), '.', failures);
        }
    }
    for (int i = 0; i < 100000; ++i) {
        const int exponent = i % 10 == 0 ? 1 + random.Below(0x7FFE) : kExtendedBias - 300 + random.Below(600);
        expect(MakeExtended(random.Below(2) == 0, exponent, random.Next() | (std::uint64_t{1} << 63)), ',', failures);
    }
    // Digits ...d5 followed by zeros or nines, or a 19th digit of 5, at every
    // decimal exponent the texts reach.
    const char* tails[] = {"5", "49999", "50001", "4999999999", "5000000001", "95", "05"};
    for (int i = 0; i < 60000; ++i) {
        std::string text = std::to_string(100'000'000'000'000u + random.Next() % 900'000'000'000'000u);
        if (i % 3 == 0) text.replace(text.size() - 3, 3, "999");
        text += tails[random.Below(7)];
        text += "e" + std::to_string(random.Below(100) - 60);
        expect(ParseNumber(text, '.'), '.', failures);
    }
    EXPECT_EQ(failures, 0);
}

// The two halves of digits that FifteenOfScaled divides out of d side by
// side against the 15 digits kept first and split after: d of 18 and 19 digits at
// the ends of their ranges, on and around the half-up points of the 16th
// digit (a carry through all fifteen included), and random values.
TEST(FifteenOfScaled, GroupsAgreeWithTheKeptDigits) {
    std::vector<std::uint64_t> values = {
        100'000'000'000'000'000u,   999'999'999'999'999'999u,        999'999'999'999'999'499u,
        999'999'999'999'999'500u,   1'000'000'000'000'000'000u,      9'999'999'999'999'994'999u,
        9'999'999'999'999'995'000u, 10'000'000'000'000'000'000u - 1, 123'456'789'012'345'499u,
        123'456'789'012'345'500u,   1'234'567'890'123'454'995u,      1'234'567'890'123'454'994u};
    Random random;
    for (int i = 0; i < 100'000; ++i) {
        values.push_back(100'000'000'000'000'000u + random.Next() % 900'000'000'000'000'000u);
        values.push_back(general::kTenTo18 + random.Next() % (9 * general::kTenTo18));
    }
    // 19 digits around the points where the 16th digit rounds up, and where
    // the tenth taken first is a tie (an odd or even tenth before it).
    for (int i = 0; i < 20'000; ++i) {
        const std::uint64_t base = general::kTenTo18 + (random.Next() % (9 * general::kTenTo18 / 10'000)) * 10'000;
        for (const std::uint64_t tail : {4'994u, 4'995u, 4'996u, 4'999u, 5'000u, 5'004u, 5'005u, 9'995u, 9'999u}) {
            values.push_back(base + tail);
        }
    }
    for (const std::uint64_t d : values) {
        int exponent = 3;
        const general::Fifteen groups = general::FifteenOfScaled(d, exponent);
        // 19 digits: d / 10 rounded to the nearest integer, ties to even, first.
        const bool nineteen = d >= general::kTenTo18;
        const std::uint64_t tenth = d / 10 + ((d % 10 > 5 || (d % 10 == 5 && (d / 10) % 2 == 1)) ? 1 : 0);
        int expectedExponent = nineteen ? 4 : 3;
        const std::uint64_t kept = KeepFifteenDigits(nineteen ? tenth : d, 1'000, expectedExponent);
        const general::Fifteen expected = general::SplitFifteen(kept);
        ASSERT_EQ(groups.firstEight, expected.firstEight) << d;
        ASSERT_EQ(groups.lastEight, expected.lastEight) << d;
        ASSERT_EQ(exponent, expectedExponent) << d;
    }
}

// The digits made in words, and in an SSE2 register where the build has
// one, against the plain text of the 15 digits and their count without the
// trailing zeros: every four-digit group from 0000 to 9999 in each of the
// four places, every count of trailing zeros, the ends of the range, and
// random values. (The portable build makes them in words only.)
TEST(DigitCharacters, RegisterAndWordFormsGiveThePlainDigits) {
    std::vector<std::uint64_t> values = {100'000'000'000'000u, 999'999'999'999'999u, 100'000'000'000'001u,
                                         123'456'789'012'345u, 909'090'909'090'909u};
    for (std::uint64_t group = 0; group < 10'000; ++group) {
        values.push_back(100'000'000'000'000u + group * 10'000'000'000u);  // digits 2 to 5
        values.push_back(123'400'000'000'000u + group * 10'000'000u);
        values.push_back(567'800'000'000'000u + group * 1'000u);
        values.push_back(987'654'321'098'000u + group % 1'000);
        values.push_back(std::max<std::uint64_t>(group, 1) * 100'000'000'000u + 12'345'678'901u % 100'000'000'000u);
    }
    std::uint64_t zeros = 1;
    for (int i = 0; i < 15; ++i, zeros *= 10) values.push_back(100'000'000'000'000u + 7 * zeros);
    Random random;
    for (int i = 0; i < 200'000; ++i) values.push_back(100'000'000'000'000u + random.Next() % 900'000'000'000'000u);
    for (const std::uint64_t kept : values) {
        if (kept < 100'000'000'000'000u || kept > 999'999'999'999'999u) continue;
        const std::string plain = std::to_string(kept) + "0";
        const int plainCount = static_cast<int>(std::to_string(kept).find_last_not_of('0')) + 1;
        int wordCount = 0;
        char inWords[16];
        general::StoreSixteen(general::DigitCharactersInWords(general::SplitFifteen(kept), wordCount), inWords);
        ASSERT_EQ(std::string(inWords, 16), plain) << kept;
        ASSERT_EQ(wordCount, plainCount) << kept;
#if ZIVORE_HAVE_SSE2_DIGITS
        int registerCount = 0;
        char inRegister[16];
        general::StoreText(general::DigitCharactersInSse2(general::SplitFifteen(kept), registerCount), inRegister);
        ASSERT_EQ(std::string(inRegister, 16), plain) << kept;
        ASSERT_EQ(registerCount, plainCount) << kept;
#endif
    }
}

TEST(ScaleByPowerOfTen, StepsThroughTheThreeTables) {
    unsigned flags = 0;
    const Extended one = FromUint64(1);
    EXPECT_EQ(ScaleByPowerOfTen(one, 0, flags), one);
    EXPECT_EQ(ScaleByPowerOfTen(one, 27, flags), powers::kSmall[27]);
    EXPECT_EQ(ScaleByPowerOfTen(one, 32, flags), powers::kMedium[0]);
    EXPECT_EQ(ScaleByPowerOfTen(one, 512, flags), powers::kLarge[0]);
    // 10^545 = 10^1 * 10^32 * 10^512, three rounded products in that order;
    // 10^-545 the three quotients.
    EXPECT_EQ(ScaleByPowerOfTen(one, 545, flags), MakeExtended(false, 0x4711, 0xAEF3996593F8DAB4u));
    EXPECT_EQ(ScaleByPowerOfTen(one, -545, flags), MakeExtended(false, 0x38EC, 0xBB4C2CD1D1FFA9EBu));
    EXPECT_EQ(ScaleByPowerOfTen(one, -5120, flags), Extended{});
    flags = 0;
    ScaleByPowerOfTen(one, 4933, flags);
    EXPECT_NE(flags & fpflag::kOverflow, 0u);
}

}  // namespace
}  // namespace zivore
