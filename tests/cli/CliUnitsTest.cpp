// --from UNIT --to UNIT: the mode and the scale text chosen from the unit
// presets, and the usage errors around them.

#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Units = CliFolder;

// A conversion per unit, into inches: the header's factor and the body are
// those of the mode and scale text the pair stands for.
TEST_F(Units, EachUnitConvertsAsItsModeAndScale) {
    // Three values of different sign and size, so that the comparison of whole files below covers
    // a negative and a fraction too.
    WriteFile(Path("m.obj"), "v 1 -2 0.5\n");
    const struct {
        const char* from;
        // --reduce divides by the scale and --enlarge multiplies by it. A metre is 100 / 2.54
        // inches, the same as 1 / 0.0254, so "m" reduces by 0.0254; a foot is 30.48 / 2.54 = 12
        // inches, so "ft" enlarges by 12.
        const char* mode;
        const char* scale;
        // The header's text to the character, with its leading blank and four-digit exponent. Its
        // last digits are the converter's own rounding: 1 / 0.0254 is 39.3700787401575, the header
        // has 39.3700787401758.
        const char* factor;
    } cases[] = {
        {"m", "--reduce", "0.0254", " 3.93700787401758E+0001"},
        {"cm", "--reduce", "2.54", " 3.93700787401485E-0001"},
        {"mm", "--reduce", "25.4", " 3.93700787401485E-0002"},
        {"in", "--enlarge", "1", " 1.00000000000000E+0000"},
        {"ft", "--enlarge", "12", " 1.20000000000000E+0001"},
        {"pnu", "--enlarge", "103.2", " 1.03199999999953E+0002"},
        {"pnu4", "--enlarge", "96", " 9.60000000000000E+0001"},
    };
    for (const auto& c : cases) {
        Outcome r = Run({"--from", c.from, "--to", "in", Path("m.obj"), Path("units.obj")});
        EXPECT_EQ(r.status, 0) << c.from << r.err;
        // One source with a named destination gets the notice without a file name, unlike the
        // batches of --output-dir.
        EXPECT_EQ(r.out, "Conversion Complete\n");
        EXPECT_EQ(r.err, "");
        r = Run({c.mode, "--scale", c.scale, Path("m.obj"), Path("plain.obj")});
        // Without this second file there is nothing to compare with, so a failure here ends the
        // whole test.
        ASSERT_EQ(r.status, 0) << c.from << r.err;
        const std::string units = ReadFile(Path("units.obj"));
        EXPECT_EQ(HeaderFactor(units), c.factor) << c.from;
        // The whole files, header included: the pair must leave no trace of its own in the output.
        EXPECT_EQ(units, ReadFile(Path("plain.obj"))) << c.from;
    }
    // The same unit twice changes nothing.
    ASSERT_EQ(Run({"--from=pnu", "--to=pnu", Path("m.obj"), Path("same.obj")}).status, 0);
    // A run without any scale option multiplies by 100, so an unchanged body shows that the pair
    // gave a scale of 1 and not the default.
    EXPECT_EQ(Body(ReadFile(Path("same.obj"))), "v 1 -2 0.5\n");
}

TEST_F(Units, WithOutputDirAndInfo) {
    fs::create_directory(Path("out"));
    WriteFile(Path("a.obj"), "v 1 2 3\n");
    WriteFile(Path("b.obj"), "v 4 5 6\n");
    Outcome r = Run({"--from", "in", "--to", "cm", "--output-dir", Path("out"), Path("a.obj"), Path("b.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Run({"--scale", "2.54", Path("b.obj"), Path("plain.obj")}).status, 0);
    // The second source is the one compared, which shows that the pair holds beyond the first file
    // of a batch.
    EXPECT_EQ(ReadFile(Path("out/b.obj")), ReadFile(Path("plain.obj")));
    r = Run({"--info", "--from", "cm", "--to", "m", Path("a.obj")});
    EXPECT_EQ(r.status, 0);
    // A metre is 100 cm, so the factor is 0.01 in the converter's rounding; the report holds other
    // text around it.
    EXPECT_NE(r.out.find("scale factor 1.00000000000051E-0002"), std::string::npos) << r.out;
}

// Under a locale whose decimal mark is the comma, the chosen scale text is
// written with the comma, as the scale value is read with it.
TEST_F(Units, TheLocalesDecimalMark) {
    if (!LocaleAvailable("de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    WriteFile(Path("m.obj"), "v 1 -2 0.5\n");
    RunSetup german;
    // Set for the zivore-cli runs that are given this setup.
    german.environment = {"LC_ALL=de_DE.UTF-8"};
    Outcome r = Run({"--from", "in", "--to", "cm", Path("m.obj"), Path("units.obj")}, german);
    EXPECT_EQ(r.status, 0) << r.err;
    // The header keeps the decimal point under this locale; only the scale value is read with the
    // comma.
    EXPECT_EQ(HeaderFactor(ReadFile(Path("units.obj"))), " 2.54000000000087E+0000");
    r = Run({"--scale", "2,54", Path("m.obj"), Path("plain.obj")}, german);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("units.obj"))), Body(ReadFile(Path("plain.obj"))));
    r = Run({"--from", "m", "--to", "in", Path("m.obj"), Path("units.obj")}, german);
    EXPECT_EQ(r.status, 0) << r.err;
    // The same text as for "m" in the first test: the locale does not change the factor.
    EXPECT_EQ(HeaderFactor(ReadFile(Path("units.obj"))), " 3.93700787401758E+0001");
}

TEST_F(Units, UsageErrors) {
    WriteFile(Path("m.obj"), "v 1\n");
    const std::string units = "(the units are m, cm, mm, in, ft, pnu, pnu4)";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--from", "m"}, "--from needs --to"},
        {{"--to", "m"}, "--to needs --from"},
        {{"--from", "m", "--to", "cm", "--scale", "2"}, "--from and --to choose the mode and the scale"},
        {{"--scale", "2", "--from", "m", "--to", "cm"}, "--from and --to choose the mode and the scale"},
        {{"--from", "m", "--to", "cm", "--enlarge"}, "--from and --to choose the mode and the scale"},
        {{"--reduce", "--from", "m", "--to", "cm"}, "--from and --to choose the mode and the scale"},
        {{"--from", "yd", "--to", "m"}, "--from: unknown unit 'yd' " + units},
        {{"--from", "m", "--to", "CM"}, "--to: unknown unit 'CM' " + units},
        {{"--from", "", "--to", "m"}, "--from: unknown unit '' " + units},
        {{"--from", "m", "--to"}, "--to needs a value"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        // The case that ends in a bare --to stays without file names, since the next argument
        // would be taken as the unit.
        if (args.back() != "--to") {
            args.push_back(Path("m.obj"));
            args.push_back(Path("out.obj"));
        }
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << c.message;
        // Only the start of the error is compared, as some messages may go on after the part given
        // here.
        EXPECT_EQ(r.err.rfind("zivore-cli: " + c.message, 0), 0u) << r.err;
        // Everything after the first line end, so the error is one line followed by the hint and
        // nothing more.
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'zivore-cli --help'.\n") << r.err;
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
    // The help lists every unit with its size.
    const Outcome help = Run({"--help"});
    for (const char* line :
         {"  m     metre, 100 cm", "  cm    centimetre", "  mm    millimetre, 0.1 cm", "  in    inch, 2.54 cm",
          "  ft    foot, 30.48 cm", "  pnu   Poser native unit, 262.128 cm (8.6 ft)",
          "  pnu4  older Poser native unit, 243.84 cm (8 ft)"}) {
        // The line end is part of the search, so a line with more text after the size does not
        // match.
        EXPECT_NE(help.out.find(std::string(line) + "\n"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zivore::clitest
