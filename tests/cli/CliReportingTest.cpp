// What zivore-cli says besides its errors: the warnings that leave the exit
// status alone, --quiet and --bell, number arguments in any locale, the
// header's date under SOURCE_DATE_EPOCH, and --info --json read by a real
// JSON reader.

#include <cstddef>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Reporting = CliFolder;

constexpr std::size_t kMiB = 1024 * 1024;

// Adds whole lines until the text has at least `size` bytes, so it ends with a complete line and
// is longer by less than one. For 5 MiB, the 8 bytes of a vertex line fit exactly 655360 times,
// while the 9 bytes of the face line need 582543 lines and end 7 bytes over. The line must not be
// empty, or the loop would not end.
std::string Repeated(const std::string& line, std::size_t size) {
    std::string text;
    // Room for the overshoot of the last line is reserved too, so the text does not move while it
    // grows.
    text.reserve(size + line.size());
    while (text.size() < size) text += line;
    return text;
}

// The form of a warning about one source, with its path in front. The warning about a negative
// factor concerns the whole run and names no source, so the tests spell that one out.
std::string Warning(const std::string& source, const std::string& text) {
    return "zivore-cli: warning: " + source + ": " + text + "\n";
}

// Each warning on the one-thread stream and in chunks (4 MiB and more, on
// one thread and on four, and after a line that spans a whole chunk): the
// conversion completes, with exit status 0, and the destination is as
// without the warning.
TEST_F(Reporting, WarningsOfACompletedConversion) {
    // Both texts are above the 4 MiB from which a source is converted in chunks; the short models
    // below take the one-thread stream.
    const std::string vertices = Repeated("v 1 2 3\n", 5 * kMiB);
    const std::string faces = Repeated("f 1 2 3\r\n", 5 * kMiB);
    // At 600 KiB this comment line leaves a chunk without any line end in it, and what is found
    // after it must still be counted from the start of the file.
    const std::string longLine = "# " + std::string(600 * 1024, 'x') + "\n";
    const std::string noVertex = "no vertex line (\"v \" at the start of a line), so nothing was scaled";
    // `at` is the offset of the Ctrl-Z itself, counted from 0, and `after` the number of bytes
    // behind it. In the first case the line before it has 8 bytes, so it stands at offset 8, and
    // the 8 bytes of the second vertex are lost. After the long line, 3 is added for the "v 1" in
    // front of it.
    auto ctrlZ = [](std::size_t at, std::size_t after) {
        return "stopped at a Ctrl-Z byte at offset " + std::to_string(at) + "; " + std::to_string(after) +
               " bytes after it were not copied";
    };
    // A Ctrl-Z that is the last byte loses nothing and so gets no warning. The UTF-16 text is
    // built with its length of 8, since a plain literal would end at the first zero byte; its v is
    // followed by a zero byte instead of a space, which makes it no vertex line.
    const struct {
        const char* name;
        std::string model;
        std::string warning;  // empty: none
    } cases[] = {
        {"a Ctrl-Z inside", "v 1 2 3\n\x1Av 4 5 6\n", ctrlZ(8, 8)},
        {"a Ctrl-Z as the last byte", "v 1 2 3\n\x1A", ""},
        {"a Ctrl-Z in a chunk", vertices + "\x1A" + vertices.substr(0, 1000), ctrlZ(vertices.size(), 1000)},
        {"a Ctrl-Z after a long line", vertices + longLine + "v 1\x1A" + vertices.substr(0, 77),
         ctrlZ(vertices.size() + longLine.size() + 3, 77)},
        {"no vertex line", "f 1 2 3\nvt 0.5 0.5\nvn 0 1 0\n", noVertex},
        {"UTF-16", std::string("v\0 \0001\0\n\0", 8), noVertex},
        {"no vertex line in chunks", faces, noVertex},
        {"no vertex line in chunks and after a long line", faces + longLine + faces.substr(0, 9000), noVertex},
        {"one vertex line in chunks", faces + "v 1 2 3\n" + faces, ""},
        {"one vertex line after a long line", faces + longLine + "v 1 2 3\n" + faces.substr(0, 9000), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("m.obj"), c.model);
        // An empty warning means that standard error must be empty, so the cases without one also
        // check that nothing is said by mistake.
        const std::string warning = c.warning.empty() ? "" : Warning(Path("m.obj"), c.warning);
        std::string first;
        for (const char* threads : {"1", "4"}) {
            const Outcome r = Run({"--threads", threads, Path("m.obj"), Path("out.obj")});
            EXPECT_EQ(r.status, 0) << threads;
            EXPECT_EQ(r.out, "Conversion Complete\n") << threads;
            // The whole of standard error is compared, so a warning given once for each thread or
            // chunk would fail here.
            EXPECT_EQ(r.err, warning) << threads;
            const std::string body = Body(ReadFile(Path("out.obj")));
            // The body of the one-thread run is kept, and the run on four threads must give the
            // same bytes.
            if (first.empty()) first = body;
            EXPECT_TRUE(body == first) << threads;
        }
    }
    // --info reads to the same Ctrl-Z and says so; it has a line of its own
    // for a source without vertices.
    WriteFile(Path("m.obj"), "v 1 2 3\n\x1Av 4 5 6\n");
    // The vertex behind the Ctrl-Z must not be counted: the report says 1 vertex, not 2. The
    // factor of 100 is the one used when no scale option is given.
    const Outcome info = Run({"--info", Path("m.obj")});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, Warning(Path("m.obj"), ctrlZ(8, 8)));
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              Path("m.obj") + ": 1 vertex, scale factor 1.00000000000000E+0002");
}

// A negative factor turns the model inside out: once, before the runs.
TEST_F(Reporting, ANegativeFactorWarns) {
    WriteFile(Path("m.obj"), "v 1 -2 3\n");
    const std::string warning =
        "zivore-cli: warning: the scale factor is negative, which turns the model inside out; "
        "--mirror is the way to mirror one\n";
    // The folder is there for the cases with -o and for the batch at the end.
    fs::create_directory(Path("out"));
    const struct {
        std::vector<std::string> args;
        std::string err;
        std::string body;
    } cases[] = {
        {{"--scale", "-2", Path("m.obj"), Path("out.obj")}, warning, "v -2 4 -6\n"},
        {{"--reduce", "--scale", "-0.5", Path("m.obj"), Path("out.obj")}, warning, "v -2 4 -6\n"},
        {{"--scale", "2", Path("m.obj"), Path("out.obj")}, "", "v 2 -4 6\n"},
        {{"-s", "-1", "-o", Path("out"), Path("m.obj"), Path("m.obj")}, "", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        // An empty body marks the case that is refused. Both of its sources have the same name, so
        // they would be written to one file in the output folder. It must leave the loop here
        // because there is no destination to read.
        if (c.body.empty()) {
            // Two sources for one destination: refused before any warning.
            EXPECT_EQ(r.status, 64);
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
            continue;
        }
        // With -2 the vertex 1 -2 3 becomes -2 4 -6. The reduction by -0.5 divides, which is the
        // same factor, so both cases expect one body.
        EXPECT_EQ(r.status, 0) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        EXPECT_EQ(Body(ReadFile(Path("out.obj"))), c.body) << c.args[1];
    }
    // A batch warns once.
    WriteFile(Path("n.obj"), "v 1 -2 3\n");
    // The two sources have different names this time, so the batch runs, and the exact comparison
    // below allows one warning for both of them.
    const Outcome batch = Run({"-s", "-1", "-o", Path("out"), Path("m.obj"), Path("n.obj")});
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, warning);
}

// --quiet: nothing for a conversion that completes; the rest as ever.
TEST_F(Reporting, QuietShowsOnlyWhatNeedsActing) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    WriteFile(Path("bad.obj"), "v 1 2 e\n");
    WriteFile(Path("faces.obj"), "f 1 2 3\n");
    fs::create_directory(Path("out"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-q", Path("m.obj"), Path("out.obj")}, 0, "", ""},
        {{"--quiet", Path("m.obj"), Path("renamed")}, 0, "", ""},
        {{"--quiet", "-o", Path("out"), Path("m.obj"), Path("missing.obj")},
         1,
         Path("missing.obj") + ": Source File does not exist\n",
         ""},
        {{"-q", Path("bad.obj"), Path("out.obj")},
         2,
         "",
         "zivore-cli: " + Path("bad.obj") + ":1:7: 'e' is not a valid floating point value.\n"},
        {{"-q", Path("faces.obj"), Path("out.obj")},
         0,
         "",
         Warning(Path("faces.obj"), "no vertex line (\"v \" at the start of a line), so nothing was scaled")},
        {{"-q", "--info", Path("m.obj")}, 0, Path("m.obj") + ": 1 vertex, scale factor 1.00000000000000E+0002\n", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        // Only the first line is compared, with its line end, because --info goes on with the
        // extents. For an empty output find gives npos, and npos + 1 wraps round to 0, so the
        // substring is empty as expected.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // The second case named its destination without an ending, and the file is found with .obj
    // added. With the message silenced this is the only sign of the new name.
    EXPECT_EQ(Body(ReadFile(Path("renamed.obj"))), "v 100 200 300\n");
}

#ifndef _WIN32
// The bell rings on a terminal with --bell only, once per completed
// conversion; --quiet keeps the progress line off a terminal too.
TEST_F(Reporting, TheBellOnlyWhenAskedAndNoProgressWhenQuiet) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    WriteFile(Path("n.obj"), "v 1 2 3\n");
    fs::create_directory(Path("out"));
    RunSetup terminal;
    // Standard output is made a terminal for these runs, which is what the bell depends on.
    terminal.stdoutTerminal = true;
    // The bell comes before the message it belongs to, and in a batch before each source's line.
    // With -q the message goes and the bell stays, because it was asked for by its own option.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{Path("m.obj"), Path("out.obj")}, "Conversion Complete\n"},
        {{"--bell", Path("m.obj"), Path("out.obj")}, "\aConversion Complete\n"},
        {{"--bell", "-q", Path("m.obj"), Path("out.obj")}, "\a"},
        {{"--bell", "-o", Path("out"), Path("m.obj"), Path("n.obj")},
         "\a" + Path("m.obj") + ": Conversion Complete\n\a" + Path("n.obj") + ": Conversion Complete\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args, terminal);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    // Not on a terminal, --bell writes no bell into a file.
    EXPECT_EQ(Run({"--bell", Path("m.obj"), Path("out.obj")}).out, "Conversion Complete\n");

    // A model of 9 MiB, large enough that the run without -q shows progress.
    WriteFile(Path("big.obj"), Repeated("v 1 2 3\n", 9 * kMiB));
    RunSetup progress;
    progress.stderrTerminal = true;
    const Outcome quiet = Run({"-q", Path("big.obj"), Path("out.obj")}, progress);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    // The counterpart of the check above: the same run without -q does write to the terminal, so
    // the silence comes from -q and not from a model too small for a progress line.
    EXPECT_NE(Run({Path("big.obj"), Path("out.obj")}, progress).terminal, "");
}
#endif

// The scale value takes the period in every locale and the locale's decimal
// mark beside it; the files keep the period, and the header the locale's
// month names, as ever.
TEST_F(Reporting, NumberArgumentsTakeThePeriodInEveryLocale) {
    WriteFile(Path("m.obj"), "v 1.5 -2 0.25\n");
    // Midnight UTC on 29 February 2024. February is spelled differently in English and German, so
    // the header shows which locale was in force.
    const std::vector<std::string> date = {"SOURCE_DATE_EPOCH=1709164800"};
    // The default arithmetic does not hold 2.54 exactly, and the tail of the factor goes into each
    // product: 1.5 times 2.54000000000087 is printed as 3.81000000000131. A German run must give
    // these same digits with full stops.
    const std::string body = "v 3.81000000000131 -5.08000000000175 0.635000000000218\n";
    const std::string factor = " 2.54000000000087E+0000";
    // The comma is refused where the locale's decimal mark is the full stop, and a value with both
    // marks is refused under the German locale too. The case from inches to centimetres reaches
    // the same factor without a number on the command line.
    const struct {
        const char* locale;
        std::vector<std::string> options;
        std::string body;  // empty: refused
        const char* month;
    } cases[] = {
        {"C.UTF-8", {"--scale", "2.54"}, body, "29 February 2024"},
        {"C.UTF-8", {"--scale", "2,54"}, "", nullptr},
        {"de_DE.UTF-8", {"--scale", "2.54"}, body, "29 Februar 2024"},
        {"de_DE.UTF-8", {"--scale=2,54"}, body, "29 Februar 2024"},
        {"de_DE.UTF-8", {"--from", "in", "--to", "cm"}, body, "29 Februar 2024"},
        {"de_DE.UTF-8", {"--scale", "2.5,4"}, "", nullptr},
    };
    for (const auto& c : cases) {
        // A locale that is not installed is passed over with a note in the output, and the other
        // cases still run.
        if (!LocaleAvailable(c.locale)) {
            std::cout << "skipped: no locale " << c.locale << " (Debian package locales-all)\n";
            continue;
        }
        RunSetup setup;
        setup.environment = date;
        setup.environment.push_back(std::string("LC_ALL=") + c.locale);
        std::vector<std::string> args = c.options;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        // Removes the file of the case before, so that the checks below cannot read an old result.
        fs::remove(Path("out.obj"));
        const Outcome r = Run(args, setup);
        const std::string what = std::string(c.locale) + " " + c.options.back();
        // The refused cases have no month either, and building the text below from a null pointer
        // would be undefined, so the loop must go on before it gets there.
        if (c.body.empty()) {
            // A number that cannot be read exits with 2, not with the 64 of a usage error.
            EXPECT_EQ(r.status, 2) << what;
            EXPECT_NE(r.err.find("is not a valid floating point value."), std::string::npos) << what;
            continue;
        }
        EXPECT_EQ(r.status, 0) << what << r.err;
        const std::string out = ReadFile(Path("out.obj"));
        EXPECT_EQ(Body(out), c.body) << what;
        EXPECT_EQ(HeaderFactor(out), factor) << what;
        // The month must stand between the colon and the scale factor, so its name elsewhere in
        // the header would not do.
        EXPECT_NE(out.find(std::string(": ") + c.month + " Scale factor"), std::string::npos) << what << out;
    }
}

// SOURCE_DATE_EPOCH makes the header's date that day in UTC, whatever the
// time zone; a value that is no number of seconds gets a warning.
TEST_F(Reporting, SourceDateEpochFixesTheHeadersDate) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    // 951782400 is midnight UTC on 29 February 2000, when it was still the 28th in Los Angeles, so
    // a date taken from local time would fail. 86399 is the last second of the first day and
    // 253402300799 the last second of the year 9999.
    const struct {
        std::vector<std::string> environment;
        const char* date;  // nullptr: today's
        bool warns;
    } cases[] = {
        {{"SOURCE_DATE_EPOCH=0"}, "1 January 1970", false},
        {{"SOURCE_DATE_EPOCH=86399", "TZ=Pacific/Kiritimati"}, "1 January 1970", false},
        {{"SOURCE_DATE_EPOCH=951782400", "TZ=America/Los_Angeles"}, "29 February 2000", false},
        {{"SOURCE_DATE_EPOCH=253402300799"}, "31 December 9999", false},
        {{"SOURCE_DATE_EPOCH="}, nullptr, false},
        {{"SOURCE_DATE_EPOCH=yesterday"}, nullptr, true},
        {{"SOURCE_DATE_EPOCH=-1"}, nullptr, true},
    };
    for (const auto& c : cases) {
        RunSetup setup;
        setup.environment = c.environment;
        const Outcome r = Run({Path("m.obj"), Path("out.obj")}, setup);
        const std::string what = c.environment.front();
        EXPECT_EQ(r.status, 0) << what;
        // A value that cannot be used costs a warning and not the conversion, so the status stays
        // 0.
        EXPECT_EQ(r.err, c.warns ? "zivore-cli: warning: SOURCE_DATE_EPOCH is not a whole number of seconds, so the "
                                   "header has today's date\n"
                                 : "")
            << what;
        const std::string out = ReadFile(Path("out.obj"));
        // With a date expected, everything before the scale factor is compared, so nothing may
        // stand between the colon and the day. Where today's date is used the test does not work
        // it out and checks the body alone.
        if (c.date != nullptr) {
            EXPECT_EQ(out.substr(0, out.find(" Scale factor")),
                      std::string("# Scaled by Polyvance Ruvor by Vek: ") + c.date)
                << what;
        } else {
            EXPECT_EQ(Body(out), "v 100 200 300\n") << what;
        }
    }
    // The same source on any day, the same bytes.
    RunSetup fixed;
    // This is 22:13 UTC on 14 November 2023, which is already the 15th in Tokyo. A header dated in
    // local time would make the two files differ.
    fixed.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    ASSERT_EQ(Run({Path("m.obj"), Path("a.obj")}, fixed).status, 0);
    fixed.environment.push_back("TZ=Asia/Tokyo");
    ASSERT_EQ(Run({Path("m.obj"), Path("b.obj")}, fixed).status, 0);
    // Whole files, header included, because the header is the part that could change from day to
    // day.
    EXPECT_EQ(ReadFile(Path("a.obj")), ReadFile(Path("b.obj")));
}

#ifndef _WIN32
// --info --json, read by Python's JSON reader: one document, the counts,
// extents and factor as numbers, names with any characters, and the notices
// and errors of the sources without a report.
TEST_F(Reporting, InfoAsJsonForAScript) {
    // Without python3 the test is skipped rather than failed, as the reader is a tool of the test
    // and not of zivore-cli.
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    // Quotes, a backslash and a line end are legal in a file name here, but each must be escaped
    // inside a JSON string.
    const std::string weird = Path("a \"quoted\"\\name\n.obj");
    WriteFile(weird, "v -0.25 0 -2\nv 0.75 1.5 2\n");
    std::string many;
    // x runs from 0 to 2417 while y and z stay the same, which gives extents of size 0. The small
    // z checks numbers with an exponent.
    for (int i = 0; i < 2418; ++i) many += "v " + std::to_string(i) + " 0.5 1e-7\n";
    WriteFile(Path("many.obj"), many);
    WriteFile(Path("none.obj"), "f 1 2 3\n");
    WriteFile(Path("bad.obj"), "v 1 2 3\nv 4 1.2.3 5\n");
    const Outcome r = Run({"--info", "--json", "--from", "m", "--to", "cm", weird, Path("many.obj"), Path("none.obj"),
                           Path("missing.obj"), Path("bad.obj")});
    // The missing source alone would end the run with status 1; the bad number raises it to 2. The
    // three sources before them are still reported.
    EXPECT_EQ(r.status, 2);
    // Standard error has the bad number only. The missing source appears in the document as a
    // notice, so that a script need not read two streams.
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":2:5: '1.2.3' is not a valid floating point value.\n");
    WriteFile(Path("report.json"), r.out);
    // Every value as the reader got it, with its type, one a line.
    const std::string script = Path("read.py");
    // Walks the document and prints one line for each value, made of its path, its Python type and
    // its repr. Keys come in the order of the document, so the comparison below also fixes their
    // order. The type tells a number written with a fraction or an exponent, a float, from one
    // written as a whole number, an int.
    WriteFile(script,
              "import json, sys\n"
              "doc = json.load(open(sys.argv[1]))\n"
              "def show(prefix, value):\n"
              "    if isinstance(value, dict):\n"
              "        for key in value: show(prefix + '.' + key, value[key])\n"
              "    elif isinstance(value, list):\n"
              "        for i, item in enumerate(value): show(prefix + '[' + str(i) + ']', item)\n"
              "    else:\n"
              "        print(prefix, type(value).__name__, repr(value))\n"
              "show('', doc)\n");
    // Python fails on anything that is not exactly one JSON document, so text before or after it
    // would stop the test here.
    ASSERT_EQ(std::system(("python3 " + script + " " + Path("report.json") + " > " + Path("read.txt")).c_str()), 0)
        << r.out;
    const std::string read = ReadFile(Path("read.txt"));
    // The name as Python's repr shows it: each backslash doubled and the line end written as \n.
    // Backslashes go first, or the one brought in for the line end would be doubled as well. The
    // double quotes stay bare because repr puts such a string in single quotes.
    const std::string pyWeird =
        std::regex_replace(std::regex_replace(weird, std::regex("\\\\"), "\\\\"), std::regex("\n"), "\\n");
    const std::string expected = ".sources[0].source str '" + pyWeird +
                                 "'\n"
                                 ".sources[0].vertices int 2\n"
                                 ".sources[0].factor float 100.0\n"
                                 ".sources[0].x.min float -0.25\n"
                                 ".sources[0].x.max float 0.75\n"
                                 ".sources[0].x.size int 1\n"
                                 ".sources[0].x.scaled.min int -25\n"
                                 ".sources[0].x.scaled.max int 75\n"
                                 ".sources[0].x.scaled.size int 100\n"
                                 ".sources[0].y.min int 0\n"
                                 ".sources[0].y.max float 1.5\n"
                                 ".sources[0].y.size float 1.5\n"
                                 ".sources[0].y.scaled.min int 0\n"
                                 ".sources[0].y.scaled.max int 150\n"
                                 ".sources[0].y.scaled.size int 150\n"
                                 ".sources[0].z.min int -2\n"
                                 ".sources[0].z.max int 2\n"
                                 ".sources[0].z.size int 4\n"
                                 ".sources[0].z.scaled.min int -200\n"
                                 ".sources[0].z.scaled.max int 200\n"
                                 ".sources[0].z.scaled.size int 400\n"
                                 ".sources[1].source str '" +
                                 Path("many.obj") +
                                 "'\n"
                                 ".sources[1].vertices int 2418\n"
                                 ".sources[1].factor float 100.0\n"
                                 ".sources[1].x.min int 0\n"
                                 ".sources[1].x.max int 2417\n"
                                 ".sources[1].x.size int 2417\n"
                                 ".sources[1].x.scaled.min int 0\n"
                                 ".sources[1].x.scaled.max int 241700\n"
                                 ".sources[1].x.scaled.size int 241700\n"
                                 ".sources[1].y.min float 0.5\n"
                                 ".sources[1].y.max float 0.5\n"
                                 ".sources[1].y.size int 0\n"
                                 ".sources[1].y.scaled.min int 50\n"
                                 ".sources[1].y.scaled.max int 50\n"
                                 ".sources[1].y.scaled.size int 0\n"
                                 ".sources[1].z.min float 1e-07\n"
                                 ".sources[1].z.max float 1e-07\n"
                                 ".sources[1].z.size int 0\n"
                                 ".sources[1].z.scaled.min float 9.99999999999612e-06\n"
                                 ".sources[1].z.scaled.max float 9.99999999999612e-06\n"
                                 ".sources[1].z.scaled.size int 0\n"
                                 ".sources[2].source str '" +
                                 Path("none.obj") +
                                 "'\n"
                                 ".sources[2].vertices int 0\n"
                                 ".sources[2].factor float 100.0\n"
                                 ".sources[2].x NoneType None\n"
                                 ".sources[2].y NoneType None\n"
                                 ".sources[2].z NoneType None\n"
                                 ".sources[3].source str '" +
                                 Path("missing.obj") +
                                 "'\n"
                                 ".sources[3].notice str 'Source File does not exist'\n"
                                 ".sources[4].source str '" +
                                 Path("bad.obj") +
                                 "'\n"
                                 ".sources[4].error str \"'1.2.3' is not a valid floating point value.\"\n"
                                 ".sources[4].line int 2\n"
                                 ".sources[4].column int 5\n";
    EXPECT_EQ(read, expected) << r.out;
}
#endif

}  // namespace
}  // namespace zivore::clitest
