// --up, --mirror, --centre, --ground and --fit on the command line: their
// usage errors, what a run writes and warns, the source read twice, and
// --info with them.

#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Placement = CliFolder;

// The axes have different extents, x 1 to 3, y 2 to 4 and z 3 to 7, with centres 2, 3 and 5, so an
// axis taken for another shows in the numbers. The vn line must turn without moving or scaling,
// the vt line must stay as it is, and the f line shows whether the order of its corners is
// reversed. It names a third vertex that the model lacks, which the conversions here accept.
const std::string kModel = "v 1 2 3\nv 3 4 7\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n";

// Besides malformed values, the cases refuse an axis named twice, a length of zero or less, and
// --fit beside any option that would choose the scale too.
TEST_F(Placement, UsageErrors) {
    WriteFile(Path("m.obj"), kModel);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--up", "x:y"}, "--up takes z:y (Z-up to Y-up) or y:z (Y-up to Z-up), not 'x:y'"},
        {{"--mirror", "w"}, "--mirror takes x, y or z, not 'w'"},
        {{"--centre=xx"}, "--centre takes axes of x, y and z, not 'xx'"},
        {{"--center=w"}, "--center takes axes of x, y and z, not 'w'"},
        {{"--fit", "y"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y'"},
        {{"--fit", "y=0"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y=0'"},
        {{"--fit", "y=-2"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y=-2'"},
        {{"--fit", "w=2"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'w=2'"},
        {{"--fit", "y=1,5"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y=1,5'"},
        {{"--fit", "y=180", "--scale", "2"},
         "--fit chooses the scale; leave out --enlarge, --reduce, --scale, --from and --to"},
        {{"--fit", "y=180", "--reduce"},
         "--fit chooses the scale; leave out --enlarge, --reduce, --scale, --from and --to"},
        {{"--fit", "y=180", "--from", "m", "--to", "cm"},
         "--fit chooses the scale; leave out --enlarge, --reduce, --scale, --from and --to"},
        {{"--ground=y"}, "--ground takes no value"},
        {{"--decimal", "--fit", "y=1,5"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y=1,5'"},
        {{"--fit", "y=1,5,0"}, "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not 'y=1,5,0'"},
    };
    for (const auto& c : cases) {
        // A good source and destination are added to each case, so the option under test is the
        // one thing wrong. The vector is copied first because the case is const.
        std::vector<std::string> args = c.args;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << c.message;
        // The first line of standard error is compared whole; what follows it is left open.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("zivore-cli: ") + c.message);
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
}

// Up z:y takes (x, y, z) to (x, z, -y), so 1 2 3 becomes 1 3 -2; y:z takes it to (x, -z, y), and
// with --reduce --scale 0.5, a factor of 1 / 0.5 = 2, the same vertex becomes 2 -6 4. A mirror
// negates one axis in v and vn and reverses each face, f 1 2 3 to f 3 2 1, so that the faces still
// point outwards. --fit y=180 divides by the y size of 2 and scales by 90.
TEST_F(Placement, WhatRunsWriteAndWarn) {
    WriteFile(Path("m.obj"), kModel);
    const struct {
        std::vector<std::string> args;
        const char* factor;
        const char* body;
    } cases[] = {
        // Without a scale option nothing is scaled.
        {{"--up", "z:y"}, "1.00000000000000E+0000", "v 1 3 -2\nv 3 7 -4\nvn 0 0 -1\nvt 0.5 0.5\nf 1 2 3\n"},
        {{"--mirror", "x"}, "1.00000000000000E+0000", "v -1 2 3\nv -3 4 7\nvn -0 1 0\nvt 0.5 0.5\nf 3 2 1\n"},
        // AXES is the next argument when it is made of x, y and z alone.
        {{"--centre", "xz", "--ground"},
         "1.00000000000000E+0000",
         "v -1 0 -2\nv 1 2 2\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n"},
        {{"--center=y"}, "1.00000000000000E+0000", "v 1 -1 3\nv 3 1 7\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n"},
        {{"--centre"}, "1.00000000000000E+0000", "v -1 -1 -2\nv 1 1 2\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n"},
        // A scale option scales as it always does.
        {{"--reduce", "--scale", "0.5", "--up", "y:z"},
         "2.00000000000000E+0000",
         "v 2 -6 4\nv 6 -14 8\nvn 0 -0 1\nvt 0.5 0.5\nf 1 2 3\n"},
        {{"--fit", "y=180"}, "9.00000000000000E+0001", "v 90 180 270\nv 270 360 630\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n"},
        // The exact decimal mode: texts turned alike, moves exact, rounded once.
        {{"--decimal", "--up", "z:y"},
         "1.00000000000000E+0000",
         "v 1 3 -2\nv 3 7 -4\nvn 0 0 -1\nvt 0.5 0.5\nf 1 2 3\n"},
        {{"--decimal", "--scale", "0.1", "--mirror", "z", "--centre"},
         "1.00000000000000E-0001",
         "v -0.1 -0.1 0.2\nv 0.1 0.1 -0.2\nvn 0 1 -0\nvt 0.5 0.5\nf 3 2 1\n"},
        {{"--decimal", "--digits", "3", "--fit", "y=1", "--ground"},
         "5.00000000000000E-0001",
         "v 0.5 0 1.5\nv 1.5 1 3.5\nvn 0 1 0\nvt 0.5 0.5\nf 1 2 3\n"},
    };
    for (const auto& c : cases) {
        // The options come first and the file names last, so a --centre without axes is followed
        // by a path, which must not be taken for its axes.
        std::vector<std::string> args = c.args;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // None of these runs may warn: a mirror turns its faces round, and every factor here is
        // positive.
        EXPECT_EQ(r.err, "");
        const std::string out = ReadFile(Path("out.obj"));
        // The header's factor is looked for with the CR LF that ends its line, while the expected
        // bodies have LF alone, as the source has.
        EXPECT_NE(out.find(std::string("Scale factor =  ") + c.factor + "\r\n"), std::string::npos) << out;
        EXPECT_EQ(Body(out), c.body) << args[0];
    }
}

// With --output-dir each source is moved by its own extents.
TEST_F(Placement, EachSourceOfABatchByItsOwnExtents) {
    // The x centre of the first source is 1 and of the second 20, so they end up at -1 to 1 and
    // -10 to 10. Extents shared by both would run from 0 to 30 and move each by 15 instead.
    WriteFile(Path("a.obj"), "v 0 0 0\nv 2 2 2\n");
    WriteFile(Path("b.obj"), "v 10 0 0\nv 30 4 0\n");
    fs::create_directory(Path("out"));
    const Outcome r = Run({"--centre", "x", "--ground", "--output-dir", Path("out"), Path("a.obj"), Path("b.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("out/a.obj"))), "v -1 0 0\nv 1 2 2\n");
    EXPECT_EQ(Body(ReadFile(Path("out/b.obj"))), "v -10 0 0\nv 10 4 0\n");
}

TEST_F(Placement, ANegativeFactorWarnsThatItTurnsTheModelInsideOut) {
    WriteFile(Path("m.obj"), kModel);
    const std::string warning =
        "zivore-cli: warning: the scale factor is negative, which turns the model inside out; --mirror is the way to "
        "mirror one\n";
    // Each list is spelled out as a vector because the type of a braced range cannot be deduced
    // from bare inner braces.
    for (const std::vector<std::string>& scale :
         {std::vector<std::string>{"--reduce", "--scale", "-2.54"}, std::vector<std::string>{"--scale", "-1"}}) {
        // The reduction divides by -2.54 and the other run multiplies by -1: the sign counts, not
        // the option that brings it.
        std::vector<std::string> args = scale;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(r.out, "Conversion Complete\n");
    }
    // This reads what the last round of the loop wrote, the one with --scale -1. The order of the
    // two rounds therefore matters here.
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))).substr(0, 11), "v -1 -2 -3\n");
    // No warning for a mirror, which is what the warning recommends, nor for --info, which writes
    // no model.
    EXPECT_EQ(Run({"--mirror", "x", Path("m.obj"), Path("out.obj")}).err, "");
    EXPECT_EQ(Run({"--info", "--scale", "-1", Path("m.obj")}).err, "");
}

TEST_F(Placement, MovesRefuseASourceThatCannotBeReadTwice) {
#ifdef _WIN32
    GTEST_SKIP() << "no device to link to by a name that ends in .obj";
#else
    // The link gives the device a name that ends in .obj, so the run gets as far as reading the
    // source and is refused for what it is, not for its name.
    fs::create_symlink("/dev/null", Path("null.obj"));
    const std::string refused =
        "zivore-cli: " + Path("null.obj") +
        ": The source is read twice to centre, ground or fit the model, and a pipe, a device or standard input "
        "cannot be.\n";
    // Each of the three needs the extents before the first vertex can be written, hence the second
    // reading. In --fit=x=1 the first equals sign ends the option's name and the second belongs to
    // its value.
    for (const char* option : {"--centre", "--ground", "--fit=x=1"}) {
        const Outcome r = Run({option, Path("null.obj"), Path("out.obj")});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_EQ(r.err, refused) << option;
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
    // A turn reads it once.
    EXPECT_EQ(Run({"--up", "z:y", Path("null.obj"), Path("out.obj")}).status, 0);
#endif
}

// Standard input is read once from where it stands, also when it is a
// regular file: the moves refuse it, a turn takes it.
TEST_F(Placement, MovesRefuseStandardInput) {
    WriteFile(Path("m.obj"), kModel);
    RunSetup fromFile;
    // Standard input is a regular file here, which could be read twice if it were opened by name.
    // The refusal must depend on the dash, not on the kind of file behind it.
    fromFile.stdinFrom = Path("m.obj");
    const Outcome r = Run({"--centre", "-", Path("out.obj")}, fromFile);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zivore-cli: -: The source is read twice to centre, ground or fit the model, and a pipe, a device or "
              "standard input cannot be.\n");
    EXPECT_FALSE(fs::exists(Path("out.obj")));
    // The turn needs no extents, so the same input is accepted and gives the body that the named
    // file gives in WhatRunsWriteAndWarn.
    ASSERT_EQ(Run({"--up", "z:y", "-", Path("out.obj")}, fromFile).status, 0);
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 1 3 -2\nv 3 7 -4\nvn 0 0 -1\nvt 0.5 0.5\nf 1 2 3\n");
}

TEST_F(Placement, InfoShowsThePlacedAxesAndTheFitsFactor) {
    WriteFile(Path("m.obj"), kModel);
    // The fit applies after the turn: the new y is the old z with size 4, so y=20 makes the factor
    // 5. The scaled rows still show the source's own axes. In the placed rows x 5 to 15 is centred
    // to -5 to 5, y is the scaled z of 15 to 35 set down to 0 to 20, and z is the negated y, -20
    // to -10, centred to -5 to 5.
    const Outcome r = Run({"--info", "--up", "z:y", "--fit", "y=20", "--centre", "xz", "--ground", Path("m.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Path("m.obj") +
                         ": 2 vertices, scale factor 5.00000000000000E+0000\n"
                         "              min   max   size   centre\n"
                         "  x           1     3     2      2\n"
                         "  x scaled    5     15    10     10\n"
                         "  y           2     4     2      3\n"
                         "  y scaled    10    20    10     15\n"
                         "  z           3     7     4      5\n"
                         "  z scaled    15    35    20     25\n"
                         "  x placed    -5    5     10     0\n"
                         "  y placed    0     20    20     10\n"
                         "  z placed    -5    5     10     0\n");
    // The JSON form of the same run must give the same factor and placed extents as the table.
    const Outcome json =
        Run({"--info", "--json", "--up", "z:y", "--fit", "y=20", "--centre", "xz", "--ground", Path("m.obj")});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"factor\": 5.00000000000000E+0000"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"placed\": {\"x\": {\"min\": -5, \"max\": 5, \"size\": 10, \"centre\": 0}, "
                            "\"y\": {\"min\": 0, \"max\": 20, \"size\": 20, \"centre\": 10}, "
                            "\"z\": {\"min\": -5, \"max\": 5, \"size\": 10, \"centre\": 0}}}"),
              std::string::npos)
        << json.out;
    // What the conversion writes lies on those extents.
    ASSERT_EQ(
        Run({"--up", "z:y", "--fit", "y=20", "--centre", "xz", "--ground", Path("m.obj"), Path("out.obj")}).status, 0);
    // The first vertex, 1 2 3, traced: scaled to 5 10 15, turned to 5 15 -10, then moved by -10,
    // -15 and 15 to -5 0 5. The normal is turned only.
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v -5 0 5\nv 5 20 -5\nvn 0 0 -1\nvt 0.5 0.5\nf 1 2 3\n");
}

// --info in the exact decimal mode shows the placed axes exactly.
TEST_F(Placement, InfoInTheExactDecimalMode) {
    WriteFile(Path("m.obj"), kModel);
    // The turned y has size 4, so a length of 3 gives the factor 0.75. The scaled x runs from 0.75
    // to 2.25 and is centred on 1.5, which leaves -0.75 to 0.75.
    const Outcome r =
        Run({"--info", "--decimal", "--up", "z:y", "--fit", "y=3", "--centre", "xz", "--ground", Path("m.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Path("m.obj") +
                         ": 2 vertices, scale factor 7.50000000000000E-0001\n"
                         "              min     max    size   centre\n"
                         "  x           1       3      2      2\n"
                         "  x scaled    0.75    2.25   1.5    1.5\n"
                         "  y           2       4      2      3\n"
                         "  y scaled    1.5     3      1.5    2.25\n"
                         "  z           3       7      4      5\n"
                         "  z scaled    2.25    5.25   3      3.75\n"
                         "  x placed    -0.75   0.75   1.5    0\n"
                         "  y placed    0       3      3      1.5\n"
                         "  z placed    -0.75   0.75   1.5    0\n");
    // Without a turn or a fit the placed axes are the scaled ones moved to their centres: x 0.1 to
    // 0.3 becomes -0.1 to 0.1 and z 0.3 to 0.7 becomes -0.2 to 0.2. The numbers must come out in
    // these short forms, with no rounding tail.
    const Outcome json = Run({"--info", "--json", "--decimal", "--scale", "0.1", "--centre", Path("m.obj")});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"placed\": {\"x\": {\"min\": -0.1, \"max\": 0.1, \"size\": 0.2, \"centre\": 0}, "
                            "\"y\": {\"min\": -0.1, \"max\": 0.1, \"size\": 0.2, \"centre\": 0}, "
                            "\"z\": {\"min\": -0.2, \"max\": 0.2, \"size\": 0.4, \"centre\": 0}}}"),
              std::string::npos)
        << json.out;
}

// A model of more than 4 MiB, converted in chunks: the same bytes on one
// thread and on many, and under a locale whose decimal mark is the comma
// (where the scale value and the --fit length take the comma or the full stop).
TEST_F(Placement, SameBytesOnAnyNumberOfThreadsAndInEveryLocale) {
    std::string model;
    // The model grows to 5 MiB to be well past the size from which it is converted in chunks. The
    // coordinates repeat after 997, 313 and 89 lines, so their lowest and highest values occur
    // again and again through the file, and the extents must come out alike however it is divided.
    for (int i = 0; model.size() < (std::size_t{5} << 20); ++i) {
        model += "v " + std::to_string(i % 997) + ".25 -" + std::to_string(i % 313) + ".5 " + std::to_string(i % 89) +
                 "\nvn 0 1 0\nf " + std::to_string(i + 1) + "/1 2/2 3/3 # tri\n";
    }
    WriteFile(Path("m.obj"), model);
    // Where the German locale is not installed the comparison between threads still runs and the
    // part under that locale is passed over.
    const bool german = LocaleAvailable("de_DE.UTF-8");
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> germanOptions;
    } cases[] = {
        {{"--up", "z:y", "--mirror", "x", "--centre", "xz", "--ground", "--fit", "y=1.8"},
         {"--up", "z:y", "--mirror", "x", "--centre", "xz", "--ground", "--fit", "y=1.8"}},
        {{"--scale", "2.54", "--mirror", "z", "--centre"}, {"--scale", "2,54", "--mirror", "z", "--centre"}},
        {{"--decimal", "--up", "z:y", "--centre", "xz", "--ground", "--fit", "y=1.8"},
         {"--decimal", "--up", "z:y", "--centre", "xz", "--ground", "--fit", "y=1,8"}},
        {{"--decimal", "--digits", "9", "--reduce", "--scale", "-2.54", "--mirror", "x", "--centre"},
         {"--decimal", "--digits", "9", "--reduce", "--scale", "-2,54", "--mirror", "x", "--centre"}},
    };
    for (const auto& c : cases) {
        std::string first;
        // The empty string stands for a run without --threads, which leaves the number to
        // zivore-cli.
        for (const char* threads : {"1", "8", ""}) {
            std::vector<std::string> args = c.options;
            if (*threads != '\0') args.insert(args.begin(), {"--threads", threads});
            args.push_back(Path("m.obj"));
            args.push_back(Path("out.obj"));
            // ASSERT, because a failed run might leave the file of the run before it, which would
            // then compare equal.
            ASSERT_EQ(Run(args).status, 0) << threads;
            const std::string out = ReadFile(Path("out.obj"));
            if (first.empty()) first = out;
            // Whole files are compared here, header included. EXPECT_TRUE keeps a mismatch from
            // printing megabytes, as EXPECT_EQ would.
            EXPECT_TRUE(out == first) << "--threads " << threads;
        }
        if (!german) continue;
        RunSetup setup;
        setup.environment = {"LC_ALL=de_DE.UTF-8"};
        std::vector<std::string> args = c.germanOptions;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        ASSERT_EQ(Run(args, setup).status, 0);
        // Only the bodies are compared, since the header's date is written with the month names of
        // the locale.
        EXPECT_TRUE(Body(ReadFile(Path("out.obj"))) == Body(first)) << "under de_DE.UTF-8";
    }
}

}  // namespace
}  // namespace zivore::clitest
