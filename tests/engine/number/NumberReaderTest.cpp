// The number reader, which reads a number text piece by piece in bounded
// memory, against ParseNumber on the whole text: the same value bit for bit,
// or the same error with the same message, for random texts, for texts built
// at the edges of the reading (the 64-bit accumulator, its overflow, the
// exponent's cap, the scale at which everything is zero, long runs of zeros,
// digits that only decide a rounding), each cut into pieces in many ways.
// And the quote of a text in error messages, whole or cut.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "number/DecimalText.h"

namespace zivore {
namespace {

// What a whole text gives: its value, or the message of its error.
struct Outcome {
    bool valid = false;
    Extended value;
    std::string message;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (!outcome.valid) return out << "error \"" << outcome.message << '"';
    return out << "value " << std::hex << outcome.value.signExponent << ':' << outcome.value.significand << std::dec;
}

template <class Read>
Outcome OutcomeOf(Read read) {
    Outcome outcome;
    try {
        outcome.value = read();
        outcome.valid = true;
    } catch (const EConvertError& error) {
        outcome.message = error.Message();
    }
    return outcome;
}

Outcome Parsed(std::string_view text, char mark) {
    return OutcomeOf([&] { return ParseNumber(text, mark); });
}

// The text given to a reader in pieces that end at `cuts` (increasing, within the text).
Outcome Read(std::string_view text, char mark, const std::vector<std::size_t>& cuts) {
    NumberReader reader(mark);
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        reader.Add(text.substr(at, cut - at));
        at = cut;
    }
    reader.Add(text.substr(at));
    EXPECT_EQ(reader.Quoted(), QuoteNumberText(text));
    return OutcomeOf([&] { return reader.Value(); });
}

// Compares the reader with ParseNumber on `text`: whole, byte by byte, cut
// once at every place (for short texts) or at a few, and in random pieces.
void ExpectReadAsParsed(std::string_view text, char mark, std::mt19937_64& random) {
    const Outcome parsed = Parsed(text, mark);
    const auto trace = [&](const char* how) {
        return testing::Message() << how << ", mark '" << mark << "', text \"" << QuoteNumberText(text) << "\" of "
                                  << text.size() << " bytes";
    };
    EXPECT_EQ(Read(text, mark, {}), parsed) << trace("whole");
    std::vector<std::size_t> cuts;
    if (text.size() <= 64) {
        for (std::size_t i = 1; i < text.size(); ++i) cuts.push_back(i);
        EXPECT_EQ(Read(text, mark, cuts), parsed) << trace("byte by byte");
        for (std::size_t i = 0; i <= text.size(); ++i) {
            EXPECT_EQ(Read(text, mark, {i}), parsed) << trace("cut once") << " at " << i;
        }
    }
    for (int round = 0; round < 3; ++round) {
        cuts.clear();
        std::uniform_int_distribution<std::size_t> length(0, round == 0 ? 3 : 1 + text.size() / 3);
        for (std::size_t at = length(random); at < text.size(); at += length(random)) cuts.push_back(at);
        EXPECT_EQ(Read(text, mark, cuts), parsed) << trace("random pieces");
    }
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

TEST(NumberReader, ReadsRandomTextsAsParseNumberDoes) {
    std::mt19937_64 random(20240611);
    // Mostly the characters of numbers, a few others, and the bytes of "é";
    // every other text of digits with now and then a mark, a sign or an
    // exponent, most of which are numbers.
    const std::string_view alphabets[] = {"0123456789000000.+-eE ,x\xC3\xA9", "01234567890123456789.,e-+"};
    std::uniform_int_distribution<std::size_t> length(0, 30);
    for (int i = 0; i < 20000; ++i) {
        const std::string_view alphabet = alphabets[i % 4 / 2];
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
        ExpectReadAsParsed(text, i % 2 == 0 ? '.' : ',', random);
    }
}

// Texts of the form [blanks][sign]digits[.digits][e[sign]digits][blanks],
// every part drawn at random with lengths at the edges that matter.
TEST(NumberReader, ReadsWellFormedTextsOfEveryLengthAsParseNumberDoes) {
    std::mt19937_64 random(7);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto oneOf = [&](std::initializer_list<std::size_t> counts) {
        return counts.begin()[std::uniform_int_distribution<std::size_t>(0, counts.size() - 1)(random)];
    };
    auto digits = [&](std::size_t count) {
        std::string text;
        std::uniform_int_distribution<int> digit(0, 9);
        for (std::size_t n = 0; n < count; ++n) text += static_cast<char>('0' + digit(random));
        return text;
    };
    // Significant digits: 2^64 has 20 digits, and the accumulator passes the
    // extended range after about 4933.
    const std::initializer_list<std::size_t> significant = {0, 1, 15, 19, 20, 21, 22, 40, 4931, 4932, 4933, 4934, 4940};
    const std::initializer_list<std::size_t> zeros = {0, 1, 30, 5000, 5119, 5120, 5121, 20000};
    const std::initializer_list<std::size_t> exponentDigits = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 600; ++i) {
        std::string text;
        if (chance(10)) text += Repeat(' ', oneOf({1, 3}));
        if (chance(50)) text += chance(50) ? '-' : '+';
        const bool leadingZeros = chance(30);
        if (leadingZeros) text += Repeat('0', oneOf(zeros));
        std::string whole = digits(oneOf(significant));
        if (!whole.empty() && whole[0] == '0' && !leadingZeros) whole[0] = '1';
        text += whole;
        if (chance(60)) {
            text += '.';
            if (chance(50)) text += Repeat('0', oneOf(zeros));
            text += digits(oneOf(significant));
            if (chance(30)) text += Repeat('0', oneOf(zeros));
        }
        if (chance(50)) {
            text += chance(50) ? 'e' : 'E';
            if (chance(60)) text += chance(50) ? '-' : '+';
            if (chance(20)) text += Repeat('0', oneOf(zeros));
            text += digits(oneOf(exponentDigits));
        }
        if (chance(10)) text += Repeat(' ', oneOf({1, 3}));
        if (chance(5)) text += oneOf({0, 1}) == 0 ? "." : "e";
        ExpectReadAsParsed(text, '.', random);
    }
}

TEST(NumberReader, ReadsTextsAtTheEdgesAsParseNumberDoes) {
    std::mt19937_64 random(3);
    const std::string twenty = "12345678901234567890";  // past 2^64 by its last digit
    std::vector<std::string> texts = {
        "", " ", "  ", "+", "-", ".", "-.", "+.e", "e", ".e5", "1e", "1e+", "1e-", "1e-+1", "1 ", " 1", " 1 2", "1 e",
        "1 x", "1. x", "1e x", "1e5 x", "1e 5", "1.5.", "..", "1e5e", "1e+5 ", "18446744073709551615",
        "18446744073709551616",
        // The exponent's digits stop at 500; a digit after that is left over.
        "1e499", "1e500", "1e0500", "1e4999", "1e5000", "1e-4999", "1e-5000", "0e4999", "1e49", "1e50",
        "1e" + Repeat('0', 100000) + "7", "1e-" + Repeat('0', 100000) + "499", "1e" + Repeat('9', 100000),
        // The scale below which every value is zero, and the overflow of the accumulator.
        "1" + Repeat('0', 4940) + "e-4940", "0." + Repeat('0', 5118) + "1", "0." + Repeat('0', 5119) + "1",
        "0." + Repeat('0', 5120) + "1", "9" + Repeat('0', 4931), "9" + Repeat('0', 4932), "1" + Repeat('0', 4932),
        "1" + Repeat('0', 4933), "1." + Repeat('0', 4931), "1." + Repeat('0', 4932), "1." + Repeat('0', 4933),
        "0." + Repeat('9', 4932), "0." + Repeat('9', 4933), Repeat('0', 100000) + "1",
        "-" + Repeat('0', 100000) + "." + Repeat('0', 100000) + "25e2", Repeat('9', 100000), Repeat('-', 1000),
        Repeat(' ', 5000) + "1" + Repeat(' ', 5000), Repeat('0', 1000) + "x", std::string(1, '\0')};
    // A last digit that decides a rounding, and digits past the 64 bits that
    // only push a tie one way, at every length up to where they stop counting.
    for (char last = '0'; last <= '9'; ++last) {
        texts.push_back(twenty + last);
        texts.push_back(twenty.substr(0, 19) + last);
        texts.push_back("0." + twenty + last + "e5");
        for (std::size_t more = 1; more <= 30; ++more) texts.push_back(twenty + Repeat('0', more) + last);
    }
    for (const std::string& text : texts) {
        ExpectReadAsParsed(text, '.', random);
        ExpectReadAsParsed(text, ',', random);
    }
}

TEST(QuoteNumberText, CutsTextsOfMoreThanFiftyCharacters) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string digits60 = "123456789012345678901234567890123456789012345678901234567890";
    const std::string e = "\xC3\xA9";  // two bytes, one character
    auto times = [](const std::string& text, std::size_t count) {
        std::string all;
        for (std::size_t i = 0; i < count; ++i) all += text;
        return all;
    };
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"1.2.3", "1.2.3"},
        {digits60.substr(0, 50), digits60.substr(0, 50)},
        {digits60.substr(0, 51), digits60.substr(0, 40) + ellipsis + digits60.substr(41, 10)},
        {digits60, digits60.substr(0, 40) + ellipsis + digits60.substr(50)},
        {"1" + Repeat('0', 1000000) + "x", "1" + Repeat('0', 39) + ellipsis + Repeat('0', 9) + "x"},
        // Characters, not bytes: fifty two-byte characters are quoted whole.
        {times(e, 50), times(e, 50)},
        {times(e, 51), times(e, 40) + ellipsis + times(e, 10)},
        {"a" + times("\xE2\x82\xAC", 60) + "b",
         "a" + times("\xE2\x82\xAC", 39) + ellipsis + times("\xE2\x82\xAC", 9) + "b"},
        // Continuation bytes without a first byte, or more than three after
        // one, are characters of their own.
        {Repeat('\x80', 51), Repeat('\x80', 40) + ellipsis + Repeat('\x80', 10)},
        {"\xF0" + Repeat('\x80', 53), "\xF0\x80\x80\x80" + Repeat('\x80', 39) + ellipsis + Repeat('\x80', 10)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteNumberText(c.text), c.quoted) << c.text.size() << " bytes";
        // In pieces, as the reader quotes it.
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{45}, std::size_t{1000}}) {
            TextQuote quote;
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                quote.Add(std::string_view(c.text).substr(at, piece));
            EXPECT_EQ(quote.Quoted(), c.quoted) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(ParseNumber, QuotesALongTextCutInItsMessage) {
    const std::string text = "1" + Repeat('0', 5000) + "5";
    try {
        ParseNumber(text, '.');
        ADD_FAILURE() << "accepted";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(),
                  "'1" + Repeat('0', 39) + "\xE2\x80\xA6" + Repeat('0', 9) + "5' is not a valid floating point value");
    }
}

}  // namespace
}  // namespace zivore
