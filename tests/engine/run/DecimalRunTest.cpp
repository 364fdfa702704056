// Runs in the exact decimal mode: the header and the body as the decimal
// step writes them, the same bytes, error and state on one thread and on
// several, in chunks cut anywhere, and the default mode's state left alone.

#include <string>

#include "ChunkedRunFixture.h"
#include "number/ExactDecimal.h"

namespace zivore {
namespace {

using DecimalRun = ChunkedRunTest;

constexpr const char* kLines =
    "v 2.027 1.22 -15.61\r\n"
    "v 1.5E+2 0.8 .5 0.1 0.2 0.3\n"
    "vn 2.027 1.22 -15.61\n"
    "f 1 2 3\n";

TEST_F(DecimalRun, WritesTheExactFactorAndNumbers) {
    const struct {
        const char* scale;
        bool reduce;
        const char* header;
        const char* body;
    } cases[] = {
        {"2.54", false, " 2.54000000000000E+0000", "v 5.14858 3.0988 -39.6494\r\nv 381 2.032 1.27 0.1 0.2 0.3\n"},
        {"2.54", true, " 3.93700787401575E-0001",
         "v 0.798031496062992 0.480314960629921 -6.14566929133858\r\nv 59.0551181102362 0.31496062992126 "
         "0.196850393700787 0.1 0.2 0.3\n"},
        {"100", false, " 1.00000000000000E+0002", "v 202.7 122 -1561\r\nv 15000 80 50 0.1 0.2 0.3\n"},
    };
    for (const auto& c : cases) {
        inputs_ = RunInputs{"", "", c.scale, !c.reduce, c.reduce, true, 15};
        const Result result = Convert(kLines, kPlain, false);
        ASSERT_TRUE(result.completed) << result.error;
        const std::string& out = result.destination;
        EXPECT_EQ(out.substr(out.find("factor = ") + 9, 23), c.header) << c.scale;
        EXPECT_EQ(out.substr(out.find("\r\n") + 2), std::string(c.body) + "vn 2.027 1.22 -15.61\nf 1 2 3\n") << c.scale;
    }
}

TEST_F(DecimalRun, EveryWayOfConvertingGivesTheSameBytes) {
    const std::string model = ModelOfSize(9 * kChunk + 123, 7);
    for (const auto& [scale, reduce] : {std::pair{"2.54", false}, std::pair{"2.54", true}, std::pair{"0.3", true}}) {
        SCOPED_TRACE(scale);
        inputs_ = RunInputs{"", "", scale, !reduce, reduce, true, 15};
        const Result result = ExpectSameAsOneThread(model);
        EXPECT_TRUE(result.completed) << result.error;
    }
    // A number the default reading refuses ends every way at the same byte,
    // with the number left collected; a result beyond the range too.
    inputs_ = RunInputs{"", "", "2.54", true, false, true, 34};
    std::string bad = model;
    bad.insert(bad.find("\nv ", 5 * kChunk) + 1, "v 1 2 1.2.3\n");
    Result result = ExpectSameAsOneThread(bad);
    EXPECT_EQ(result.error, kBadNumber);
    EXPECT_EQ(result.numberText, "1.2.3");
    inputs_ = RunInputs{"", "", "1e4000", true, false, true, 15};
    std::string huge = model;
    huge.insert(huge.find("\nv ", 3 * kChunk) + 1, "v 1 1e933 0\n");
    result = ExpectSameAsOneThread(huge);
    EXPECT_EQ(result.error, "Floating point overflow");
    EXPECT_EQ(result.numberText, "1e933");
}

// Numbers far longer than a record's buffer or a chunk's edge come to the
// step in pieces, as they are read: the exact result all the same, and a
// number the default reading refuses with its error, quoted by its ends.
TEST_F(DecimalRun, LongNumbersAreReadAsTheyComeAndScaledExactly) {
    const std::string zeros(9000, '0');
    const std::string threes = "1." + std::string(3000, '3');
    std::string model = ModelOfSize(3 * kChunk, 11);
    model += "v " + zeros + "2.027 " + threes + " -0." + zeros + "1\n";
    model += "v 7 " + threes + "4 " + zeros + "\n";
    inputs_ = RunInputs{"", "", "3", true, false, true, 15};
    const Result result = ExpectSameAsOneThread(model + ModelOfSize(2 * kChunk, 12), 0, {false});
    ASSERT_TRUE(result.completed) << result.error;
    EXPECT_NE(result.destination.find("\nv 6.081 4 0\nv 21 4 0\n"), std::string::npos);

    // Refused as by default, at the same number, with the same quote.
    const std::string bad = model + "v 1 2 1." + zeros + "\n";
    inputs_ = RunInputs{"", "", "3", true, false, false, 15};
    const Result byDefault = Convert(bad, kPlain, false);
    inputs_ = RunInputs{"", "", "3", true, false, true, 15};
    const Result exact = ExpectSameAsOneThread(bad, 0, {false});
    EXPECT_EQ(exact.error, byDefault.error);
    EXPECT_EQ(exact.error,
              "'1." + std::string(38, '0') + "\u2026" + std::string(10, '0') + "' is not a valid floating point value");
    EXPECT_EQ(exact.numberText, byDefault.numberText);
}

TEST_F(DecimalRun, LeavesTheDefaultFactorAlone) {
    WriteFile(Path("in.obj"), "v 1 2 3\n");
    ConversionState state(files_);
    RunInputs inputs{Path("in.obj"), Path("out.obj"), "2.54", true, false};
    ASSERT_EQ(RunConversion(state, inputs, RunCallbacks{}), RunOutcome::Completed);
    const Real6 factor = state.Factor;
    inputs.scaleText = "7";
    inputs.decimal = true;
    ASSERT_EQ(RunConversion(state, inputs, RunCallbacks{}), RunOutcome::Completed);
    EXPECT_TRUE(state.Factor == factor);
    EXPECT_EQ(ReadFile(Path("out.obj")).substr(ReadFile(Path("out.obj")).find("\r\n") + 2), "v 7 14 21\n");
    // And the default mode after it is the default mode again.
    ASSERT_EQ(RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "0.1", true, false}, RunCallbacks{}),
              RunOutcome::Completed);
    EXPECT_EQ(ReadFile(Path("out.obj")).substr(ReadFile(Path("out.obj")).find("\r\n") + 2),
              "v 0.100000000000023 0.200000000000045 0.300000000000182\n");
}

}  // namespace
}  // namespace zivore
