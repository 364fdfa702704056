// The error lines of zivore-cli as a user reads them: the program's and the
// source's name, the line and column of a number the run cannot take (on
// every path a source takes through the run, and with any number of
// threads), the word there as the file holds it, what a bare system code
// means, and usage errors in one line with the option meant.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Messages = CliFolder;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kChunk = 256 * kKiB;

// The line and column (both from 1) of a byte of a text, counted plainly:
// CR, LF and CR LF each end one line.
std::string LineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) ++line;
            lineStart = i + 1;
        }
    }
    return std::to_string(line) + ":" + std::to_string(offset - lineStart + 1);
}

// Vertex and face lines with every kind of line end, up to `size` bytes.
std::string Filler(std::size_t size) {
    static const char* const kLines[] = {"v 1.5 -2 0.25\n", "f 1 2 3\r\n", "vt 0.5 0.5\r", "v 1 2 3 0.5 0.5 0.5\r\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += kLines[i % 4];
    return text;
}

// The text, then a comment line that takes it to exactly `size` bytes.
std::string UpTo(std::string text, std::size_t size) {
    EXPECT_GE(size, text.size() + 2);
    text += '#';
    text.append(size - text.size() - 1, 'c');
    return text + '\n';
}

// A bad number at each place that a different part of the run reads: the
// one-thread stream (a small source), a chunk's own lines, a line across the
// edge of two chunks, the third number of a vertex line that spans a whole
// chunk, and a line after such a line, which the run reads on one thread
// after it.
TEST_F(Messages, TheLineAndColumnOfABadNumberOnEveryPathAndThreadCount) {
    struct Case {
        const char* name;
        std::string before;  // the source up to the bad word's line
        std::string line;    // that line; the word follows its "v 1 2 "
    };
    // Sources of 4 MiB or more are converted in chunks.
    const std::string large = Filler(20 * kChunk);
    const std::vector<Case> cases = {
        {"small", Filler(3000), "v 1 2 1.2.3\n"},
        {"in a chunk", Filler(17 * kChunk + 1000), "v 1 2 1e5e\r\n"},
        // The word starts two bytes before the edge.
        {"across a chunk edge", UpTo(Filler(19 * kChunk - 100), 19 * kChunk - 8), "v 1 2 -+1\n"},
        {"a vertex line longer than a chunk", large, "v 1 2" + std::string(2 * kChunk + 5000, ' ') + "1..5\n"},
        {"after a line longer than a chunk", large + "# " + std::string(2 * kChunk + 10, 'x') + "\r\n" + Filler(70000),
         "v 1 2 2ee\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string word =
            c.line.substr(c.line.find_last_of(' ') + 1, c.line.find_first_of("\r\n") - c.line.find_last_of(' ') - 1);
        const std::string model = c.before + c.line + Filler(3 * kChunk);
        WriteFile(Path("m.obj"), model);
        const std::string expected = "zivore-cli: " + Path("m.obj") + ":" +
                                     LineAndColumn(model, c.before.size() + c.line.find(word)) + ": '" + word +
                                     "' is not a valid floating point value.\n";
        for (const char* threads : {"1", "4"}) {
            const Outcome r = Run({"--threads", threads, Path("m.obj"), Path("out.obj")});
            EXPECT_EQ(r.status, 2) << threads;
            EXPECT_EQ(r.err, expected) << threads;
        }
        const Outcome info = Run({"--info", Path("m.obj")});
        EXPECT_EQ(info.status, 2);
        EXPECT_EQ(info.err, expected);
    }
}

// The word at the place is the one in the file, and its start is the
// column, also where the run stopped reading the number inside it.
TEST_F(Messages, TheWordOfABadNumberAsTheFileHoldsIt) {
    const struct {
        std::string line;
        std::string err;  // after "zivore-cli: NAME:2:"
    } cases[] = {
        {"v 1 2 3.1+e2", "7: '3.1+e2' is not a valid floating point value."},
        {"v inf nan +inf", "11: '+inf' is not a valid floating point value."},
        {"v 4 5 red", "7: 'red' is not a valid floating point value."},
        {"v 1 2 e", "7: 'e' is not a valid floating point value."},
        {"v 1 2 e,f", "7: 'e,f' is not a valid floating point value."},
        {"v 1\t2 1.2.3\xC3\xA9", "7: '1.2.3\xC3\xA9' is not a valid floating point value."},
        {"v 1e39 0 0", "3: Floating point overflow."},
        // A word too long to quote keeps the number the run read, and its column.
        {"v 1 2 x1.2.3" + std::string(70, 'y'), "8: '1.2.3' is not a valid floating point value."},
    };
    for (const auto& c : cases) {
        WriteFile(Path("m.obj"), "v 0 0 0\r\n" + c.line + "\n");
        const Outcome r = Run({Path("m.obj"), Path("out.obj")});
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, "zivore-cli: " + Path("m.obj") + ":2:" + c.err + "\n") << c.line;
    }
    // A scale value is no part of the source: no place.
    const Outcome scale = Run({"--scale", "2..5", Path("m.obj"), Path("out.obj")});
    EXPECT_EQ(scale.err, "zivore-cli: " + Path("m.obj") + ": '2..5' is not a valid floating point value.\n");
}

#ifndef _WIN32
// A pipe cannot be read again: its lines are counted while it is read, and
// the word is quoted where the record's buffer holds it whole, otherwise the
// number as the run read it. The record reads 128 bytes at a time, and the
// byte after them alone: a number that starts there, or ends just before it,
// is counted as well as one inside the bytes.
TEST_F(Messages, APipeSourceHasItsLinesCountedAsItIsRead) {
    ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0600), 0);
    constexpr std::size_t kEdge = 3 * 1024 * kKiB;  // a multiple of 128
    const struct {
        const char* name;
        std::size_t before;  // bytes before the line "v 1 2 WORD ..."
        const char* line;
        const char* quoted;
        std::size_t at;  // where the quoted text starts on the line
    } cases[] = {
        {"inside", kEdge - 60, "v 1 2 +inf\r\n", "+inf", 6},
        {"a word inside", kEdge - 60, "v 4 5 red\n", "red", 6},
        {"a word across two reads", kEdge - 8, "v 4 5 +inf\n", "+", 6},
        {"starting at the edge", kEdge - 6, "v 1 2 +inf\n", "+", 6},
        {"ending at the edge", kEdge - 11, "v 1 2 1.2.3 4\n", "1.2.3", 6},
        {"a word going on past the read", kEdge - 9, "v 4 5 e,xyz\n", "e", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = UpTo(Filler(c.before - 200), c.before);
        const std::string model = before + c.line + Filler(5000);
        RunSetup setup;
        setup.alongside = [&](pid_t) { FeedFifo(Path("pipe.obj"), model, std::chrono::seconds(60)); };
        const std::string expected = "zivore-cli: " + Path("pipe.obj") + ":" +
                                     LineAndColumn(model, before.size() + c.at) + ": '" + c.quoted +
                                     "' is not a valid floating point value.\n";
        const Outcome r = Run({Path("pipe.obj"), Path("out.obj")}, setup);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, expected);
        const Outcome info = Run({"--info", Path("pipe.obj")}, setup);
        ASSERT_FALSE(info.timedOut);
        EXPECT_EQ(info.err, expected);
    }
}

// A pipe whose reader goes away while the conversion writes to it.
TEST_F(Messages, APipeWhoseReaderLeftSaysSo) {
    WriteFile(Path("m.obj"), Filler(8 * 1024 * kKiB));
    ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0600), 0);
    RunSetup setup;
    const std::string pipe = Path("pipe.obj");
    setup.alongside = [pipe](pid_t) {
        const int fd = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
        char some[10];
        if (fd >= 0) {
            (void)read(fd, some, sizeof some);
            close(fd);
        }
    };
    const Outcome r = Run({Path("m.obj"), pipe}, setup);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zivore-cli: " + Path("m.obj") + ": I/O error 109 (the program reading the pipe has closed it).\n");
}
#endif

// Codes and notices that name what is wrong.
TEST_F(Messages, BareCodesGetTheirMeaning) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    fs::create_directory(Path("models.obj"));
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"m.obj", "out/m.obj"}, 2, "", "zivore-cli: m.obj: Invalid filename (no folder 'out').\n"},
        {{"m.obj", "m.obj"}, 2, "", "zivore-cli: m.obj: I/O error 32 (the destination is the source).\n"},
        {{"m.obj", "./m"},
         2,
         "Destination renamed to ./m.obj\n",
         "zivore-cli: m.obj: I/O error 32 (the destination is the source).\n"},
        {{"models.obj", "out.obj"}, 1, "Source File does not exist (it is a folder)\n", ""},
        {{"missing.obj", "out.obj"}, 1, "Source File does not exist\n", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    EXPECT_EQ(ReadFile(Path("m.obj")), "v 1 2 3\n");
    fs::current_path(before);
}

// A wrong command line: one line saying what is wrong, then where to read
// more; a near miss of an option names it.
TEST_F(Messages, UsageErrorsInOneLineWithTheOptionMeant) {
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--form", "m", "--to", "cm", "a.obj", "b.obj"}, "unknown option --form (did you mean --from?)"},
        {{"--quite", "a.obj", "b.obj"}, "unknown option --quite (did you mean --quiet?)"},
        {{"--thread=2", "a.obj", "b.obj"}, "unknown option --thread=2 (did you mean --threads?)"},
        {{"--outputdir", "x", "a.obj"}, "unknown option --outputdir (did you mean --output-dir?)"},
        {{"-info", "a.obj"}, "unknown option -info (did you mean --info?)"},
        {{"--frobnicate", "a.obj", "b.obj"}, "unknown option --frobnicate"},
        {{"-x", "a.obj", "b.obj"}, "unknown option -x"},
        {{"--json", "a.obj", "b.obj"}, "--json goes with --info"},
        {{"a.obj"}, "SOURCE and DESTINATION are needed"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, 64) << c.line;
        EXPECT_EQ(r.err, "zivore-cli: " + c.line + "\nTry 'zivore-cli --help'.\n");
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace zivore::clitest
