// --info: the report of each source, its notices and errors, and that it
// writes nothing.

#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Info = CliFolder;

// The fixture sources lie below the ZIVORE_FIXTURES folder fixed at build time. The program names
// a source by the path it was given, so one spelling must serve for both the argument and the
// expected text.
const fs::path kFixtures = fs::path(ZIVORE_FIXTURES) / "info";

std::string Fixture(const char* name) { return (kFixtures / name).string(); }

TEST_F(Info, ReportsTheExtentsBeforeAndAfterScaling) {
    const Outcome r = Run({"--info", "--scale", "-2", Fixture("extents.obj")});
    // Stopping at a Ctrl-Z is a warning on stderr and leaves the run a success.
    EXPECT_EQ(r.status, 0);
    // The vertex line after its Ctrl-Z is not counted, and a warning says so.
    EXPECT_EQ(r.err, "zivore-cli: warning: " + Fixture("extents.obj") +
                         ": stopped at a Ctrl-Z byte at offset 246; 17 bytes after it were not copied\n");
    EXPECT_EQ(r.out, Fixture("extents.obj") +
                         ": 4 vertices, scale factor -2.00000000000000E+0000\n"
                         "              min     max   size   centre\n"
                         "  x           -2.5    4     6.5    0.75\n"
                         "  x scaled    -8      5     13     -1.5\n"
                         "  y           -0.75   0.5   1.25   -0.125\n"
                         "  y scaled    -1      1.5   2.5    0.25\n"
                         "  z           -8      16    24     4\n"
                         "  z scaled    -32     16    48     -8\n");
}

// The edges of the table. --reduce divides, so --scale 4 gives the factor 0.25 and 1.5 becomes
// 0.375. An axis without a number on any vertex line shows dashes, not zeros. A zero times -1
// prints as 0 without a sign, and a source without vertices gets its first line and no table.
// Without options the factor is 100.
TEST_F(Info, ShortLinesOneVertexAndNone) {
    const struct {
        const char* fixture;
        std::vector<std::string> options;
        // The text after the source's name, which the loop puts in front because the fixture path
        // differs between machines.
        const char* report;
    } cases[] = {
        {"single-vertex.obj",
         {"--reduce", "--scale", "4"},
         ": 1 vertex, scale factor 2.50000000000000E-0001\n"
         "              min     max     size   centre\n"
         "  x           1.5     1.5     0      1.5\n"
         "  x scaled    0.375   0.375   0      0.375\n"
         "  y           -2      -2      0      -2\n"
         "  y scaled    -0.5    -0.5    0      -0.5\n"
         "  z           3       3       0      3\n"
         "  z scaled    0.75    0.75    0      0.75\n"},
        {"short-lines.obj",
         {},
         ": 3 vertices, scale factor 1.00000000000000E+0002\n"
         "              min    max   size   centre\n"
         "  x           -1     3     4      1\n"
         "  x scaled    -100   300   400    100\n"
         "  y           2      5     3      3.5\n"
         "  y scaled    200    500   300    350\n"
         "  z           -      -     -      -\n"
         "  z scaled    -      -     -      -\n"},
        {"negative-zero.obj",
         {"--scale", "-1"},
         ": 2 vertices, scale factor -1.00000000000000E+0000\n"
         "              min    max   size   centre\n"
         "  x           0      0     0      0\n"
         "  x scaled    0      0     0      0\n"
         "  y           0      0.5   0.5    0.25\n"
         "  y scaled    -0.5   0     0.5    -0.25\n"
         "  z           -1     0     1      -0.5\n"
         "  z scaled    0      1     1      0.5\n"},
        {"no-vertices.obj", {}, ": 0 vertices, scale factor 1.00000000000000E+0002\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--info"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Fixture(c.fixture));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << c.fixture;
        // Holds for the source without vertices too: its report already says 0, and no warning is
        // added.
        EXPECT_EQ(r.err, "") << c.fixture;
        EXPECT_EQ(r.out, Fixture(c.fixture) + c.report) << c.fixture;
    }
}

// The scaled values are those a conversion writes.
TEST_F(Info, ScaledValuesAreThoseTheConversionWrites) {
    // The factor is 1/0.0254, about 39.37, so the results have long fractions and a difference in
    // rounding between report and conversion would show in the digits. The minimum of x is on the
    // second line, those of y and z on the first.
    WriteFile(Path("m.obj"), "v 0.45 -2.54 1e-5\nv -0.45 7.1 3\n");
    const Outcome r = Run({"--info", "--from", "m", "--to", "in", Path("m.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Run({"--from", "m", "--to", "in", Path("m.obj"), Path("out.obj")}).status, 0);
    // v 17.7165354330... -100.000... 0.000393... / v -17.71... 279.5... 118.1...
    const std::string body = Body(ReadFile(Path("out.obj")));
    const std::string first = body.substr(0, body.find('\n'));
    // Unlike the first line, this one keeps its line end, so the word lookup has to stop at a line
    // end as well as at a blank.
    const std::string second = body.substr(body.find('\n') + 1);
    // Word 0 is the "v", so 1 to 3 are x, y and z. Words must be parted by single blanks. For the
    // last word of the first line no end is found, and the huge length that results is cut by
    // substr at the end of the text.
    auto word = [](const std::string& line, int n) {
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) start = line.find(' ', start) + 1;
        return line.substr(start, line.find_first_of(" \n", start) - start);
    };
    // The words of the report's row with this label.
    auto row = [&](const std::string& label) {
        // The blanks around the label keep it from matching inside another word. The row has to
        // exist: with no match, substr throws.
        const std::size_t at = r.out.find("  " + label + " ");
        std::istringstream line(r.out.substr(at, r.out.find('\n', at) - at));
        std::vector<std::string> words;
        for (std::string w; line >> w;) words.push_back(w);
        return words;
    };
    const std::vector<std::string> x = row("x scaled");
    const std::vector<std::string> y = row("y scaled");
    const std::vector<std::string> z = row("z scaled");
    // Six words are the axis, "scaled", minimum, maximum, size and centre. Checking the count
    // first makes the indices 2 and 3 below valid.
    ASSERT_EQ(x.size(), 6u) << r.out;
    ASSERT_EQ(y.size(), 6u) << r.out;
    ASSERT_EQ(z.size(), 6u) << r.out;
    // Compared as text, so the digits must agree, not just the values.
    EXPECT_EQ(x[2] + " " + x[3], word(second, 1) + " " + word(first, 1)) << r.out << body;
    EXPECT_EQ(y[2] + " " + y[3], word(first, 2) + " " + word(second, 2)) << r.out << body;
    EXPECT_EQ(z[2] + " " + z[3], word(first, 3) + " " + word(second, 3)) << r.out << body;
}

TEST_F(Info, SeveralSourcesNoticesAndErrors) {
    fs::create_directory(Path("in"));
    WriteFile(Path("in/bad.obj"), "v 1 2 3\nv 4 1.2.3 5\n");
    // A readable vertex line under another extension: the notice expected below comes from the
    // name, not the content.
    WriteFile(Path("in/notes.txt"), "v 1\n");
    const std::string single = Fixture("single-vertex.obj");
    const std::string bad = Path("in/bad.obj");
    const std::string missing = Path("in/missing.obj");
    const std::string notes = Path("in/notes.txt");
    const std::string before = ReadFile(bad);

    // A source that fails does not end the run: those after it are still reported. The status is 2
    // from the bad number, though the missing file alone gives 1.
    Outcome r = Run({"--info", single, bad, missing, notes, Fixture("no-vertices.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + bad + ":2:5: '1.2.3' is not a valid floating point value.\n");
    const std::string report = single + ": 1 vertex, scale factor 1.00000000000000E+0002\n";
    // A search from position 0 backwards can match at the start alone, so this tests a prefix.
    ASSERT_EQ(r.out.rfind(report, 0), 0u) << r.out;
    // The end of the first table is followed directly by the notice for the missing file, which
    // shows that the bad source left nothing on stdout, not even a partial report.
    EXPECT_NE(r.out.find("  z scaled    300    300    0      300\n" + missing + ": Source File does not exist\n" +
                         notes + ": Source File is not .obj Format\n\n" + Fixture("no-vertices.obj") +
                         ": 0 vertices, scale factor 1.00000000000000E+0002\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(bad), before);

    // One source: the errors and notices of a conversion, named as the report is.
    r = Run({"--info", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + bad + ":2:5: '1.2.3' is not a valid floating point value.\n");
    EXPECT_EQ(r.out, "");
    r = Run({"--info", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, missing + ": Source File does not exist\n");
    // The bad value comes from the command line, so the message names the source without a line
    // and column.
    r = Run({"--info", "--scale", "abc", single});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + single + ": 'abc' is not a valid floating point value.\n");
    // A scaled value beyond the format is the conversion's overflow.
    r = Run({"--info", "--scale", "1e38", single});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + single + ":1:7: Floating point overflow.\n");
    EXPECT_EQ(Run({"--scale", "1e38", single, Path("out.obj")}).err,
              "zivore-cli: " + single + ":1:7: Floating point overflow.\n");
    r = Run({"--info", "--scale", "1e37", single});
    EXPECT_EQ(r.status, 0);
    // The product is not exactly 3E37 in the arithmetic used, and these digits pin that result.
    EXPECT_NE(r.out.find("  z scaled    2.99999999999821E37    2.99999999999821E37    0      2.99999999999821E37\n"),
              std::string::npos)
        << r.out;
}

// Counts in groups of three digits; vertex lines without numbers count too.
TEST_F(Info, LargeCountsAndLinesWithoutNumbers) {
    std::string model;
    // These lines raise the count but give no value: the minimum of x below stays 7 and does not
    // fall to 0. The "vn" line is not counted, so the total is 1,000,001 plus the last line.
    for (int i = 0; i < 1'000'001; ++i) model += "v \n";
    WriteFile(Path("m.obj"), model + "vn 1 2 3\nv  7\n");
    const Outcome r = Run({"--info", Path("m.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Path("m.obj") +
                         ": 1,000,002 vertices, scale factor 1.00000000000000E+0002\n"
                         "              min   max   size   centre\n"
                         "  x           7     7     0      7\n"
                         "  x scaled    700   700   0      700\n"
                         "  y           -     -     -      -\n"
                         "  y scaled    -     -     -      -\n"
                         "  z           -     -     -      -\n"
                         "  z scaled    -     -     -      -\n");
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += "v 1 2 3\n";
    WriteFile(Path("few.obj"), thousand);
    // The first count that needs a separator. The 17 characters after the path are exactly the
    // expected text.
    EXPECT_EQ(Run({"--info", Path("few.obj")}).out.substr(Path("few.obj").size(), 17), ": 1,000 vertices,");
}

TEST_F(Info, WritesNothing) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    const Outcome r = Run({"--info", Path("m.obj")});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    // The two dot files hold the captured output of the run; beside them just the source may be
    // there.
    EXPECT_EQ(names, (std::vector<std::string>{".stderr", ".stdout", "m.obj"}));
    EXPECT_EQ(ReadFile(Path("m.obj")), "v 1 2 3\n");
}

}  // namespace
}  // namespace zivore::clitest
