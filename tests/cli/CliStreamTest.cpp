// Sources that are streams, and the progress line on a terminal: the source
// is opened once, so a FIFO gives all its data to the conversion, and the
// progress line takes the size the run tells.

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Streams = CliFolder;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// About `mebibytes` MiB of faces, then one vertex line.
std::string Model(std::size_t mebibytes, const std::string& last = "v 1 2 3\n") {
    std::string model;
    model.reserve(mebibytes * kMiB + 64);
    while (model.size() < mebibytes * kMiB) model += "f 1 2 3\n";
    return model + last;
}

// The progress lines a terminal received, each rewritten in place with \r:
// the text of every one of them, and what followed the last.
struct ProgressLines {
    std::vector<std::string> lines;
    std::string after;
};

ProgressLines SplitProgress(const std::string& terminal) {
    ProgressLines progress;
    std::size_t start = terminal.find('\r');
    if (start != 0) {
        progress.after = terminal;
        return progress;
    }
    for (;;) {
        const std::size_t next = terminal.find('\r', start + 1);
        const std::string piece = terminal.substr(start + 1, next == std::string::npos ? next : next - start - 1);
        if (next == std::string::npos) {
            progress.after = "\r" + piece;
            return progress;
        }
        progress.lines.push_back(piece);
        start = next;
    }
}

// A FIFO source with a terminal as standard error: today's size of the
// source comes from the run, which opens the FIFO once and reads all of it.
TEST_F(Streams, AFifoSourceIsOpenedOnceAndReadWhole) {
    ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0600), 0);
    const std::string model = Model(9);
    RunSetup setup;
    setup.stderrTerminal = true;
    setup.limit = std::chrono::seconds(60);
    setup.alongside = [&](pid_t) { FeedFifo(Path("pipe.obj"), model, std::chrono::seconds(60)); };

    const Outcome r = Run({Path("pipe.obj"), Path("out.obj")}, setup);
    ASSERT_FALSE(r.timedOut) << "zivore-cli hung on the FIFO";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Conversion Complete\n");
    // A FIFO has no size: no progress line.
    EXPECT_EQ(r.terminal, "");
    const std::string body = Body(ReadFile(Path("out.obj")));
    EXPECT_EQ(body.size(), model.size() + 6);
    EXPECT_EQ(body.substr(body.size() - 22), "f 1 2 3\nv 100 200 300\n");

    // --info reads a FIFO once too.
    const Outcome info = Run({"--info", Path("pipe.obj")}, setup);
    ASSERT_FALSE(info.timedOut) << "zivore-cli --info hung on the FIFO";
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find(',')), Path("pipe.obj") + ": 1 vertex");

    // Into another folder, where a model takes its materials along: the
    // FIFO is not opened again to look for its library lines.
    fs::create_directory(Path("out"));
    const Outcome batch = Run({"--output-dir", Path("out"), Path("pipe.obj")}, setup);
    ASSERT_FALSE(batch.timedOut) << "zivore-cli --output-dir hung on the FIFO";
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(Body(ReadFile(Path("out/pipe.obj"))), body);
}

// A large regular file on a terminal: "NAME: DONE of TOTAL MiB (PERCENT%)",
// rewritten in place, and cleared before the notice.
TEST_F(Streams, ProgressShowsTheWholeAndIsClearedAtTheEnd) {
    WriteFile(Path("big.obj"), Model(12));
    RunSetup setup;
    setup.stderrTerminal = true;
    const Outcome r = Run({Path("big.obj"), Path("out.obj")}, setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Conversion Complete\n");
    const ProgressLines progress = SplitProgress(r.terminal);
    ASSERT_GE(progress.lines.size(), 2u) << r.terminal;
    const std::regex line(std::regex_replace(Path("big.obj"), std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                          ": ([0-9]+) of 12 MiB \\(([0-9]+)%\\)");
    int lastDone = -1;
    int lastPercent = -1;
    for (const std::string& shown : progress.lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(shown, match, line)) << shown;
        const int done = std::stoi(match[1]);
        const int percent = std::stoi(match[2]);
        // Each line shows more than the one before.
        EXPECT_GE(done, lastDone);
        EXPECT_GE(percent, lastPercent);
        EXPECT_TRUE(done > lastDone || percent > lastPercent) << shown;
        // The share matches the MiB shown, to the rounding of both.
        EXPECT_LE(std::abs(percent - done * 100 / 12), 9) << shown;
        lastDone = done;
        lastPercent = percent;
    }
    EXPECT_GE(lastPercent, 75);
    EXPECT_LE(lastPercent, 100);
    EXPECT_EQ(progress.after, "\r\033[K");
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))).substr(12 * kMiB), "v 100 200 300\n");
}

// An error after progress: the line is cleared first.
TEST_F(Streams, ProgressIsClearedBeforeAnError) {
    WriteFile(Path("big.obj"), Model(9, "v 1 e\n"));
    RunSetup setup;
    setup.stderrTerminal = true;
    const Outcome r = Run({Path("big.obj"), Path("out.obj")}, setup);
    EXPECT_EQ(r.status, 2);
    const ProgressLines progress = SplitProgress(r.terminal);
    EXPECT_FALSE(progress.lines.empty()) << r.terminal;
    // 9 MiB of 8-byte lines, then the bad one.
    EXPECT_EQ(progress.after, "\r\033[Kzivore-cli: " + Path("big.obj") + ":" + std::to_string((9 * kMiB) / 8 + 1) +
                                  ":5: 'e' is not a valid floating point value.\n");
}

// Below 8 MiB there is no progress line, and in a batch the line names its source.
TEST_F(Streams, ProgressOnlyForLargeSources) {
    fs::create_directory(Path("out"));
    WriteFile(Path("small.obj"), Model(7));
    WriteFile(Path("big.obj"), Model(9));
    RunSetup setup;
    setup.stderrTerminal = true;
    Outcome r = Run({Path("small.obj"), Path("out.obj")}, setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.terminal, "");

    r = Run({"--output-dir", Path("out"), Path("small.obj"), Path("big.obj")}, setup);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Path("small.obj") + ": Conversion Complete\n" + Path("big.obj") + ": Conversion Complete\n");
    const ProgressLines progress = SplitProgress(r.terminal);
    ASSERT_FALSE(progress.lines.empty()) << r.terminal;
    for (const std::string& shown : progress.lines) EXPECT_EQ(shown.rfind(Path("big.obj") + ": ", 0), 0u) << shown;
    EXPECT_EQ(progress.after, "\r\033[K");
}

}  // namespace
}  // namespace zivore::clitest
