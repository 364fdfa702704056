#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"

namespace zivore {
namespace {

struct ScaleCase {
    const char* number;
    const char* result;  // nullptr: EOverflow
};

void ExpectScaled(Real6 factor, const ScaleCase& c) {
    Real6 scratch;
    if (c.result == nullptr) {
        try {
            ScaleNumber(c.number, factor, scratch);
            ADD_FAILURE() << c.number << " did not overflow";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message(), "Floating point overflow");
        }
        return;
    }
    EXPECT_EQ(ScaleNumber(c.number, factor, scratch), c.result) << c.number;
}

TEST(ScaleNumber, ByTheValueHundred) {
    const Real6 factor = FactorFromValue("100", '.');
    const ScaleCase cases[] = {
        {"1.5", "150"},
        {"-1.25", "-125"},
        {".5", "50"},
        {"5.", "500"},
        {"-0", "0"},
        {".", "0"},
        {"+1", "100"},
        {"1e", "100"},
        {"1e3", "100000"},
        {"0.123456", "12.3456000000006"},
        {"3.14159265358979", "314.159265358932"},
        {"1.5e-3", "0.150000000000091"},
        {"0.00001", "0.000999999999999446"},
        {"123.456", "12345.599999994"},
        {"-45.678", "-4567.80000000447"},
        {"12345678901234567890", "1.23456789012413E21"},
        {"1e36", "9.99999999999918E37"},
        {"1e37", nullptr},
        {"1.5e+2", "15000"},
        {"1", "100"},
        {"1.0", "100"},
    };
    for (const auto& c : cases) ExpectScaled(factor, c);
}

TEST(ScaleNumber, ByTheReciprocalOfHundred) {
    const Real6 factor = FactorFromReciprocal("100", '.');
    const ScaleCase cases[] = {
        {"1.5", "0.0150000000000148"},   {"10", "0.100000000000023"},           {"1e3", "10"},
        {"0.0001", "1.000000000001E-6"}, {"-0.000123", "-1.23000000000137E-6"}, {"1e-37", "0"},
        {"3", "0.0300000000000296"},
    };
    for (const auto& c : cases) ExpectScaled(factor, c);
}

TEST(ScaleNumber, ByOnePassesOnlyThroughReal6) {
    const Real6 factor = FactorFromValue("1", '.');
    const ScaleCase cases[] = {
        {"0.1", "0.100000000000023"},
        {"0.0001", "9.9999999999989E-5"},
        {"-0.00001", "-9.99999999999612E-6"},
        {"123456789012345", "123456789012352"},
        {"1e14", "100000000000000"},
        {"1e15", "1E15"},
        {"3e-39", "2.99999999999964E-39"},
        {"2.9e-39", "0"},
        {"1e-500", "0"},
        {"1.7e38", "1.70000000000002E38"},
        {"1.71e38", nullptr},
        {"1e0500", nullptr},
        // Quotients that round onto a rounding point of the Real6 (so away
        // from zero) while the parse's estimate lies 3 and 2 below them.
        {"0.000960402749", "0.000960402749000444"},
        {"-0.008042225234", "-0.00804222523400711"},
    };
    for (const auto& c : cases) ExpectScaled(factor, c);
}

TEST(ScaleNumber, FurtherFactors) {
    // The product of 2.5 and the factor 0.3 lies halfway between two Real6
    // values and rounds away from zero.
    ExpectScaled(FactorFromValue("0.3", '.'), {"2.5", "0.750000000000909"});
    ExpectScaled(FactorFromValue("2.54", '.'), {"1.5", "3.81000000000131"});
    ExpectScaled(FactorFromReciprocal("2.54", '.'), {"2.54", "1"});
    for (const char* zeroFactor : {"0", "-0"}) {
        ExpectScaled(FactorFromReciprocal(zeroFactor, '.'), {"12.5", "0"});
        ExpectScaled(FactorFromValue(zeroFactor, '.'), {"-3", "0"});
    }
    ExpectScaled(FactorFromValue("1e-40", '.'), {"5", "0"});
    ExpectScaled(FactorFromValue("-1", '.'), {"2.5", "-2.5"});
}

TEST(ScaleNumber, InvalidTextsQuoteTheText) {
    const Real6 factor = FactorFromValue("100", '.');
    for (const char* text : {"1.2.3", "-", "+", "e", "e5", "1e5e", "1-2", "--1", "", "1e4933", "1e5000"}) {
        Real6 scratch;
        try {
            ScaleNumber(text, factor, scratch);
            ADD_FAILURE() << '"' << text << "\" was accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

TEST(ScaleNumber, ScratchHoldsTheLastScaledValueAndSurvivesErrors) {
    const Real6 factor = FactorFromValue("100", '.');
    Real6 scratch;
    ScaleNumber("1.5", factor, scratch);
    EXPECT_EQ(scratch, FactorFromValue("150", '.'));
    EXPECT_THROW(ScaleNumber("1e37", factor, scratch), EOverflow);
    // The overflowing product left the parsed number in place.
    EXPECT_EQ(scratch, FactorFromValue("1e37", '.'));
}

// The scaling by the general operations of its stages, as a run would do it
// without the fast paths: the text, or the error's kind and message; the
// scratch value left behind goes into `scratch`.
std::string GeneralOutcome(const std::string& text, Real6 factor, Real6& scratch) {
    try {
        scratch = ToReal6(ParseNumber(text, '.'));
        unsigned flags = 0;
        const Extended product = Multiply(FromReal6(scratch), FromReal6(factor), flags);
        scratch = ToReal6(product);
        return FormatGeneral(FromReal6(scratch), '.');
    } catch (const EConvertError& e) {
        return "!convert " + e.Message();
    } catch (const EOverflow& e) {
        return "!overflow " + e.Message();
    }
}

std::string Outcome(const std::string& text, Real6 factor, Real6& scratch) {
    try {
        return ScaleNumber(text, factor, scratch);
    } catch (const EConvertError& e) {
        return "!convert " + e.Message();
    } catch (const EOverflow& e) {
        return "!overflow " + e.Message();
    }
}

// Random number texts of the shapes the fast paths take and of those next to
// them: signs, up to 18 digits before and after the mark (so lengths on both
// sides of the 16 characters the fast path reads), leading zeros, and now and
// then a blank, an exponent, a second mark or another character in between.
TEST(ScaleNumber, FastPathsMatchTheGeneralOperations) {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    auto below = [&next](int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); };
    std::vector<Real6> factors = {
        FactorFromValue("100", '.'),  FactorFromReciprocal("100", '.'),
        FactorFromValue("2.54", '.'), FactorFromReciprocal("2.54", '.'),
        FactorFromValue("0.3", '.'),  FactorFromValue("1", '.'),
        FactorFromValue("-2", '.'),   FactorFromValue("1e-30", '.'),
        FactorFromValue("7e30", '.'), Real6{},
    };
    for (int i = 0; i < 20; ++i) {
        Real6 raw;
        const std::uint64_t bits = next();
        for (std::size_t b = 0; b < 6; ++b) raw.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
        factors.push_back(raw);
    }
    const char junk[] = {' ', 'e', 'E', '+', '-', '.', ',', 'x', '0'};
    int failures = 0;
    for (int i = 0; i < 150000; ++i) {
        std::string text = below(3) == 0 ? "-" : below(4) == 0 ? "+" : "";
        const int integerDigits = below(19);
        for (int d = 0; d < integerDigits; ++d)
            text += static_cast<char>('0' + (d == 0 && below(4) == 0 ? 0 : below(10)));
        if (below(10) < 7) {
            text += '.';
            const int decimals = below(19);
            for (int d = 0; d < decimals; ++d) text += static_cast<char>('0' + below(10));
        }
        if (below(20) == 0)
            text.insert(static_cast<std::size_t>(below(static_cast<int>(text.size()) + 1)), 1, junk[below(9)]);
        const Real6 factor = factors[static_cast<std::size_t>(below(static_cast<int>(factors.size())))];
        const Real6 start{{0x81, 1, 2, 3, 4, 5}};  // a failed rounding keeps it
        Real6 fast = start;
        Real6 general = start;
        const std::string actual = Outcome(text, factor, fast);
        const std::string expected = GeneralOutcome(text, factor, general);
        if ((actual != expected || fast != general) && ++failures <= 10) {
            ADD_FAILURE() << '"' << text << "\": " << actual << ", expected " << expected;
        }
    }
    EXPECT_EQ(failures, 0);
}

// The scaled text is printed from the six-byte product's fields; it must be
// FormatGeneral of the product in every exponent of the six-byte range (those
// whose power of ten is no exact extended value, or whose digits need a carry
// or a 19th digit, included), as the product ScaleNumber leaves in scratch.
TEST(ScaleNumber, PrintsTheProductAsFormatGeneralInEveryExponent) {
    const char* const numbers[] = {"1", "-1.5", "0.000123", "123456.789", "9.99999999999999", "-3.14159265358979"};
    const std::uint8_t fractions[][5] = {
        {0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {0x71, 0x3D, 0x0A, 0xD7, 0x23}, {0x01, 0, 0, 0, 0x40}};
    int failures = 0;
    for (int exponent = 1; exponent <= 255; ++exponent) {
        for (const auto& fraction : fractions) {
            Real6 factor{
                {static_cast<std::uint8_t>(exponent), fraction[0], fraction[1], fraction[2], fraction[3], fraction[4]}};
            for (const char* number : numbers) {
                Real6 scratch;
                std::string text;
                try {
                    text = ScaleNumber(number, factor, scratch);
                } catch (const EOverflow&) {
                    continue;  // beyond the six-byte range: no product to print
                }
                const std::string expected = FormatGeneral(FromReal6(scratch), '.');
                if (text != expected && ++failures <= 10) {
                    ADD_FAILURE() << number << " times exponent " << exponent << ": " << text << ", expected "
                                  << expected;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Files always use the full stop, whatever the locale's decimal mark: a factor
// typed as 2,54 under a comma locale equals 2.54 under a full-stop one.
TEST(Factor, DecimalMarkOnlyForTheTypedScale) {
    EXPECT_EQ(FactorFromValue("2,54", ','), FactorFromValue("2.54", '.'));
    EXPECT_THROW(FactorFromValue("2.54", ','), EConvertError);
    Real6 scratch;
    EXPECT_EQ(ScaleNumber("1.5", FactorFromValue("100", ','), scratch), "150");
    EXPECT_EQ(ScaleNumber("3", FactorFromReciprocal("100", ','), scratch), "0.0300000000000296");
}

TEST(Factor, BitPatterns) {
    const struct {
        Real6 factor;
        std::array<std::uint8_t, 6> bytes;
    } cases[] = {
        {FactorFromValue("100", '.'), {0x87, 0, 0, 0, 0, 0x48}},
        {FactorFromReciprocal("100", '.'), {0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},
        {FactorFromValue("2.54", '.'), {0x82, 0xF6, 0x28, 0x5C, 0x8F, 0x22}},
        {FactorFromReciprocal("0", '.'), {0, 0, 0, 0, 0, 0}},
        {FactorFromReciprocal("-0", '.'), {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.factor.bytes, c.bytes);
}

TEST(Factor, OutOfRangeOverflows) {
    EXPECT_THROW(FactorFromValue("1e39", '.'), EOverflow);
    EXPECT_THROW(FactorFromReciprocal("1e-39", '.'), EOverflow);
    EXPECT_THROW(FactorFromReciprocal("5e-39", '.'), EOverflow);
    EXPECT_NO_THROW(FactorFromReciprocal("6e-39", '.'));
    // The reciprocal of an extended subnormal overflows in the division itself.
    EXPECT_THROW(FactorFromReciprocal("1e-4940", '.'), EOverflow);
    EXPECT_THROW(FactorFromValue("abc", '.'), EConvertError);
    EXPECT_THROW(FactorFromReciprocal("", '.'), EConvertError);
}

TEST(FormatFactor, Examples) {
    const struct {
        Real6 factor;
        const char* text;
    } cases[] = {
        {FactorFromValue("100", '.'), " 1.00000000000000E+0002"},
        {FactorFromReciprocal("100", '.'), " 1.00000000000051E-0002"},
        {FactorFromValue("2.54", '.'), " 2.54000000000087E+0000"},
        {FactorFromReciprocal("2.54", '.'), " 3.93700787401485E-0001"},
        {FactorFromValue("12.7", '.'), " 1.26999999999971E+0001"},
        {FactorFromValue("0.3", '.'), " 3.00000000000182E-0001"},
        {FactorFromReciprocal("3", '.'), " 3.33333333333485E-0001"},
        {Real6{}, " 0.00000000000000E+0000"},
        {FactorFromValue("-2", '.'), "-2.00000000000000E+0000"},
        {Real6{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}, " 1.70141183460314E+0038"},
        {Real6{{0x01, 0, 0, 0, 0, 0}}, " 2.93873587705572E-0039"},
        {FactorFromValue("1", '.'), " 1.00000000000000E+0000"},
        {FactorFromValue("9.99999999999999999", '.'), " 1.00000000000000E+0001"},
        {FactorFromValue("-0.5", '.'), "-5.00000000000000E-0001"},
    };
    for (const auto& c : cases) {
        const std::string text = FormatFactor(FromReal6(c.factor));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), 23u);
    }
}

}  // namespace
}  // namespace zivore
