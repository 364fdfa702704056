// The scaling step of a run takes the scaling of a number inline: for every
// way through it (the usual text, the other readers, the general reading, a
// product that overflows, is zero or prints in the general way), the step
// gives exactly ScaleNumber's text or error, and leaves Scratch as it does.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "Errors.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/LineRule.h"
#include "run/NumberSteps.h"

namespace zivore {
namespace {

// The text or the error, and the scratch bytes after it; Scratch starts
// from bytes no step writes, so that one left alone shows.
struct Outcome {
    std::string text;
    std::string error;
    Real6 scratch;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Real6 Pattern() {
    Real6 r;
    r.bytes.fill(0xA5);
    return r;
}

template <class Scale>
Outcome Scaled(Scale scale) {
    Outcome outcome{{}, {}, Pattern()};
    char out[kMaxStepText];
    try {
        outcome.text.assign(out, scale(outcome.scratch, out));
    } catch (const Exception& e) {
        outcome.error = e.Message();
    }
    return outcome;
}

std::string Hex(const Real6& r) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (const auto b : r.bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

TEST(ScaleStep, GivesScaleNumbersTextErrorAndScratchOnEveryPath) {
    const Real6 factors[] = {
        FactorFromValue("100", '.'),  FactorFromReciprocal("2.54", '.'), FactorFromValue("-7", '.'),
        FactorFromValue("1e30", '.'), FactorFromValue("3e-39", '.'),     FactorFromValue("0", '.'),
        FactorFromValue("0.3", '.'),
    };
    const char* const texts[] = {// The usual: digits, the mark and six decimals, with or without a sign.
                                 "1.234567", "-12.345678", "+123.456789", "-99999999.999999", "0.000000", "-0.000000",
                                 // The long readers: nine decimals, eight digits, up to sixteen characters.
                                 "1.23456789", "-12345678", "0.000000001", "1234567.123456789",
                                 // The short reader and the other plain texts.
                                 "1", "-1.5", ".5", "5.", "-0", "1234567890123456",
                                 // The general reading: exponents, long texts, the rare forms.
                                 "1e3", "-1.5E-7", "12345678901234567890", "0.12345678901234567", "1e36", "1e38",
                                 "-1e-40",
                                 // A product near a rounding point of the six bytes.
                                 "1.0000000000000002", "0.99999999999999999",
                                 // No numbers.
                                 "", "-", "+", ".", "1.2.3", "1x", "--1", "1e", "e5", " 1"};
    for (const Real6& factor : factors) {
        Real6 stepScratch;
        const ScaleStep step(factor, stepScratch);
        for (const char* text : texts) {
            const Outcome viaStep = Scaled([&](Real6& scratch, char* out) {
                stepScratch = scratch;
                try {
                    const std::size_t n = step(std::string_view(text), 0, LineKind::Vertex, out);
                    scratch = stepScratch;
                    return n;
                } catch (...) {
                    scratch = stepScratch;
                    throw;
                }
            });
            const Outcome direct = Scaled(
                [&](Real6& scratch, char* out) { return ScaleNumber(std::string_view(text), factor, scratch, out); });
            EXPECT_EQ(viaStep, direct) << "\"" << text << "\" by " << Hex(factor) << ": step \"" << viaStep.text
                                       << "\" [" << viaStep.error << "] " << Hex(viaStep.scratch) << ", direct \""
                                       << direct.text << "\" [" << direct.error << "] " << Hex(direct.scratch);
        }
    }
}

}  // namespace
}  // namespace zivore
