// The exact decimal mode's arithmetic: results in tables of literal texts
// (rounding half to even, carries, the layout, the range), the header's
// factor, the default reading's errors, the reader fed in pieces, texts far
// longer than any kept state, and the fast path held against the
// digit-by-digit path on large random and boundary sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/ExactDecimal.h"

namespace zivore {
namespace {

// Exactly one of the two mode flags goes to ChosenDecimalFactor as true, so the empty factor
// passed last, which stands for the earlier choice, is not what comes back. The digits are the
// significant digits a result is rounded to, not decimal places: 99.96 at 3 digits gives 100.
DecimalFactor Factor(const std::string& scale, bool reduce = false, int digits = kDefaultDecimalDigits) {
    return ChosenDecimalFactor(scale, !reduce, reduce, '.', digits, DecimalFactor{});
}

// Turns the outcome of an action into text, so that two readers can be compared by their messages
// alone. Something thrown that is not an Exception passes through and fails the test.
std::string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    // The tests compare with this exact text to tell a refusal from a success, so it must differ
    // from every real message.
    return "(nothing raised)";
}

// One row: the factor is made from mode, scale and digits, then applied to text. The expected text
// must be written in the normal form of the output, since it is compared as a string and not as a
// number.
struct Case {
    const char* mode;  // "E" Enlarge, "R" Reduce
    const char* scale;
    int digits;
    const char* text;
    const char* expected;
};

TEST(ExactDecimal, ScalesExactlyAndRoundsHalfToEven) {
    // How the rounding rows come about: 0.5 * 2.54 is 1.27, which stays at 3 digits and becomes
    // 1.3 at 2. 2.5 * 2.54 is 6.35, a tie, and goes to the even 6.4. 2.5 / 2 is 1.25 and goes down
    // to 1.2, but one more unit twenty places on makes it 1.3. The lower limit applies after
    // rounding: 9.999999999999995e-4952 is a tie at 15 digits, carries up to 1E-4951 and survives,
    // while 9.99999999999999e-4952 needs no rounding and becomes 0.
    const Case cases[] = {
        // The exact product or quotient, only rounded where it has more digits.
        {"E", "2.54", 15, "2.027", "5.14858"},
        {"R", "100", 15, "202.7", "2.027"},
        {"R", "2.54", 15, "1", "0.393700787401575"},
        {"E", "100", 15, "2.027", "202.7"},
        {"E", "100", 15, "1.22", "122"},
        {"R", "2.54", 15, "5.14858", "2.027"},
        {"E", "1", 15, "2.0270", "2.027"},
        {"E", "1", 15, "+000012.50000", "12.5"},
        {"E", "2.54", 15, "-15.61", "-39.6494"},
        {"E", "-2", 15, "1.5", "-3"},
        {"E", "-2", 15, "-1.5", "3"},
        {"R", "3", 15, "1", "0.333333333333333"},
        {"R", "3", 15, "2", "0.666666666666667"},
        {"R", "7", 34, "1", "0.1428571428571428571428571428571429"},
        {"R", "3", 1, "2", "0.7"},
        // Ties go to the even digit, a hair above one goes up.
        {"E", "1", 3, "1.245", "1.24"},
        {"E", "1", 3, "1.235", "1.24"},
        {"E", "1", 3, "1.2451", "1.25"},
        {"E", "1", 3, "-1.245", "-1.24"},
        {"E", "0.5", 2, "2.5", "1.2"},
        {"E", "0.5", 2, "2.7", "1.4"},
        {"R", "2", 2, "2.5", "1.2"},
        {"R", "2", 2, "2.50000000000000000001", "1.3"},
        {"E", "2.54", 3, "0.5", "1.27"},
        {"E", "2.54", 2, "0.5", "1.3"},
        {"E", "2.54", 2, "2.5", "6.4"},
        // A carry through every kept digit.
        {"E", "1", 3, "9.995", "10"},
        {"E", "1", 3, "99.96", "100"},
        {"E", "3", 15, "3.333333333333333333", "10"},
        {"R", "3", 2, "2.99", "1"},
        // The layout: plain from 1E-4 to below 1E15, else the exponent form.
        {"E", "1", 15, "0.000123", "0.000123"},
        {"E", "1", 15, "0.0000123", "1.23E-5"},
        {"E", "1", 15, "123456789012345", "123456789012345"},
        {"E", "1", 15, "1234567890123456", "1.23456789012346E15"},
        {"E", "1", 15, "1e15", "1E15"},
        {"E", "1", 15, "1.23000000000068e-5", "1.23000000000068E-5"},
        {"E", "1", 15, "999999999999999.5", "1E15"},
        {"E", "10", 34, "1234567890.123456789012345678901234", "12345678901.23456789012345678901234"},
        {"E", "1", 34, "-0.0001234567890123456789012345678901234", "-0.0001234567890123456789012345678901234"},
        {"E", "1", 34, "-1.234567890123456789012345678901234e-4951", "-1.234567890123456789012345678901234E-4951"},
        // Zero has no sign; the odd forms of the default reading.
        {"E", "1", 15, "-0", "0"},
        {"E", "-1", 15, "0", "0"},
        {"E", "1", 15, ".", "0"},
        {"E", "1", 15, "-.", "0"},
        {"E", "1", 15, "5.", "5"},
        {"E", "1", 15, ".5", "0.5"},
        {"E", "1", 15, "1e", "1"},
        {"E", "1", 15, "1e+", "1"},
        {"E", "1", 15, "1E+2", "100"},
        {"E", "1", 15, "1e0500", "1E500"},
        {"E", "0", 15, "123", "0"},
        {"R", "0", 15, "123", "0"},
        // The range: up to 9.99...E4932, down to 1E-4951, 0 below.
        {"E", "1", 15, "1e4932", "1E4932"},
        {"E", "10", 15, "9.99999999999999e4931", "9.99999999999999E4932"},
        {"E", "1", 15, "1e-4951", "1E-4951"},
        {"E", "1", 15, "9.99999999999999e-4952", "0"},
        {"E", "1", 15, "9.999999999999995e-4952", "1E-4951"},
        {"E", "1e-300", 15, "1e-4700", "0"},
        {"R", "1e300", 15, "1e-4700", "0"},
        // Factors whose coefficient takes the digit-by-digit path.
        {"E", "123456789012345678901234567", 15, "1", "1.23456789012346E26"},
        {"E", "123456789012345678901234567", 34, "-3", "-3.70370367037037036703703701E26"},
        {"R", "123456789012345678901234567", 15, "123456789012345678901234567e5", "100000"},
        {"R", "18446744073709551616", 20, "1", "5.42101086242752217E-20"},
        // Texts longer than the fast path's, whose product passes the top of
        // the window by more than one digit at a time.
        {"E", "999999999", 15, "12345678901234567890123.99", "1.23456788888889E31"},
        {"E", "999999999", 34, "99999999999999999999999", "9.9999999899999999999999000000001E31"},
        {"E", "123456789012345678901234567", 34, "9999999999999999999999.5", "1.234567890123456789012283941605494E48"},
        {"E", "18446744073709551615", 20, "77777777777777777777.777", "1.4347467612885206812E39"},
    };
    for (const Case& c : cases) {
        const bool reduce = std::string(c.mode) == "R";
        const DecimalFactor factor = Factor(c.scale, reduce, c.digits);
        // The ordinary entry point, which returns the finished text.
        EXPECT_EQ(ScaleDecimal(c.text, factor), c.expected)
            << c.mode << " " << c.scale << " digits " << c.digits << ": " << c.text;
        // The digit-by-digit path must give the same literal, so a fault shared by the two paths
        // would still show here, unlike in the random comparison further down, which holds them
        // only against each other.
        EXPECT_EQ(FormatDecimal(ScaleDecimalExact(c.text, factor)), c.expected) << "exact path: " << c.text;
    }
}

TEST(ExactDecimal, OverflowsBeyondTheRange) {
    // The products lie just past 9.99...E4932: 8.5 * 1.18 is 10.03, which moves the exponent from
    // 4932 to 4933, and 1e4000 * 1e933 is 1E4933. The sign of the factor makes no difference to
    // the error.
    for (const auto& [scale, text] : std::vector<std::pair<std::string, std::string>>{
             {"10", "1e4932"}, {"8.5", "1.18e4932"}, {"1e4000", "1e933"}, {"-1e4000", "1e933"}}) {
        EXPECT_EQ(Message([&] { ScaleDecimal(text, Factor(scale)); }), "Floating point overflow") << text;
    }
    // A factor beyond the range overflows itself; one below it is zero.
    EXPECT_EQ(Message([] { Factor("1e-4940", true); }), "Floating point overflow");
    // These two lie either side of the lower limit: 1E-4951 is the smallest magnitude kept, so the
    // zero flag has to change between them.
    EXPECT_TRUE(Factor("1e-4960").zero);
    EXPECT_FALSE(Factor("1e-4951").zero);
}

TEST(ExactDecimal, RefusesWhatTheDefaultReadingRefusesWithItsMessage) {
    const DecimalFactor factor = Factor("2.54");
    // The first text is too large as a number. The second has the value 1 and is refused all the
    // same, so a reader that merely drops trailing zeros of the fraction would wrongly accept it.
    const std::string longOne = "9" + std::string(4940, '0');
    const std::string longFraction = "1." + std::string(4935, '0');
    for (const std::string& text :
         {std::string("1.2.3"), std::string("-"), std::string("+"), std::string("e"), std::string("e5"),
          std::string("1e5e"), std::string("1-2"), std::string("--1"), std::string(""), std::string("1e4933"),
          std::string("1e5000"), std::string("1,5"), std::string("1e99999999999999999999"), longOne, longFraction}) {
        const std::string expected = Message([&] { ParseNumber(text, '.'); });
        // Without this check a text that ParseNumber accepts would give the same "(nothing
        // raised)" on both sides below, and the row would pass without testing a refusal.
        ASSERT_NE(expected, "(nothing raised)") << text;
        EXPECT_EQ(Message([&] { ScaleDecimal(text, factor); }), expected) << text.substr(0, 20);
        // ExactValueOf reads without a factor and must refuse with the same words. The failure
        // note is cut to 20 characters because two of the texts are thousands long.
        EXPECT_EQ(Message([&] { ExactValueOf(text); }), expected) << text.substr(0, 20);
    }
    // The scale text too, with the decimal mark given.
    EXPECT_EQ(Message([] { ChosenDecimalFactor("2.54", true, false, ',', 15, DecimalFactor{}); }),
              "'2.54' is not a valid floating point value");
    // Blanks around the scale and a comma as the decimal mark are accepted. The blank that opens
    // the expected text is the place of the sign, not one of the blanks read.
    EXPECT_EQ(FormatDecimalFactor(ChosenDecimalFactor(" 2,54 ", true, false, ',', 15, DecimalFactor{})),
              " 2.54000000000000E+0000");
}

// Random texts of number characters: the exact mode refuses exactly the
// texts that the default reading refuses, with its message.
TEST(ExactDecimal, AcceptsExactlyTheTextsOfTheDefaultReading) {
    // A fixed seed makes a failing text come up again on the next run.
    std::mt19937_64 random(1917);
    const std::string alphabet = "0123456789+-.eE";
    const DecimalFactor factor = Factor("2.54");
    for (int i = 0; i < 200'000; ++i) {
        std::string text;
        const std::size_t length = random() % 12;
        // The first four characters come from the ten digits at the front of the alphabet, the
        // later ones from all fifteen characters. Signs, points and exponent letters therefore
        // start at the fifth place, and many texts are valid or nearly so. A length of 0 gives the
        // empty text, which must be refused too.
        for (std::size_t j = 0; j < length; ++j) text += alphabet[random() % (j < 4 ? 10 : alphabet.size())];
        const std::string expected = Message([&] { ParseNumber(text, '.'); });
        const std::string got = Message([&] { ScaleDecimal(text, factor); });
        if (expected == "(nothing raised)") {
            ASSERT_EQ(got, "(nothing raised)") << text;
        } else {
            ASSERT_EQ(got, expected) << text;
        }
    }
}

TEST(ExactDecimal, TheHeadersFactor) {
    // The header shows 15 significant digits and a four-digit exponent, with a blank or a minus in
    // front. Reduce shows the reciprocal: 1 / 0.0254 is 39.37..., hence 3.93700787401575E+0001.
    // Ties go to even here as well: 2.000000000000005 falls to ...00 and 2.000000000000015 rises
    // to ...02. Zero is shown without a sign and is not inverted by Reduce, and a scale below the
    // range is shown as zero.
    const struct {
        const char* scale;
        bool reduce;
        const char* text;
    } cases[] = {
        {"100", false, " 1.00000000000000E+0002"},
        {"100", true, " 1.00000000000000E-0002"},
        {"2.54", false, " 2.54000000000000E+0000"},
        {"2.54", true, " 3.93700787401575E-0001"},
        {"0.0254", true, " 3.93700787401575E+0001"},
        {"3", true, " 3.33333333333333E-0001"},
        {"-2", false, "-2.00000000000000E+0000"},
        {"3.14159265358979323846", false, " 3.14159265358979E+0000"},
        {"2.000000000000005", false, " 2.00000000000000E+0000"},
        {"2.000000000000015", false, " 2.00000000000002E+0000"},
        {"9.9999999999999999", false, " 1.00000000000000E+0001"},
        {"1e4932", false, " 1.00000000000000E+4932"},
        {"1e-4951", false, " 1.00000000000000E-4951"},
        {"0", false, " 0.00000000000000E+0000"},
        {"0", true, " 0.00000000000000E+0000"},
        {"-0", false, " 0.00000000000000E+0000"},
        {"1e-4960", false, " 0.00000000000000E+0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDecimalFactor(Factor(c.scale, c.reduce)), c.text) << c.scale << (c.reduce ? " reduce" : "");
    }
    // Neither Enlarge nor Reduce keeps the factor as it was.
    const DecimalFactor before = Factor("2.54");
    // The scale 7 differs from the earlier 2.54, so the expected text shows which of the two was
    // used.
    EXPECT_EQ(FormatDecimalFactor(ChosenDecimalFactor("7", false, false, '.', 15, before)), " 2.54000000000000E+0000");
}

// Runs the reader through its order of calls, Begin, then Feed for the pieces from left to right,
// then End for the value. The generator is shared with the caller, so repeated calls cut the same
// text in different places.
DecimalValue InPieces(const std::string& text, const DecimalFactor& factor, std::mt19937_64& random) {
    DecimalReader reader(factor);
    reader.Begin();
    for (std::size_t at = 0; at < text.size();) {
        // From 1 to 5 characters, or what is left if that is less. A piece is never empty, so the
        // loop always moves on.
        const std::size_t size = std::min<std::size_t>(text.size() - at, 1 + random() % 5);
        reader.Feed(std::string_view(text).substr(at, size));
        at += size;
    }
    return reader.End();
}

TEST(ExactDecimal, TheReaderTakesATextInPiecesOfAnySize) {
    std::mt19937_64 random(77);
    // The factors cover multiplying and dividing, 3, 15 and 34 digits, a negative scale, and a
    // 27-digit coefficient.
    const std::vector<DecimalFactor> factors = {Factor("2.54"), Factor("2.54", true), Factor("7", true, 34),
                                                Factor("123456789012345678901234567", true), Factor("-0.3", false, 3)};
    const std::vector<std::string> texts = {"2.027",
                                            "-1.5e+2",
                                            " +12.5e-3 ",
                                            "0.00000000000001234567890123456789",
                                            "99999999999999999999.99999999999",
                                            ".5",
                                            "7e",
                                            "1e0500",
                                            "-0"};
    for (const DecimalFactor& factor : factors) {
        for (const std::string& text : texts) {
            // The whole text on the exact path is the reference. What is tested is that a cut
            // changes nothing, even between the exponent letter and its sign, inside a run of
            // zeros or next to a blank.
            const std::string whole = FormatDecimal(ScaleDecimalExact(text, factor));
            for (int i = 0; i < 20; ++i) ASSERT_EQ(FormatDecimal(InPieces(text, factor, random)), whole) << text;
        }
    }
}

// Texts far longer than the kept digits: runs of nines and their carry,
// ties decided thousands of digits on, and leading zeros by the million.
TEST(ExactDecimal, LongTextsAreRoundedExactly) {
    const std::string threes = "3." + std::string(4000, '3');
    // Worked rows: 3 times 3.33...3 is 9.99...9 and carries to 10. With a final 4 the product is
    // 10.00...02, which rounds to 10 from the other side. "5", 4000 zeros, "1e-4000" is a hair
    // above 50, and half of that is just above 25, so one digit gives 30. Without the final 1 the
    // value is 5, its half 2.5 is a true tie, and the result is 2.
    const struct {
        std::string text;
        const char* scale;
        bool reduce;
        int digits;
        const char* expected;
    } cases[] = {
        {threes, "3", false, 15, "10"},
        {threes + "4", "3", false, 15, "10"},
        {"0." + std::string(4000, '3') + "4", "3", false, 34, "1"},
        {"2.5" + std::string(4000, '0'), "1", false, 1, "2"},
        {"2.5" + std::string(4000, '0') + "1", "1", false, 1, "3"},
        {"2.5" + std::string(4000, '0') + "1", "1", true, 1, "3"},
        {"5" + std::string(4000, '0') + "1e-4000", "2", true, 1, "30"},
        {"5" + std::string(4000, '0') + "e-4000", "2", true, 1, "2"},
        {"1" + std::string(4000, '9') + "e-4000", "1", false, 34, "2"},
        {std::string(1'000'000, '0') + "2.027", "2.54", false, 15, "5.14858"},
        {std::string(1'000'000, '0') + "202.7", "100", true, 15, "2.027"},
        {"-0." + std::string(1'000'000, '0') + "5", "1e300", false, 15, "0"},
        {"0." + std::string(4000, '0') + "5", "1e4000", false, 15, "0.5"},
    };
    std::mt19937_64 random(5);
    for (const auto& c : cases) {
        const DecimalFactor factor = Factor(c.scale, c.reduce, c.digits);
        // Failure notes carry the first 12 characters and the length, as some of these texts run
        // to a million characters.
        const std::string shown = c.text.substr(0, 12) + "... (" + std::to_string(c.text.size()) + " characters)";
        EXPECT_EQ(ScaleDecimal(c.text, factor), c.expected) << shown;
        // The same text in pieces, so that the state kept between calls to Feed has to carry a
        // pending tie or a run of nines across thousands of characters.
        EXPECT_EQ(FormatDecimal(InPieces(c.text, factor, random)), c.expected) << shown;
    }
}

// The texts of the fast path with the factors it takes, against the
// digit-by-digit path: random texts of every length and place of the
// point, and the boundaries of the words it computes in.
TEST(ExactDecimal, TheFastPathMatchesTheExactPath) {
    std::mt19937_64 random(2101);
    std::vector<DecimalFactor> factors;
    // 14 scales with 10 digit counts, each for Enlarge and for Reduce, make 280 factors.
    for (const char* scale : {"1", "100", "2.54", "0.0254", "3", "7", "12.7", "262.128", "-1000", "0.3",
                              "9999999999999999999", "1234567890123456789", "1e300", "1e-300"}) {
        for (const int digits : {15, 1, 2, 10, 16, 17, 18, 19, 20, 34}) {
            factors.push_back(Factor(scale, false, digits));
            factors.push_back(Factor(scale, true, digits));
        }
    }
    // Builds 1 to 19 random digits, sometimes with up to 4 nines and then up to 4 zeros in front,
    // so up to 27 digits in all. Exponents reach 399 either way.
    auto randomText = [&] {
        std::string digits;
        const std::size_t count = 1 + random() % 19;
        for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
        if (random() % 4 == 0) digits = std::string(random() % 5, '9') + digits;
        if (random() % 4 == 0) digits = std::string(random() % 5, '0') + digits;
        // The point may land before the first digit or after the last, which gives forms such as
        // ".5" and "5.".
        if (random() % 5 != 0) digits.insert(random() % (digits.size() + 1), ".");
        std::string text = (random() % 3 == 0 ? "-" : "") + digits;
        if (random() % 4 == 0) text += "e" + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 400);
        return text;
    };
    // 18446744073709551615 is 2^64 - 1 and the 39-digit text holds 2^128 - 1, the largest values
    // of a 64-bit and a 128-bit word. 7.62939453125e-6 is exactly 2^-17.
    const std::vector<std::string> boundaries = {
        "18446744073709551615",
        "1844674407370955161.5",
        "9999999999999999999",
        "0.9999999999999999999",
        "1000000000000000000",
        "0.0000000000000000001",
        "5",
        "0.5",
        "25",
        "125",
        "0.125",
        "1e999",
        "1e-999",
        "9.999999999999999999e-999",
        "340282366920938463463374607431768211455e-20",
        "7.62939453125e-6",
    };
    // Counts the comparisons really made, overflows included; texts the fast path declines are
    // left out.
    std::size_t fast = 0;
    for (const DecimalFactor& factor : factors) {
        std::vector<std::string> texts = boundaries;
        for (int i = 0; i < 8000; ++i) texts.push_back(randomText());
        for (const std::string& text : texts) {
            DecimalValue quick;
            std::string exact;
            try {
                // The exact path runs first and sets the answer. An overflow becomes a text of its
                // own, so the two paths must also agree on when to overflow, while a text that
                // cannot be converted is passed over.
                exact = FormatDecimal(ScaleDecimalExact(text, factor));
            } catch (const EOverflow&) {
                exact = "overflow";
            } catch (const EConvertError&) {
                continue;
            }
            std::string got;
            try {
                // False means that the fast path leaves this text to the other one, and quick is
                // then not read.
                if (!ScaleDecimalFast(text, factor, quick)) continue;
                got = FormatDecimal(quick);
            } catch (const EOverflow&) {
                got = "overflow";
            }
            ++fast;
            ASSERT_EQ(got, exact) << text << " digits " << factor.digits << (factor.divides ? " reduce " : " enlarge ")
                                  << FormatDecimalFactor(factor);
        }
    }
    // Most of them take the fast path, or this proves little.
    EXPECT_GT(fast, factors.size() * 3000);
}

TEST(ExactDecimal, ValuesComparedAndSubtracted) {
    auto v = [](const char* text) { return ExactValueOf(text); };
    EXPECT_EQ(FormatDecimal(v("1.80")), "1.8");
    EXPECT_EQ(FormatDecimal(v("-0.25e1")), "-2.5");
    // ExactValueOf keeps 34 significant digits: the digits after ...01234 are 56789, so the last
    // one kept rises to 5.
    EXPECT_EQ(FormatDecimal(v("1.23456789012345678901234567890123456789")), "1.234567890123456789012345678901235");
    EXPECT_LT(CompareDecimal(v("-2"), v("-1.5")), 0);
    EXPECT_GT(CompareDecimal(v("0.5"), v("-0")), 0);
    EXPECT_EQ(CompareDecimal(v("-0"), v("0")), 0);
    EXPECT_EQ(CompareDecimal(v("1.5"), v("1.50")), 0);
    EXPECT_LT(CompareDecimal(v("1.5"), v("1.5000000000000000000001")), 0);
    // The larger leading digit belongs to the smaller number, so the exponents must be weighed
    // before the digits.
    EXPECT_LT(CompareDecimal(v("9e-5"), v("1e-4")), 0);
    // 1e20 - 1e-10 has exactly 30 nines and fits in 34 digits, while 1e30 - 1e-30 would need 60
    // and rounds back to 1E30. The reading rounds too: 33 nines and a 5 are 34 digits and leave
    // 5E-34, but 34 nines and a 5 are a tie that has already become 1 before the subtraction,
    // hence 0.
    const struct {
        std::string max;
        std::string min;
        std::string size;
    } extents[] = {
        {"0.75", "-0.25", "1"},
        {"1000", "-15.61", "1015.61"},
        {"-1.5", "-2", "0.5"},
        {"5.14858", "1.8", "3.34858"},
        {"1e20", "1e-10", "9." + std::string(29, '9') + "E19"},
        {"1e20", "-1e-10", "1." + std::string(29, '0') + "1E20"},
        {"1e30", "1e-30", "1E30"},
        {"1e300", "1e-300", "1E300"},
        {"1e300", "-1e-300", "1E300"},
        {"1", "0." + std::string(33, '9') + "5", "5E-34"},
        {"1", "0." + std::string(34, '9') + "5", "0"},
        {"1", "1", "0"},
    };
    for (const auto& e : extents) {
        EXPECT_EQ(FormatDecimal(SubtractDecimal(v(e.max.c_str()), v(e.min.c_str()))), e.size)
            << e.max << " - " << e.min;
    }
    // Far apart: the smaller still decides a rounding that lies on a half.
    EXPECT_EQ(FormatDecimal(SubtractDecimal(v("1.5"), v("1e-300"), 1)), "1");
    EXPECT_EQ(FormatDecimal(SubtractDecimal(v("1.5"), v("-1e-300"), 1)), "2");
    EXPECT_EQ(FormatDecimal(SubtractDecimal(v("2.5"), v("1e-300"), 1)), "2");
    EXPECT_EQ(FormatDecimal(SubtractDecimal(v("2.5"), v("-1e-300"), 1)), "3");
}

}  // namespace
}  // namespace zivore
