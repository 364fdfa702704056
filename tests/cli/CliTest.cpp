// Runs the zivore-cli binary on fixtures and checks what a user sees:
// standard output, standard error, the exit status and the files.

#include <cstddef>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Cli = CliFolder;

TEST_F(Cli, ConvertsAndRenamesTheDestination) {
    WriteFile(Path("model.obj"), "v 1 2 3\nvn 0 1 0\nf 1 2 3\n");
    const Outcome r = Run({Path("model.obj"), Path("big")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Destination renamed to " + Path("big.obj") + "\nConversion Complete\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Body(ReadFile(Path("big.obj"))), "v 100 200 300\nvn 0 1 0\nf 1 2 3\n");
    EXPECT_FALSE(fs::exists(Path("big")));
}

TEST_F(Cli, ModesAndScale) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    const struct {
        std::vector<std::string> options;
        const char* body;
        const char* factor;
    } cases[] = {
        {{}, "v 100 200 300\n", " 1.00000000000000E+0002"},
        {{"--reduce"}, "v 0.0100000000000051 0.0200000000000102 0.0300000000000296\n", " 1.00000000000051E-0002"},
        {{"-r", "--scale", "2.54"},
         "v 0.393700787401485 0.787401574802971 1.18110236220491\n",
         " 3.93700787401485E-0001"},
        {{"--enlarge", "--scale=-2"}, "v -2 -4 -6\n", "-2.00000000000000E+0000"},
        {{"-s", "0"}, "v 0 0 0\n", " 0.00000000000000E+0000"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string written = ReadFile(Path("out.obj"));
        EXPECT_EQ(Body(written), c.body);
        EXPECT_NE(written.find(std::string("Scale factor = ") + c.factor + "\r\n"), std::string::npos) << written;
    }
}

TEST_F(Cli, NoticesGiveStatusOne) {
    WriteFile(Path("model.txt"), "v 1\n");
    const struct {
        std::string source;
        const char* notice;
    } cases[] = {
        {Path("missing.obj"), "Source File does not exist\n"},
        {Path("model.txt"), "Source File is not .obj Format\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run({c.source, Path("out.obj")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.notice);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
}

TEST_F(Cli, ErrorsGiveStatusTwoWithTheErrorBoxText) {
    WriteFile(Path("model.obj"), "v 1 2 3\nv 4 5 red\n");
    WriteFile(Path("good.obj"), "v 1\n");
    // A word of 60 characters, quoted by its first 40 and its last 10.
    const std::string word = "1.2." + std::string(56, '3');
    const std::string quoted = word.substr(0, 40) + "\xE2\x80\xA6" + word.substr(50);
    WriteFile(Path("long.obj"), "v 1 2 " + word + "\n");
    // Every error line names the program and the source; one about a
    // number of the source its line and column too, and the word there.
    const std::string good = "zivore-cli: " + Path("good.obj") + ": ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--scale", "abc", Path("good.obj"), Path("o.obj")}, good + "'abc' is not a valid floating point value.\n"},
        {{"--scale", "", Path("good.obj"), Path("o.obj")}, good + "'' is not a valid floating point value.\n"},
        {{"--scale", "1e39", Path("good.obj"), Path("o.obj")}, good + "Floating point overflow.\n"},
        {{Path("good.obj"), Path("no/folder/o.obj")}, good + "Invalid filename (no folder '" + Path("no") + "').\n"},
        {{Path("good.obj"), Path("good.obj")}, good + "I/O error 32 (the destination is the source).\n"},
        {{Path("model.obj"), Path("o.obj")},
         "zivore-cli: " + Path("model.obj") + ":2:7: 'red' is not a valid floating point value.\n"},
        {{"--scale", word, Path("good.obj"), Path("o.obj")},
         good + "'" + quoted + "' is not a valid floating point value.\n"},
        {{Path("long.obj"), Path("o.obj")},
         "zivore-cli: " + Path("long.obj") + ":1:7: '" + quoted + "' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("Conversion Complete"), std::string::npos);
    }
    // A failed run leaves the destination as it was: here, absent.
    EXPECT_FALSE(fs::exists(Path("o.obj")));
    EXPECT_EQ(ReadFile(Path("good.obj")), "v 1\n");
}

// Writes head, `count` times `piece`, then tail, without holding the whole
// in memory (which the programs started after it would count as theirs).
void WriteRepeated(const fs::path& path,
                   const std::string& head,
                   const std::string& piece,
                   std::size_t count,
                   const std::string& tail) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (std::size_t i = 0; i < count; ++i) out << piece;
    out << tail;
}

// A number of fifty million digits takes no more memory than ordinary lines
// of the same size, on one thread, on several and in --info, and reads as
// its text: fifty million zeros after the mark are 0, and a number beyond
// every value is quoted by its first 40 characters and its last 10.
TEST_F(Cli, NumbersOfAnyLengthTakeNoMoreMemoryThanOrdinaryLines) {
    const std::string zeros(1000, '0');
    const std::size_t times = 50'000;
    WriteRepeated(Path("zeros.obj"), "v 0.", zeros, times, "1 2 3\n");
    WriteRepeated(Path("digits.obj"), "v 2 1", zeros, times, " 3\n");
    WriteRepeated(Path("ordinary.obj"), "", "v 1 2 3\n", zeros.size() * times / 8, "");
    const std::string quoted = "'1" + std::string(39, '0') + "\xE2\x80\xA6" + std::string(10, '0') + "'";
    const std::string error = quoted + " is not a valid floating point value.\n";
    const std::string info =
        "  x           0     0     0      0\n"
        "  x scaled    0     0     0      0\n"
        "  y           2     2     0      2\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--threads", "1"}, {"--threads", "4"}, {"--info"}}) {
        SCOPED_TRACE(options.back());
        const bool isInfo = options.back() == "--info";
        auto run = [&](const char* source) {
            std::vector<std::string> args = options;
            args.push_back(Path(source));
            if (!isInfo) args.push_back(Path("out.obj"));
            fs::remove(Path("out.obj"));
            return Run(args);
        };
        const Outcome ordinary = run("ordinary.obj");
        ASSERT_EQ(ordinary.status, 0) << ordinary.err;

        const Outcome read = run("zeros.obj");
        EXPECT_EQ(read.status, 0) << read.err.substr(0, 200);
        if (isInfo) {
            EXPECT_NE(read.out.find(info), std::string::npos) << read.out;
        } else {
            EXPECT_EQ(read.out, "Conversion Complete\n");
            EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 0 200 300\n");
        }

        const Outcome failed = run("digits.obj");
        EXPECT_EQ(failed.status, 2);
        EXPECT_EQ(failed.err.substr(0, 200), "zivore-cli: " + Path("digits.obj") + ":1:5: " + error);
        EXPECT_FALSE(fs::exists(Path("out.obj")));

        for (const Outcome* outcome : {&read, &failed}) {
            if (outcome->peakKiB >= 0) {
                EXPECT_LT(outcome->peakKiB, ordinary.peakKiB + 4096)
                    << "KiB, against " << ordinary.peakKiB << " KiB for ordinary lines";
            }
        }
    }
}

TEST_F(Cli, Usage) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only-one.obj"},
        {"a.obj", "b.obj", "c.obj"},
        {"--scale"},
        {"--frobnicate", "a.obj", "b.obj"},
        {"--enlarge", "--reduce", "a.obj", "b.obj"},
        {"--output-dir", Path(".")},
        {"--help=yes"},
        {"--info"},
        {"--info", "--output-dir", Path("."), "a.obj"},
        {"--info", "--threads", "2", "a.obj"},
        {"--info=yes", "a.obj"},
    };
    for (const auto& args : bad) {
        const Outcome r = Run(args);
        // One line that says what is wrong, and where to read more.
        EXPECT_EQ(r.status, 64);
        EXPECT_TRUE(std::regex_match(r.err, std::regex("zivore-cli: [^\n]+\nTry 'zivore-cli --help'\\.\n"))) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--output-dir", "--threads", "--from", "--to", "--info"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("zivore-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

// --threads takes a whole number from 1 on; the output never depends on it,
// also for a source large enough to be cut into pieces for the threads, and
// for more threads than are used, however many digits the count has.
TEST_F(Cli, Threads) {
    std::string model;
    int lines = 0;
    for (int i = 0; model.size() < (6u << 20); ++i) {
        model += "v " + std::to_string(i) + ".25 -" + std::to_string(i % 977) + " 0.1\nf 1 2 3\n";
        lines += 2;
    }
    WriteFile(Path("m.obj"), model);
    WriteFile(Path("broken.obj"), model + "v 1 2 e\n");
    ASSERT_EQ(Run({Path("m.obj"), Path("default.obj")}).status, 0);
    const std::string expected = ReadFile(Path("default.obj"));
    ASSERT_EQ(Body(expected).substr(0, 18), "v 25 0 10\nf 1 2 3\n");
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--threads", "1"},
                                                    {"--threads=3"},
                                                    {"--threads", "100000"},
                                                    {"--threads", "99999999999999999999"},
                                                    {"--threads", "0000000000000000000000065"}}) {
        std::vector<std::string> args = options;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << options.back() << r.err;
        EXPECT_EQ(r.out, "Conversion Complete\n");
        EXPECT_TRUE(ReadFile(Path("out.obj")) == expected) << options.back();
        // An error at the end is the same on every number of threads.
        args[args.size() - 2] = Path("broken.obj");
        const Outcome failed = Run(args);
        EXPECT_EQ(failed.status, 2) << options.back();
        EXPECT_EQ(failed.err, "zivore-cli: " + Path("broken.obj") + ":" + std::to_string(lines + 1) +
                                  ":7: 'e' is not a valid floating point value.\n")
            << options.back();
    }
    for (const char* bad : {"0", "-1", "+2", "", "abc", "1.5", "2x", " 2", "00000000000000000000000"}) {
        const Outcome r = Run({"--threads", bad, Path("m.obj"), Path("bad.obj")});
        EXPECT_EQ(r.status, 64) << bad;
        EXPECT_NE(r.err.find("zivore-cli: --threads needs a whole number of 1 or more, not '" + std::string(bad) + "'"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(Path("bad.obj")));
    }
    // A long count is quoted by its ends, as numbers are.
    const Outcome longCount = Run({"--threads", "2" + std::string(100, '0') + "x", Path("m.obj"), Path("bad.obj")});
    EXPECT_EQ(longCount.status, 64);
    EXPECT_NE(longCount.err.find("not '2" + std::string(39, '0') + "\xE2\x80\xA6" + std::string(9, '0') + "x'\n"),
              std::string::npos)
        << longCount.err;
    EXPECT_EQ(Run({Path("m.obj"), Path("bad.obj"), "--threads"}).status, 64);
}

// A factor of 0 still converts, with a warning that every coordinate becomes 0.
TEST_F(Cli, ZeroFactorWarns) {
    WriteFile(Path("m.obj"), "v 1 -2 3\nvt 0.5 0.5\n");
    const std::string warning = "zivore-cli: warning: the scale factor is 0, so every x, y and z becomes 0\n";
    const struct {
        std::vector<std::string> options;
        bool warns;
    } cases[] = {
        {{"--scale", "1e-40"}, true},
        {{"--reduce", "--scale", "1e40"}, true},
        {{"--scale", "0"}, true},
        {{"--reduce", "--scale", "0"}, true},
        {{"--scale", "-1e-39"}, true},
        // The smallest factors that are not 0.
        {{"--scale", "3e-39"}, false},
        {{"--reduce", "--scale", "1e38"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        const std::string what = c.options[c.options.size() - 1];
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "Conversion Complete\n") << what;
        EXPECT_EQ(r.err, c.warns ? warning : "") << what;
        if (c.warns) {
            EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 0 0 0\nvt 0.5 0.5\n") << what;
        }
    }
    // A batch warns once, before its conversions.
    fs::create_directory(Path("out"));
    WriteFile(Path("n.obj"), "v 5\n");
    const Outcome batch = Run({"--scale", "1e-40", "--output-dir", Path("out"), Path("m.obj"), Path("n.obj")});
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.err, warning);
    EXPECT_EQ(Body(ReadFile(Path("out/n.obj"))), "v 0\n");
    // A scale that is no number gets its error, and no warning.
    const Outcome bad = Run({"--scale", "zero", Path("m.obj"), Path("out.obj")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "zivore-cli: " + Path("m.obj") + ": 'zero' is not a valid floating point value.\n");
}

TEST_F(Cli, OperandsAfterDoubleDashAreNames) {
    WriteFile(Path("-odd.obj"), "v 1\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const Outcome r = Run({"--", "-odd.obj", "--out.obj"});
    fs::current_path(previous);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("--out.obj"))), "v 100\n");
}

TEST_F(Cli, NoProgressOrBellWhenNotATerminal) {
    std::string big;
    while (big.size() < (9u << 20)) big += "v 1 2 3\n";
    WriteFile(Path("big.obj"), big);
    const Outcome r = Run({Path("big.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Conversion Complete\n");
}

}  // namespace
}  // namespace zivore::clitest
