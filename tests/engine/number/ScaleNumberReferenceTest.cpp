// ScaleNumber against the plain extended steps of
// tests/reference/ReferenceScale.h. The engine's ScaleNumber takes integer
// shortcuts in each stage: the parse of a plain number by a reciprocal, the
// product of the two Real6 values in 128-bit integers, and the digits of the
// result by one 128-bit multiplication. The generated numbers and factors
// here reach every branch of those shortcuts and both sides of their edges:
// texts around the 16 characters after the sign that the parse shortcut
// reads, every place of the decimal point, quotients on, next to and between
// the rounding points of the Real6, rounding ties of the product, results at
// and around every power of ten the digits change at, the ends of the Real6
// range, and the texts that leave the shortcuts.
//
// Both must give the same text, or the same error kind and message, and
// leave the same scratch value; so must ScaleNumber by the factor taken
// apart first (ScaleFactor), as a run scales its numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "ReferenceScale.h"
#include "number/DecimalText.h"
#include "number/NumberScaling.h"
#include "number/PowersOfTen.h"
#include "number/Primitives.h"
#include "number/Real6.h"

namespace zivore {
namespace {

// A small fixed generator (a 64-bit linear congruential one).
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return state_ >> 11;
    }
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>((Next() >> 20) % n); }

private:
    std::uint64_t state_;
};

// What a scaling showed: the text or the error, and the scratch left behind.
struct Scaled {
    std::string text;
    std::uint64_t scratch = 0;
    bool operator==(const Scaled&) const = default;
};

// A scratch with content, to show what a failed step leaves in it.
constexpr std::uint64_t kStartScratch = 0x0504030201'81;

template <class Scale>
Scaled ScaleOnce(Scale&& scale, std::string_view text, Real6 factor) {
    Real6 scratch = real6::FromBits(kStartScratch);
    Scaled result;
    try {
        result.text = scale(text, factor, scratch);
    } catch (const EConvertError& error) {
        result.text = "EConvertError: " + error.Message();
    } catch (const EOverflow& error) {
        result.text = "EOverflow: " + error.Message();
    }
    result.scratch = real6::BitsOf(scratch);
    return result;
}

class ScaleAgainstPlainSteps : public testing::Test {
protected:
    // Scales `text` by `factor` both ways and compares; after twenty
    // differences it stops telling them.
    void Compare(std::string_view text, Real6 factor) {
        ++compared_;
        const Scaled engine =
            ScaleOnce([](std::string_view t, Real6 f, Real6& s) { return ScaleNumber(t, f, s); }, text, factor);
        // The run's way: the factor taken apart once (ScaleFactor).
        const Scaled prepared = ScaleOnce(
            [](std::string_view t, Real6 f, Real6& s) {
                char out[kMaxGeneralText];
                return std::string(out, ScaleNumber(t, ScaleFactor(f), s, out));
            },
            text, factor);
        const Scaled plain = ScaleOnce(
            [](std::string_view t, Real6 f, Real6& s) { return reference::ScaleNumber(t, f, s); }, text, factor);
        if ((engine == plain && prepared == plain) || ++differing_ > 20) return;
        ADD_FAILURE() << "'" << text << "' by the factor of bits 0x" << std::hex << real6::BitsOf(factor) << std::dec
                      << ": ScaleNumber gives '" << engine.text << "' (scratch 0x" << std::hex << engine.scratch
                      << "), by the ScaleFactor '" << prepared.text << "' (scratch 0x" << prepared.scratch
                      << "), the plain steps '" << plain.text << "' (scratch 0x" << plain.scratch << ")";
    }

    void CompareByAll(std::string_view text) {
        for (const Real6 factor : Factors()) Compare(text, factor);
    }

    void TearDown() override { EXPECT_EQ(differing_, 0) << "of " << compared_ << " scalings"; }

    // Factors as users choose them, and ones at the ends of the range.
    static const std::vector<Real6>& Factors() {
        static const std::vector<Real6> factors = [] {
            std::vector<Real6> f;
            for (const char* value :
                 {"100", "2.54", "25.4", "0.001", "1", "-1", "3", "0.3", "1e30", "1e-30", "0", "1.7e38", "3e-39"}) {
                f.push_back(FactorFromValue(value, '.'));
            }
            for (const char* value : {"100", "2.54", "3", "7", "1000"}) f.push_back(FactorFromReciprocal(value, '.'));
            return f;
        }();
        return factors;
    }

    int differing_ = 0;
    int compared_ = 0;
};

// The Real6 the plain steps hold for a text.
std::uint64_t HeldBits(std::string_view text) { return real6::BitsOf(ToReal6(ParseNumber(text, '.'))); }

std::string Digits(Lcg& rng, std::size_t count) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + rng.Below(10));
    return digits;
}

// The digits with a decimal point after `integer` of them (none when
// integer is the count).
std::string WithPoint(const std::string& digits, std::size_t integer) {
    if (integer == digits.size()) return digits;
    return digits.substr(0, integer) + "." + digits.substr(integer);
}

// Plain numbers of 1 to 21 digits, with the point at every place: the
// shortcut takes up to 16 characters after the sign, the point included, and
// each count of decimals has its own power of ten.
TEST_F(ScaleAgainstPlainSteps, PlainNumbersOfEveryLengthAndPointPlace) {
    Lcg rng(1);
    for (std::size_t count = 1; count <= 21; ++count) {
        for (std::size_t integer = 0; integer <= count; ++integer) {
            const std::string nines(count, '9');
            const std::string one = "1" + std::string(count - 1, '0');
            const std::string oneOne = std::string(count - 1, '0') + "1";
            for (const std::string& digits : {nines, one, oneOne, Digits(rng, count), Digits(rng, count)}) {
                const std::string number = WithPoint(digits, integer);
                CompareByAll(number);
                CompareByAll("-" + number);
                Compare("+" + number, Factors()[0]);
            }
        }
        // A point at either end.
        const std::string digits = Digits(rng, count);
        CompareByAll(digits + ".");
        CompareByAll("." + digits);
    }
}

// Quotients that land on a rounding point of the Real6 (halfway between two
// of them, the 41st significant bit set and nothing below), one unit of the
// last decimal from it on either side, and the largest significands, whose
// rounding carries into the exponent.
TEST_F(ScaleAgainstPlainSteps, QuotientsOnAndAroundTheRoundingPoints) {
    const Real6 hundred = Factors()[0];
    const Real6 one = Factors()[4];
    std::vector<std::uint64_t> halves;
    for (int bits = 24; bits <= 60; ++bits) {
        const std::uint64_t top = std::uint64_t{1} << bits;
        const int dropped = bits - 40;
        if (dropped < 1) {
            halves.push_back(top + 1);
            continue;
        }
        // The 41st bit from the top set and the ones below clear, with the
        // 40th bit clear and set; the all-ones significand.
        halves.push_back(top | (std::uint64_t{1} << (dropped - 1)));
        halves.push_back(top | (std::uint64_t{3} << (dropped - 1)));
        halves.push_back((top << 1) - 1);
    }
    for (const std::uint64_t m : halves) {
        // m / 2^k written exactly: m * 5^k with k decimals, while it fits 19 digits.
        std::uint64_t digits = m;
        for (std::size_t k = 0; k <= 19; ++k) {
            const std::string text = std::to_string(digits);
            if (text.size() > 19) break;
            for (const std::uint64_t near : {digits - 1, digits, digits + 1}) {
                std::string t = std::to_string(near);
                if (t.size() <= k) t.insert(0, k + 1 - t.size(), '0');
                const std::string number = WithPoint(t, t.size() - k);
                Compare(number, one);
                Compare(number, hundred);
                Compare("-" + number, one);
            }
            if (digits > UINT64_MAX / 5) break;
            digits *= 5;
        }
    }
    // Nines: the quotient's estimate comes within 3 of 2^64.
    for (std::size_t count = 1; count <= 20; ++count) {
        for (std::size_t integer = 0; integer <= count; ++integer) {
            Compare(WithPoint(std::string(count, '9'), integer), one);
        }
    }
}

// How far the parse shortcut's estimate of the significand of N / 10^k lies
// below the significand that ParseNumber rounds it to: the estimate is the
// leading 64 bits of a * floor(2^127 / b), for a the significand of N and b
// that of 10^k (from bit 127 of the product, or bit 126 when a < b, so that
// it lies in [2^63, 2^64)).
std::uint64_t EstimateShortfall(std::uint64_t digits, std::size_t decimals, std::uint64_t rounded) {
    const std::uint64_t a = digits << prim::LeadingZeros(digits);
    const std::uint64_t b = powers::kSmall[decimals].significand;
    std::uint64_t remainder = 0;
    const std::uint64_t reciprocal = prim::DivideWide(prim::UInt128{std::uint64_t{1} << 63, 0}, b, remainder);
    const prim::UInt128 product = prim::MultiplyFull(a, reciprocal);
    const std::uint64_t estimate = a < b ? (product.high << 1) | (product.low >> 63) : product.high;
    return rounded - estimate;
}

// Inexact quotients N / 10^k that ParseNumber rounds onto a rounding point
// of the Real6 (an odd multiple of 2^23: halfway between two Real6
// significands, which ToReal6 rounds away from zero), from just above or
// just below it, while the shortcut's estimate lies 1, 2 or 3 below it, in
// the half below the point. Only the exact comparison at the point tells
// which way the quotient rounds; the estimate alone gives the Real6 one unit
// nearer zero. Those 3 below need the whole window that the shortcut looks
// into above its estimate (they come with 12 decimals, whose reciprocal lies
// nearly one below 2^127 / b, and a just below b); all of them need the
// window's test at every odd multiple of 2^23.
TEST_F(ScaleAgainstPlainSteps, InexactQuotientsRoundedOntoARoundingPointWithTheEstimateBelow) {
    const struct {
        const char* text;
        std::uint64_t shortfall;  // of the estimate below the rounded quotient
    } cases[] = {
        {"0.000960402749", 3}, {"0.000473297466", 3},  {"977.598211791832", 3}, {"0.008042225234", 2},
        {"0.00068864649", 2},  {"0.00669785933", 2},   {"0.000082628857", 2},   {"0.00802462491", 1},
        {"0.00808865634", 1},  {"0.0009788232979", 1}, {"0.00000692043933", 1}, {"0.000005853756081", 1},
    };
    for (const auto& c : cases) {
        const std::string_view text = c.text;
        const std::size_t point = text.find('.');
        const std::size_t decimals = text.size() - point - 1;
        const std::uint64_t digits =
            std::stoull(std::string(text.substr(0, point)) + std::string(text.substr(point + 1)));
        // Not an exact quotient: 5^k does not divide N.
        std::uint64_t fivePower = 1;
        for (std::size_t i = 0; i < decimals; ++i) fivePower *= 5;
        EXPECT_NE(digits % fivePower, 0u) << text;
        const std::uint64_t rounded = ParseNumber(text, '.').significand;
        EXPECT_EQ(rounded & ((std::uint64_t{1} << 24) - 1), std::uint64_t{1} << 23) << text;
        EXPECT_EQ(EstimateShortfall(digits, decimals, rounded), c.shortfall) << text;
        // Factor 1 shows the held Real6 itself in the scratch.
        CompareByAll(text);
        CompareByAll("-" + std::string(text));
    }
}

// Factors made for each number so that the 80-bit product of the two
// significands ends in exactly half of its 64-bit rounding unit (a tie,
// with the kept bits even and odd), or one below or above it; a product
// below 2^79 moves up one bit first, so its tie lies one bit lower.
TEST_F(ScaleAgainstPlainSteps, ProductRoundingTies) {
    Lcg rng(2);
    for (int i = 0; i < 3000; ++i) {
        const std::size_t count = 1 + rng.Below(12);
        const std::string number = WithPoint(Digits(rng, count), count - std::min<std::size_t>(count, rng.Below(4)));
        const std::uint64_t held = HeldBits(number);
        if ((held & 0xFF) == 0) continue;
        const std::uint64_t a = (std::uint64_t{1} << 39) | ((held >> 8) & real6::kFractionMask);
        // For an odd a, b = low / a modulo 2^16 gives a product ending in
        // `low`; an even a gets a product ending near it.
        std::uint64_t inverse = 1;
        for (int step = 0; step < 5; ++step) inverse *= 2 - (a | 1) * inverse;
        for (const std::uint64_t low : {0x8000u, 0x7FFFu, 0x8001u, 0x4000u, 0xC000u, 0x3FFFu, 0x4001u}) {
            for (const std::uint64_t exponent : {129u, 129u + 7, 129u - 9}) {
                const std::uint64_t wanted = (low * inverse) & 0xFFFF;
                const std::uint64_t b = (std::uint64_t{1} << 39) | wanted | (rng.Next() & 0x7FFFFF0000u);
                const std::uint64_t factorBits =
                    exponent | ((b & real6::kFractionMask) << 8) | (rng.Below(2) == 0 ? 0 : std::uint64_t{1} << 47);
                Compare(number, real6::FromBits(factorBits));
            }
        }
    }
    // (2^39 + 1) * (2^40 - 2) = 2^79 - 2: the product moves up one bit, its
    // top 64 bits are all ones, and rounding them up carries into the
    // exponent. Its neighbours, and the same held significand at other
    // exponents and signs.
    for (const char* number : {"549755813889", "-549755813889", "274877906944.5", "1099511627778"}) {
        for (const std::uint64_t fraction :
             {(std::uint64_t{1} << 39) - 2, (std::uint64_t{1} << 39) - 3, (std::uint64_t{1} << 39) - 1}) {
            for (const std::uint64_t exponent : {129u, 129u - 40, 129u + 20}) {
                Compare(number, real6::FromBits(exponent | (fraction << 8)));
                Compare(number, real6::FromBits(exponent | (fraction << 8) | (std::uint64_t{1} << 47)));
            }
        }
    }
}

// Factors made so that the leading 64 bits of the product end in 0x7FFFFF:
// there the product's rounding to 64 bits, when it goes up, carries into the
// first bit that the rounding to 40 cuts off. The bits below the 64 lie at,
// next to and away from one half, for products from 2^79 on (their last 40
// bits given) and below it (their last 39).
TEST_F(ScaleAgainstPlainSteps, ProductRoundingCarriesIntoTheCutBit) {
    Lcg rng(3);
    int reached = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::size_t count = 1 + rng.Below(12);
        const std::string number = WithPoint(Digits(rng, count), count - std::min<std::size_t>(count, rng.Below(4)));
        const std::uint64_t held = HeldBits(number);
        if ((held & 0xFF) == 0 || (held & 0x100) == 0) continue;  // an odd significand has an inverse
        const std::uint64_t a = (std::uint64_t{1} << 39) | ((held >> 8) & real6::kFractionMask);
        std::uint64_t inverse = 1;  // a * inverse = 1 modulo 2^64
        for (int step = 0; step < 6; ++step) inverse *= 2 - a * inverse;
        for (const std::uint64_t below : {0x8000u, 0x8001u, 0x7FFFu, 0xFFFFu, 0x0000u, 0x4000u}) {
            for (const int width : {40, 39}) {
                const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
                const std::uint64_t ending = ((std::uint64_t{0x7FFFFF} << 16) | below) >> (40 - width);
                const std::uint64_t b = ((ending * inverse) & mask) | (std::uint64_t{1} << 39);
                if (width == 40 && ((ending * inverse) & mask) >> 39 == 0) continue;
                const prim::UInt128 product = prim::MultiplyFull(a, b);  // below 2^80
                if ((product.high >> 15) == (width == 40 ? 1u : 0u)) ++reached;
                for (const std::uint64_t exponent : {129u, 129u + 5}) {
                    Compare(number, real6::FromBits(exponent | ((b & real6::kFractionMask) << 8)));
                }
            }
        }
    }
    EXPECT_GT(reached, 1000) << "products whose leading 64 bits end in 0x7FFFFF";
}

// Results at and next to every power of ten, where the count of digits
// before the point changes and the formats switch (to the exponent form
// above 15 digits and below 0.0001), the fifteenth digit rounding up into a
// new one, and results out at the ends of the Real6 range.
TEST_F(ScaleAgainstPlainSteps, ResultsAroundThePowersOfTen) {
    for (int power = -40; power <= 40; ++power) {
        const std::string exponent = "e" + std::to_string(power);
        for (const char* mantissa : {"1", "9.99999999999999", "9.999999999999995", "9.9999999999999949",
                                     "1.00000000000001", "0.999999999999999", "5", "1.5", "1.23456789012345678"}) {
            CompareByAll(mantissa + exponent);
            CompareByAll(std::string("-") + mantissa + exponent);
        }
    }
    // The Real6 values next to every power of ten as results: 1 times a
    // factor of those bits is the factor itself.
    for (int power = -38; power <= 38; ++power) {
        const std::uint64_t bits = HeldBits("1e" + std::to_string(power));
        const std::uint64_t fraction = (bits >> 8) & real6::kFractionMask;
        for (std::uint64_t step = 0; step <= 6; ++step) {
            // From three below to three above, within the same exponent.
            if (fraction + step < 3 || fraction + step - 3 > real6::kFractionMask) continue;
            const std::uint64_t neighbour = (bits & 0xFF) | ((fraction + step - 3) << 8);
            Compare("1", real6::FromBits(neighbour));
            Compare("-1", real6::FromBits(neighbour));
        }
    }
    // The ends of the Real6 range: the largest value, the first overflow,
    // the smallest, and below it.
    for (const char* number : {"1.70141183460469e38", "1.7014118346046923e38", "1.7014118346046924e38", "1.8e38",
                               "2.9387358770557188e-39", "2.938735877055718e-39", "2.9e-39", "1e-39", "1e-45"}) {
        CompareByAll(number);
        CompareByAll(std::string("-") + number);
    }
}

// Zero in every plain spelling, and texts the shortcuts leave to the general
// path: blanks, an exponent, a second point or sign, nothing, and texts
// ParseNumber refuses.
TEST_F(ScaleAgainstPlainSteps, ZerosAndTextsOutsideTheShortcuts) {
    for (const char* text : {"0",
                             "-0",
                             "+0",
                             "0.",
                             ".0",
                             "0.0000000000000000000",
                             "0000000000000000000000",
                             "-.000",
                             ".",
                             "-",
                             "+",
                             "",
                             " 1",
                             "1 ",
                             "1e5",
                             "1E5",
                             "1e",
                             "1e+",
                             "-1.5e-3",
                             "1.2.3",
                             "1-2",
                             "--1",
                             "+-1",
                             "e",
                             "E5",
                             "1e4933",
                             "3e4933",
                             "1e-5000",
                             "12345678901234567890123",
                             "0.1234567890123456789012",
                             "1,5",
                             "1e39",
                             "-1e39"}) {
        CompareByAll(text);
    }
}

// Texts of the usual vertex shape (digits, the point, six decimals) and ones
// a character too short or too long for it, each with any one of its bytes
// replaced by every byte value: the point moved, a second point, a sign or a
// comma where the point belongs, a letter among the digits.
TEST_F(ScaleAgainstPlainSteps, UsualShapesWithAnyOneByteReplaced) {
    for (const std::string text : {"0.858492", "-3.305685", "16.869019", "-166.785166", "+12345678.000001",
                                   "123456789.123456", "1.12345", "12.1234567", "1234567"}) {
        CompareByAll(text);
        for (std::size_t at = 0; at < text.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string changed = text;
                changed[at] = static_cast<char>(byte);
                Compare(changed, Factors()[0]);
            }
        }
    }
}

// Many numbers as models hold them and as the generator makes them up.
TEST_F(ScaleAgainstPlainSteps, MixedNumbers) {
    Lcg rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::string number = rng.Below(3) == 0 ? "-" : "";
        const std::size_t count = 1 + rng.Below(20);
        number += WithPoint(Digits(rng, count), rng.Below(static_cast<std::uint32_t>(count + 1)));
        if (rng.Below(4) == 0) number += (rng.Below(2) == 0 ? "e" : "E") + std::to_string(rng.Below(80));
        if (rng.Below(8) == 0) number.insert(number.size() - 1, "e-");
        Compare(number, Factors()[rng.Below(static_cast<std::uint32_t>(Factors().size()))]);
        // A factor of any bits.
        Compare(number, real6::FromBits(rng.Next() & 0xFFFFFFFFFFFFu));
    }
}

}  // namespace
}  // namespace zivore
