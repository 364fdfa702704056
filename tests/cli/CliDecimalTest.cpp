// --decimal [--digits N]: the exact decimal mode on the command line, its
// round trips through the unit presets, its --info report, and its usage.

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Decimal = CliFolder;

// The lines of a destination after its header lines (each conversion adds one).
std::string Lines(const std::string& destination) {
    // The header ends in CRLF, so the cut goes two characters past its "\r". The loop stops at the
    // first line that does not start with "# Scaled by ", which keeps the model's own "# props"
    // line in the comparison.
    std::string text = destination;
    while (text.rfind("# Scaled by ", 0) == 0) text = text.substr(text.find("\r\n") + 2);
    return text;
}

// A model whose numbers have up to 12 significant digits, each in its
// shortest text, with lines that are no vertex lines among them.
std::string ShortestModel(std::size_t lines) {
    // A fixed seed, with plain % instead of a standard distribution, gives the same model on every
    // platform, so a failure can be repeated.
    std::mt19937 random(4);
    std::string model = "# props\nvt 0.5 0.25\n";
    for (std::size_t i = 0; i < lines; ++i) {
        model += "v";
        for (int axis = 0; axis < 3; ++axis) {
            // The 1 + keeps the value above zero, so stripping trailing zeros always stops at a
            // nonzero digit and the text is never empty.
            std::string digits = std::to_string(1 + random() % 999'999'999'999);
            while (digits.back() == '0') digits.pop_back();
            // From -2 to 6: where the decimal point falls in the digits. With digits "1234", -2
            // gives "0.001234", 2 gives "12.34", and 6 is past the end and gives "1234". With no
            // trailing zeros left, each form is already the shortest text, which the round trip
            // relies on.
            const int point = static_cast<int>(random() % 9) - 2;
            std::string number;
            if (point <= 0) {
                number = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
            } else if (static_cast<std::size_t>(point) >= digits.size()) {
                number = digits;
            } else {
                number = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                         digits.substr(static_cast<std::size_t>(point));
            }
            // The number is never zero, so no "-0" appears here; that would come back as "0" and
            // break the byte comparison.
            model += (random() % 2 ? " -" : " ") + number;
        }
        // Every third vertex has three more values and a CRLF ending, the others a bare LF. Both
        // the extra values and each line's own ending have to survive the conversions unchanged.
        model += i % 3 == 0 ? " 0.8 0.1 0.1\r\n" : "\n";
        if (i % 7 == 0) model += "f 1 2 3\n";
    }
    return model;
}

// in -> cm -> in and m -> mm -> m give every number back.
TEST_F(Decimal, RoundTripsGiveEveryNumberBack) {
    const std::string model = ShortestModel(3000);
    WriteFile(Path("model.obj"), model);
    // 1/2.54 has no finite decimal expansion, so the way back from cm tests the rounding; m and mm
    // differ only by a power of ten.
    for (const auto& [unit, other] : {std::pair{"in", "cm"}, std::pair{"m", "mm"}}) {
        ASSERT_EQ(Run({"--decimal", "--from", unit, "--to", other, Path("model.obj"), Path("there.obj")}).status, 0);
        // Without this check, a conversion that merely copied its source would pass the round
        // trip.
        EXPECT_NE(Lines(ReadFile(Path("there.obj"))), model);
        const Outcome r = Run({"--decimal", "--from", other, "--to", unit, Path("there.obj"), Path("back.obj")});
        ASSERT_EQ(r.status, 0) << r.err;
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of model lines.
        EXPECT_TRUE(Lines(ReadFile(Path("back.obj"))) == model) << unit << " -> " << other << " -> " << unit;
    }
    // A number comes back as the shortest text of its value.
    WriteFile(Path("odd.obj"), "v 2.0270 +1.50e1 -0.0\n");
    ASSERT_EQ(Run({"--decimal", "--from", "in", "--to", "cm", Path("odd.obj"), Path("there.obj")}).status, 0);
    ASSERT_EQ(Run({"--decimal", "--from", "cm", "--to", "in", Path("there.obj"), Path("back.obj")}).status, 0);
    // The value returns, not the spelling: 2.0270 loses its last zero, +1.50e1 becomes 15, and
    // -0.0 loses its sign.
    EXPECT_EQ(Lines(ReadFile(Path("back.obj"))), "v 2.027 15 0\n");
}

TEST_F(Decimal, EachModesOutputForTheSameLine) {
    WriteFile(Path("m.obj"), "v 2.027 1.22 -15.61\n");
    ASSERT_EQ(Run({"--from", "m", "--to", "cm", Path("m.obj"), Path("default.obj")}).status, 0);
    ASSERT_EQ(Run({"--decimal", "--from", "m", "--to", "cm", Path("m.obj"), Path("decimal.obj")}).status, 0);
    EXPECT_EQ(Body(ReadFile(Path("default.obj"))), "v 202.699999999721 121.999999999884 -1561\n");
    EXPECT_EQ(Body(ReadFile(Path("decimal.obj"))), "v 202.7 122 -1561\n");
    // The header writes the factor with 15 significant digits and a four-digit exponent, even in
    // decimal mode; the leading space belongs to the expected text.
    EXPECT_EQ(HeaderFactor(ReadFile(Path("decimal.obj"))), " 1.00000000000000E+0002");
    // Fewer digits, and Reduce.
    ASSERT_EQ(Run({"--decimal", "--digits", "4", "--reduce", "--scale", "3", Path("m.obj"), Path("four.obj")}).status,
              0);
    // --reduce divides by the scale: 2.027 / 3 = 0.67566... becomes 0.6757 and -15.61 / 3 =
    // -5.20333... becomes -5.203. --digits counts significant digits, not decimal places.
    EXPECT_EQ(Body(ReadFile(Path("four.obj"))), "v 0.6757 0.4067 -5.203\n");
    // The factor in the header is 1/3 and is not shortened to the four digits.
    EXPECT_EQ(HeaderFactor(ReadFile(Path("four.obj"))), " 3.33333333333333E-0001");
    // The same bytes on one thread and on several, for a source converted in chunks.
    WriteFile(Path("large.obj"), ShortestModel(120'000));
    ASSERT_EQ(
        Run({"--decimal", "--from", "in", "--to", "cm", "--threads", "1", Path("large.obj"), Path("one.obj")}).status,
        0);
    ASSERT_EQ(
        Run({"--decimal", "--from", "in", "--to", "cm", "--threads", "5", Path("large.obj"), Path("five.obj")}).status,
        0);
    // The files are compared whole, headers included.
    EXPECT_TRUE(ReadFile(Path("one.obj")) == ReadFile(Path("five.obj")));
}

TEST_F(Decimal, ErrorsAndTheZeroFactor) {
    WriteFile(Path("bad.obj"), "v 1 2 3\nv 1.2.3 0 0\n");
    // The default mode's errors, at the same place.
    Outcome r = Run({"--decimal", Path("bad.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 2);
    // Line and column count from 1, so the number after "v " on the second line is at 2:3.
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":2:3: '1.2.3' is not a valid floating point value.\n");
    EXPECT_EQ(Run({Path("bad.obj"), Path("out.obj")}).err, r.err);
    WriteFile(Path("big.obj"), "v 1e4932 0 0\n");
    r = Run({"--decimal", "--scale", "10", Path("big.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 2);
    // 1e4932 can be read, as the next run shows; it is the product 1e4933 that overflows, and the
    // error points at the source number.
    EXPECT_EQ(r.err, "zivore-cli: " + Path("big.obj") + ":1:3: Floating point overflow.\n");
    // Far beyond the default mode's range, inside the exact one's.
    r = Run({"--decimal", "--scale", "1e-300", Path("big.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    // 4932 - 300 = 4632, still far above the largest double, about 1.8e308.
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 1E4632 0 0\n");
    r = Run({"--decimal", "--scale", "0", Path("bad.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 2);
    // A zero factor does not skip the parsing: the warning comes first, then the bad number still
    // fails the run.
    EXPECT_EQ(r.err, "zivore-cli: warning: the scale factor is 0, so every x, y and z becomes 0\nzivore-cli: " +
                         Path("bad.obj") + ":2:3: '1.2.3' is not a valid floating point value.\n");
    r = Run({"--decimal", "--scale", "2.5.4", Path("bad.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 2);
    // A malformed scale is reported against the source's name without a line or column, and before
    // the bad number in that source. The status is 2, not the 64 of a usage error.
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ": '2.5.4' is not a valid floating point value.\n");
}

TEST_F(Decimal, InfoShowsTheValuesAsTheFileWritesThem) {
    WriteFile(Path("m.obj"), "v 1.8 -0.25 0.45\nv 2.0270 1e1 -15.61\n");
    Outcome r = Run({"--info", "--decimal", "--from", "in", "--to", "cm", Path("m.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The spacing is part of the match: each column is as wide as its widest entry plus three
    // spaces, so changing one number can shift the other rows. The centre is the middle of the
    // range, for x (1.8 + 2.027) / 2 = 1.9135, and the scaled rows are these values times 2.54.
    EXPECT_EQ(r.out, Path("m.obj") +
                         ": 2 vertices, scale factor 2.54000000000000E+0000\n"
                         "              min        max       size      centre\n"
                         "  x           1.8        2.027     0.227     1.9135\n"
                         "  x scaled    4.572      5.14858   0.57658   4.86029\n"
                         "  y           -0.25      10        10.25     4.875\n"
                         "  y scaled    -0.635     25.4      26.035    12.3825\n"
                         "  z           -15.61     0.45      16.06     -7.58\n"
                         "  z scaled    -39.6494   1.143     40.7924   -19.2532\n");
    // --json gives the same values.
    r = Run({"--info", "--json", "--decimal", "--from", "in", "--to", "cm", Path("m.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"factor\": 2.54000000000000E+0000, \"x\": {\"min\": 1.8, \"max\": 2.027, \"size\": 0.227, "
                         "\"scaled\": {\"min\": 4.572, \"max\": 5.14858, \"size\": 0.57658}}"),
              std::string::npos)
        << r.out;
    // The default mode's rows in the file too; its scaled rows stay as they were.
    r = Run({"--info", "--from", "in", "--to", "cm", Path("m.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  x           1.8                  2.027              0.227               1.9135\n"),
              std::string::npos)
        << r.out;
    // The default mode's rounding shows in these digits, where the exact mode gives 4.572 and
    // 5.14858.
    EXPECT_NE(
        r.out.find("  x scaled    4.57200000000012     5.14857999999367   0.576579999993555   4.86028999999689\n"),
        std::string::npos)
        << r.out;
}

// The picture of --info --decimal is labelled with the exact mode's values.
TEST_F(Decimal, ThePictureShowsTheExactSizes) {
    WriteFile(Path("m.obj"), "v 1.8 -0.25 0.45\nv 2.0270 1e1 -15.61\n");
    const Outcome r =
        Run({"--info", "--decimal", "--from", "in", "--to", "cm", "--picture", Path("m.svg"), Path("m.obj")});
    // Only the message about Cairo skips the test; a status of 64 for another reason fails at the
    // next line.
    if (r.status == 64 && r.err.find("without Cairo") != std::string::npos) GTEST_SKIP() << "no pictures here";
    ASSERT_EQ(r.status, 0) << r.err;
    // Its description holds the caption and the sizes.
    const std::string svg = ReadFile(Path("m.svg"));
    for (const char* text : {"scale factor 2.54000000000000E+0000", "Source: x 0.227 in, y 10.25 in, z 16.06 in",
                             "Destination: x 0.57658 cm, y 26.035 cm, z 40.7924 cm"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
}

// A number of fifty million digits gets its exact result in no more memory
// than ordinary lines take, on one thread, on several and in --info.
TEST_F(Decimal, NumbersOfAnyLengthInBoundedMemory) {
    const std::string zeros(1000, '0');
    {
        // Fifty million leading zeros and then 2.027: the value is known only once the whole run
        // of zeros has been read. The block closes the stream, so the file is complete before a
        // run opens it.
        std::ofstream out(Path("long.obj"), std::ios::binary);
        out << "v ";
        for (int i = 0; i < 50'000; ++i) out << zeros;
        out << "2.027 1 1\n";
    }
    {
        std::ofstream out(Path("ordinary.obj"), std::ios::binary);
        // 6,250,000 lines of 8 bytes make 50,000,000 bytes, about the size of long.obj, so the two
        // memory peaks are compared for equal input.
        for (int i = 0; i < 50'000 * 125; ++i) out << "v 1 2 3\n";
    }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--threads", "1"}, {"--threads", "4"}, {"--info"}}) {
        SCOPED_TRACE(options.back());
        const bool isInfo = options.back() == "--info";
        auto run = [&](const char* source) {
            std::vector<std::string> args = {"--decimal", "--from", "in", "--to", "cm"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(Path(source));
            // --info takes a source and no destination.
            if (!isInfo) args.push_back(Path("out.obj"));
            // Removing the last result keeps a run that writes nothing from passing on the file
            // left by an earlier one.
            fs::remove(Path("out.obj"));
            return Run(args);
        };
        const Outcome ordinary = run("ordinary.obj");
        ASSERT_EQ(ordinary.status, 0) << ordinary.err;
        const Outcome read = run("long.obj");
        // The message is cut short because an error that quotes the number could be millions of
        // characters long.
        ASSERT_EQ(read.status, 0) << read.err.substr(0, 200);
        if (isInfo) {
            // With a single vertex, min, max and centre are equal and the size is 0.
            EXPECT_NE(read.out.find("  x           2.027     2.027     0      2.027\n"
                                    "  x scaled    5.14858   5.14858   0      5.14858\n"),
                      std::string::npos)
                << read.out;
        } else {
            EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 5.14858 2.54 2.54\n");
        }
        // A negative peak skips the memory check.
        if (read.peakKiB >= 0) {
            // The 4 MiB of slack is far below the roughly 48 MiB that the number's text takes, so
            // holding it whole would fail here.
            EXPECT_LT(read.peakKiB, ordinary.peakKiB + 4096)
                << "KiB, against " << ordinary.peakKiB << " KiB for ordinary lines";
        }
    }
}

TEST_F(Decimal, UsageErrors) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    // In turn: --digits without --decimal, the counts just outside the range at 0 and 35, a
    // fraction, an empty value, and a value given to --decimal, which takes none. The source is
    // valid, so only the arguments can cause the failure.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--digits", "5", Path("m.obj"), Path("out.obj")},
             {"--decimal", "--digits", "0", Path("m.obj"), Path("out.obj")},
             {"--decimal", "--digits", "35", Path("m.obj"), Path("out.obj")},
             {"--decimal", "--digits", "1.5", Path("m.obj"), Path("out.obj")},
             {"--decimal", "--digits", "", Path("m.obj"), Path("out.obj")},
             {"--decimal=yes", Path("m.obj"), Path("out.obj")},
         }) {
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << args[0] << " " << args[1];
        // No case removes out.obj, so the run that succeeds has to stay after this loop.
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
    // The largest accepted count, here also in the form with an equals sign.
    EXPECT_EQ(Run({"--decimal", "--digits=34", Path("m.obj"), Path("out.obj")}).status, 0);
    const Outcome help = Run({"--help"});
    EXPECT_NE(help.out.find("--decimal"), std::string::npos);
    EXPECT_NE(help.out.find("--digits N"), std::string::npos);
}

}  // namespace
}  // namespace zivore::clitest
