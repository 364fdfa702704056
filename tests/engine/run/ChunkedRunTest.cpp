// The chunked run over real files against the one-thread run: small chunks,
// so that every kind of line, number, error and Ctrl-Z falls on and around
// the chunk edges; the same destination bytes, errors and notices, also for
// a destination written in place, where a failure leaves bytes behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileTestSupport.h"
#include "run/ChunkedRun.h"
#include "run/ConversionRun.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 4096;
constexpr unsigned kPlainStream = ~0u;
const std::string kBadNumber = "'1.2.3' is not a valid floating point value";

// A way of converting: the plain stream through the records, never in
// chunks, or in chunks on the calling thread or on workers, read at offsets
// or one block after another.
struct Way {
    const char* what;
    unsigned threads;  // kPlainStream for the plain stream
    bool atOffsets;
};
constexpr Way kPlain{"the plain stream", kPlainStream, true};
constexpr Way kChunkedWays[] = {
    {"one thread, reads at offsets", 1, true},
    {"one thread, reads in turn", 1, false},
    {"four threads, reads at offsets", 4, true},
    {"four threads, reads in turn", 4, false},
};

// The chunks that a run in chunks converts as whole lines in memory: from
// `least` to `most`.
struct ChunkCount {
    std::uint64_t least;
    std::uint64_t most;
};

// For a source without a line as long as a chunk: every chunk up to its end
// (its first Ctrl-Z, or its last byte). When the end falls on a chunk edge,
// the chunk that starts there holds no byte of the source and may count or
// not. Nothing for a source with such a line.
std::optional<ChunkCount> ChunksOfShortLines(const std::string& source) {
    const std::size_t end = std::min(source.find('\x1a'), source.size());
    std::size_t line = 0;
    for (std::size_t i = 0; i < end; ++i) {
        line = source[i] == '\r' || source[i] == '\n' ? 0 : line + 1;
        if (line >= kChunk) return std::nullopt;
    }
    return ChunkCount{(end + kChunk - 1) / kChunk, end / kChunk + 1};
}

// How a run ended and what the destination held afterwards.
struct Result {
    std::string error;
    // The code of an EInOutError.
    int code = 0;
    bool completed = false;
    std::vector<std::string> notices;
    std::vector<std::uint64_t> progress;
    // The destination's name exists after the run.
    bool published = false;
    std::string destination;
    bool collecting = false;
    std::string numberText;
    // What the last scaled number left in the state, after success or error.
    Real6 scratch;
    std::uint64_t chunksConverted = 0;
    std::size_t largestRead = 0;
};

class ChunkedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-chunks-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Converts `source` the given way; `inPlace` gives the destination a
    // second name, so that it is written in place and keeps what a failed
    // run wrote, otherwise it is a new one, written beside its place.
    Result Convert(const std::string& source, const Way& way, bool inPlace, std::int32_t columnLimit = 0) {
        WriteFile(Path("in.obj"), source);
        fs::remove(Path("out.obj"));
        fs::remove(Path("out-too.obj"));
        if (inPlace) {
            WriteFile(Path("out.obj"), "");
            fs::create_hard_link(Path("out.obj"), Path("out-too.obj"));
        }
        files_.offerReadAt = way.atOffsets;
        files_.largestRead = 0;
        Result result;
        {
            ConversionState state(files_);
            state.today = [] { return CivilDate{2001, 3, 5}; };
            state.threads = way.threads == kPlainStream ? 1 : way.threads;
            state.chunkedFrom = way.threads == kPlainStream ? std::numeric_limits<std::uint64_t>::max() : 1;
            state.chunkSize = kChunk;
            if (columnLimit != 0) state.columnLimit = columnLimit;
            RunCallbacks callbacks;
            callbacks.showNotice = [&](const std::string& text) { result.notices.push_back(text); };
            callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
                EXPECT_EQ(total, source.size());
                result.progress.push_back(done);
            };
            try {
                result.completed = RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false},
                                                 callbacks) == RunOutcome::Completed;
            } catch (const Exception& e) {
                result.error = e.Message();
                if (const auto* io = dynamic_cast<const EInOutError*>(&e)) result.code = io->Code();
                result.collecting = state.Collecting;
                result.numberText = state.NumberText;
            }
            result.scratch = state.Scratch;
            result.chunksConverted = state.chunksConverted;
        }
        files_.offerReadAt = true;
        result.largestRead = files_.largestRead.load();
        result.published = fs::exists(Path("out.obj"));
        result.destination = ReadFile(Path("out.obj"));
        EXPECT_EQ(ReadFile(Path("in.obj")), source) << "the source changed";
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        }
        return result;
    }

    // The chunked run, on the calling thread and on workers, gives what the
    // plain stream gives; a successful one converts `chunks` in memory
    // (by default, for a source without long lines, all of them). Returns
    // the plain stream's result for the last destination: by default a new
    // one and then one written in place.
    Result ExpectSameAsOneThread(const std::string& source,
                                 std::int32_t columnLimit = 0,
                                 std::optional<ChunkCount> chunks = std::nullopt,
                                 std::initializer_list<bool> destinationsInPlace = {false, true}) {
        if (!chunks) chunks = ChunksOfShortLines(source);
        Result last;
        for (const bool inPlace : destinationsInPlace) {
            SCOPED_TRACE(inPlace ? "in place" : "beside");
            const Result plain = Convert(source, kPlain, inPlace, columnLimit);
            last = plain;
            for (const Way& way : kChunkedWays) {
                SCOPED_TRACE(way.what);
                const Result chunked = Convert(source, way, inPlace, columnLimit);
                ExpectSameResult(chunked, plain);
                if (chunks && plain.completed) {
                    EXPECT_GE(chunked.chunksConverted, chunks->least);
                    EXPECT_LE(chunked.chunksConverted, chunks->most);
                }
            }
        }
        return last;
    }

    static void ExpectSameResult(const Result& chunked, const Result& plain) {
        EXPECT_EQ(chunked.largestRead, kChunk) << "the chunked path did not run";
        EXPECT_EQ(chunked.error, plain.error);
        EXPECT_EQ(chunked.code, plain.code);
        EXPECT_EQ(chunked.completed, plain.completed);
        EXPECT_EQ(chunked.notices, plain.notices);
        EXPECT_EQ(chunked.collecting, plain.collecting);
        EXPECT_EQ(chunked.numberText, plain.numberText);
        EXPECT_TRUE(chunked.scratch == plain.scratch) << "Scratch differs";
        EXPECT_EQ(chunked.published, plain.published);
        ASSERT_EQ(chunked.destination.size(), plain.destination.size());
        EXPECT_TRUE(chunked.destination == plain.destination) << "destinations differ";
    }

    fs::path dir_;
    ObservedFiles files_;
};

// A model of about `size` bytes with every kind of line and line end, and
// numbers of every length.
std::string MixedModel(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const char* const ends[] = {"\n", "\r\n", "\r"};
    const char* const others[] = {"vn 0 1 0",
                                  "vt 0.5 0.25",
                                  "f 1/1/1 2/2/2 3/3/3",
                                  "# comment v 1 2 3",
                                  "g group",
                                  "usemtl skin",
                                  "V 1 2 3",
                                  "v\t1 2 3",
                                  "",
                                  " v 1 2 3",
                                  "v  1  2\t3 ",
                                  "v 1E5 2e-3 .5 +7",
                                  "vv 1 2",
                                  "v",
                                  "v 12 34 56e2 78 9E"};
    std::string text;
    while (text.size() < size) {
        if (random() % 3 == 0) {
            text += others[random() % std::size(others)];
        } else {
            text += "v";
            for (int i = 0; i < 3 + static_cast<int>(random() % 3); ++i) {
                text += ' ';
                if (random() % 2 == 0) text += '-';
                text += std::to_string(random() % 100000);
                if (random() % 4 != 0) text += "." + std::to_string(random() % 1000000);
                if (random() % 10 == 0) text += "E+" + std::to_string(random() % 3);
            }
        }
        text += ends[random() % 3];
    }
    return text;
}

TEST_F(ChunkedRunTest, MixedModelsConvertAsOnOneThread) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        ExpectSameAsOneThread(MixedModel(20 * kChunk + std::size_t{seed} * 37, seed));
    }
}

// The state lives as long as the program: each run counts its own chunks.
TEST_F(ChunkedRunTest, ChunksConvertedAreThoseOfTheLastRun) {
    ConversionState state(files_);
    state.threads = 4;
    state.chunkedFrom = 1;
    state.chunkSize = kChunk;
    for (const std::size_t chunks : {9u, 4u}) {
        const std::string source = MixedModel(chunks * kChunk - 100, 18);
        ASSERT_EQ(source.size() / kChunk + 1, chunks);
        WriteFile(Path("in.obj"), source);
        RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false}, RunCallbacks{});
        EXPECT_EQ(state.chunksConverted, chunks);
    }
}

TEST_F(ChunkedRunTest, ProgressCountsEveryChunkUpToTheWholeSource) {
    const std::string source = MixedModel(10 * kChunk, 4);
    const Result many = Convert(source, kChunkedWays[2], false);
    ASSERT_FALSE(many.progress.empty());
    EXPECT_TRUE(std::is_sorted(many.progress.begin(), many.progress.end()));
    EXPECT_EQ(many.progress.back(), source.size());
}

// The first `size` bytes of `model` (at least that long) cut back to whole
// lines, the last one a comment that fills up to a line end, so that what
// follows starts a line at that offset.
std::string LinesOfSize(const std::string& model, std::size_t size) {
    const std::size_t lastEnd = model.find_last_of("\r\n", size - 2);
    const std::size_t kept = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    return model.substr(0, kept) + std::string(size - kept - 1, '#') + "\n";
}

std::string ModelOfSize(std::size_t size, unsigned seed) { return LinesOfSize(MixedModel(size, seed), size); }

// Something placed at each offset around a chunk edge: bytes before the
// edge, on it, and after it.
TEST_F(ChunkedRunTest, EveryEndingAndErrorAroundAChunkEdge) {
    const struct {
        const char* what;
        std::string insert;
        const char* error;
    } cases[] = {
        {"a bad number", "v 1 1.2.3 3\n", "'1.2.3' is not a valid floating point value"},
        {"a number of two signs", "v --1 2 3\n", "'--1' is not a valid floating point value"},
        {"an exponent without digits before a letter", "v 1 2 1e5e\n", "'1e5e' is not a valid floating point value"},
        {"a number beyond the extended range", "v 1e4933 1 1\n", "'1e4933' is not a valid floating point value"},
        {"an overflowing number", "v 1e39 1 1\n", "Floating point overflow"},
        {"an overflowing product", "v 1 2e37 1\n", "Floating point overflow"},
        {"a vertex line cut by the end", "v 1 2", ""},
    };
    const std::string before = MixedModel(3 * kChunk, 5);
    for (const auto& c : cases) {
        for (std::size_t offset = 3 * kChunk - 5; offset <= 3 * kChunk + 4; ++offset) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(offset));
            // Up to the offset, a line end, then the insert; for the end
            // case nothing comes after it.
            std::string source = before.substr(0, offset) + "\n" + c.insert;
            if (c.insert.back() == '\n') source += MixedModel(kChunk, 6);
            // Written in place, the destination keeps the bytes before an error.
            EXPECT_EQ(ExpectSameAsOneThread(source, 0, std::nullopt, {true}).error, c.error);
        }
    }
}

// A Ctrl-Z on every byte from three before a chunk edge to three after it,
// in every place of a line: the source ends there, on every path, and the
// chunks up to it are converted in memory (or, after a long line, none
// but the first).
TEST_F(ChunkedRunTest, CtrlZOnEveryByteAroundAChunkEdge) {
    const std::size_t edge = 3 * kChunk;
    const struct {
        const char* what;
        std::string before;  // the start of a line, up to the Ctrl-Z
        std::string after;   // what follows the Ctrl-Z
    } places[] = {
        {"inside a number", "v 1 -12.3", "4e2 5\n"},
        {"right after the v of a vertex line", "v", " 1 2 3\n"},
        {"right after the blank of a vertex line", "v ", "1 2 3\n"},
        {"right after a number", "v 1 2", " 3\n"},
        {"on a line end", "v 1 2 3", "\nv 4 5 6\n"},
        {"between CR and LF", "v 1 2 3\r", "\nv 4 5 6\n"},
        {"right after a line end", "v 1 2 3\n", "v 4 5 6\n"},
        {"inside a line that is no vertex line", "f 1/1", "/1 2 3\n"},
        {"as the last byte", "v 1 2 3\n", ""},
        {"as the last byte, inside a number", "v 1 2.5", ""},
    };
    // The chunks of short lines, or, after a line longer than a chunk near
    // the start, the one-character steps that take over there.
    const std::string longLine = "v 5 5 5\n" + std::string(2 * kChunk, '#') + "\n";
    const std::string filler = MixedModel(edge, 14);
    // Nothing after the Ctrl-Z is read, not even a bad number.
    const std::string unread = "v 1.2.3\n" + MixedModel(kChunk, 15);
    for (const bool afterLongLine : {false, true}) {
        const std::string start = afterLongLine ? longLine : "";
        const std::optional<ChunkCount> chunks =
            afterLongLine ? std::optional<ChunkCount>(ChunkCount{1, 1}) : std::nullopt;
        for (const auto& place : places) {
            for (std::size_t at = edge - 3; at <= edge + 3; ++at) {
                SCOPED_TRACE(std::string(place.what) + " at " + std::to_string(at) +
                             (afterLongLine ? " after a long line" : ""));
                const std::string body =
                    start + LinesOfSize(filler, at - start.size() - place.before.size()) + place.before;
                std::string source = body + '\x1a' + place.after;
                if (!place.after.empty()) source += unread;
                const Result plain = ExpectSameAsOneThread(source, 0, chunks, {false});
                // The plain stream ends there as at the end of the file.
                EXPECT_TRUE(plain.completed);
                EXPECT_TRUE(plain.destination == Convert(body, kPlain, false).destination);
            }
        }
    }
}

// A line longer than a chunk: the chunks before it are converted in memory,
// and from its start on the one-character steps take over on this thread,
// with the numbers that lie across chunk edges in it and with the last
// value scaled before it. Bad and overflowing numbers there are raised as
// on one thread, with the number collected.
TEST_F(ChunkedRunTest, TheStepsTakeOverAtALineLongerThanAChunk) {
    const std::size_t edge = 3 * kChunk;
    // Enough to cross the whole chunk after the edge.
    const std::string blanks(kChunk + 100, ' ');
    const std::string comment(kChunk + 100, 'c');
    // Up to the next edge but `n` bytes.
    const auto toNextEdge = [](std::size_t n) { return std::string(kChunk - n, ' '); };
    const struct {
        const char* what;
        std::string start;  // the long line's bytes before the edge
        std::string rest;   // and after it
        const char* error;
        const char* numberText;
        bool scalesNothing = false;  // nothing after the hand-over is scaled
    } cases[] = {
        {"a number across the edge", "v 12.5", "67 -3 4" + blanks + "\n", "", ""},
        {"the numbers before the edge", "v 1 2 3 ", blanks + "\n", "", ""},
        {"the numbers across the next edge", "v ", toNextEdge(2) + "-1.5e2 3 4\n", "", ""},
        {"a bad number across the edge", "v 1.2", ".3 4 5" + blanks + "\n", kBadNumber.c_str(), "1.2.3"},
        {"a bad number across the next edge", "v 1 ", toNextEdge(1) + "--1 3\n",
         "'--1' is not a valid floating point value", "--1"},
        {"an overflowing number across the edge", "v 1e3", "9 1 1" + blanks + "\n", "Floating point overflow", "1e39"},
        {"an overflowing number across the next edge", "v 1 2 ", toNextEdge(2) + "1e39\n", "Floating point overflow",
         "1e39"},
        {"a number beyond the extended range", "v 1e49", "33" + blanks + "\n",
         "'1e4933' is not a valid floating point value", "1e4933"},
        // Nothing is scaled after the hand-over: Scratch keeps the value before it.
        {"a line without numbers", "# a", comment + "\n# and no more\n", "", "", true},
        {"a line without numbers, then a bad number", "# a", comment + "\nv 1.2.3\n", kBadNumber.c_str(), "1.2.3",
         true},
        {"a line without numbers, then the end", "# a", comment, "", "", true},
        // Starting on the edge, the whole chunk after it is the line's
        // start, and the line crosses the chunk after that one too.
        {"a line that starts on the edge", "", "v 1 2 3" + blanks + blanks + "\n", "", ""},
        {"a line that starts on the edge, with a bad number", "", "v 1 2" + blanks + blanks + "1.2.3\n",
         kBadNumber.c_str(), "1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The last value scaled before the long line is 950.
        const std::string last = "v 7 8 9.5\r\n";
        const std::string before = ModelOfSize(edge - c.start.size() - last.size(), 16) + last;
        std::string source = before + c.start + c.rest;
        if (!c.scalesNothing) source += MixedModel(2 * kChunk, 17);
        // The chunks before the long line are converted in memory, with
        // the one it starts in; one that starts with it may count or not.
        const ChunkCount chunks{3, c.start.empty() ? 4u : 3u};
        const Result plain = ExpectSameAsOneThread(source, 0, chunks);
        EXPECT_EQ(plain.error, c.error);
        EXPECT_EQ(plain.numberText, c.numberText);
        if (c.scalesNothing) {
            EXPECT_TRUE(plain.scratch == Convert(before, kPlain, false).scratch) << "Scratch was not 950";
        }
    }
}

TEST_F(ChunkedRunTest, LineLongerThanAChunkGoesOnOnOneThread) {
    std::string source = MixedModel(2 * kChunk, 7);
    // The long line starts inside the third chunk: two and a bit are
    // converted in memory, the rest by the steps.
    ASSERT_NE(source.size() % kChunk, 0u);
    const ChunkCount beforeTheLongLine{source.size() / kChunk + 1, source.size() / kChunk + 1};
    source += "v 1 2 3 " + std::string(3 * kChunk, '7') + " 5\n";
    source += "# after the long line\nv 4 5 6\n";
    source += MixedModel(2 * kChunk, 8);
    ExpectSameAsOneThread(source, 0, beforeTheLongLine);
    // And a bad number after it is reported as on one thread.
    const struct {
        const char* line;
        const char* error;
    } bad[] = {
        {"v 1 1.2.3\n", "'1.2.3' is not a valid floating point value"},
        {"v 1 2 --1\n", "'--1' is not a valid floating point value"},
        {"v 1e39 0 0\n", "Floating point overflow"},
        {"v 2 1e4933 0\n", "'1e4933' is not a valid floating point value"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.line);
        EXPECT_EQ(ExpectSameAsOneThread(source + b.line + MixedModel(kChunk, 9)).error, b.error);
    }
}

// A read that fails part way through the source, on every path that reads
// it: the plain stream, the chunks on one thread and on workers (read at
// offsets or in turn), the steps that take over after a long line, and the
// model information. Each raises the read's error after exactly the bytes
// the plain stream put before it, with the number collected there, and
// publishes no new destination. A Ctrl-Z before the failing offset ends the
// source first, and a read that fails with the code of a broken pipe ends
// it too: the run completes.
TEST_F(ChunkedRunTest, ReadFaultsOnEveryPath) {
    // Four chunks and a bit of short lines with a known number, a line
    // across the next three chunks, short lines again.
    const std::string known = "v 12.5 -3.25 4\n";
    const std::string head = ModelOfSize(3 * kChunk + 500, 12) + known + MixedModel(kChunk, 13);
    const std::size_t inNumber = 3 * kChunk + 500 + 3;  // after "v 1"
    const std::string longLine = "v 1 2 3 " + std::string(3 * kChunk, '7') + " 5\n";
    const std::string model = head + longLine + MixedModel(4 * kChunk, 14);
    const std::size_t afterLong = head.size() + longLine.size();
    const std::size_t edgeAfterLong = (afterLong / kChunk + 2) * kChunk;
    constexpr std::size_t kNoCtrlZ = std::string::npos;
    const struct {
        const char* what;
        std::size_t at;
        int code;
        std::size_t ctrlZ;  // where a Ctrl-Z replaces the byte, if anywhere
    } faults[] = {
        {"on the first byte", 0, 5, kNoCtrlZ},
        {"one byte before a chunk edge", 2 * kChunk - 1, 1117, kNoCtrlZ},
        {"on a chunk edge", 2 * kChunk, 21, kNoCtrlZ},
        {"one byte after a chunk edge", 2 * kChunk + 1, 59, kNoCtrlZ},
        {"inside a chunk, off the records' edges", 3 * kChunk + 1001, 1117, kNoCtrlZ},
        {"inside a number", inNumber, 1117, kNoCtrlZ},
        {"inside the long line", head.size() + kChunk + 5, 1117, kNoCtrlZ},
        {"right after the long line", afterLong, 5, kNoCtrlZ},
        {"on a chunk edge after the long line", edgeAfterLong, 1117, kNoCtrlZ},
        {"inside a chunk after the long line", edgeAfterLong + 333, 21, kNoCtrlZ},
        {"on the last byte", model.size() - 1, 1117, kNoCtrlZ},
        {"at the end, where the read would find no more", model.size(), 1117, kNoCtrlZ},
        {"on a Ctrl-Z, which is never read", 3 * kChunk + 1001, 1117, 3 * kChunk + 1001},
        {"after a Ctrl-Z in the same record", 3 * kChunk + 1001, 1117, 3 * kChunk + 1000},
        {"after a Ctrl-Z in the same chunk", 3 * kChunk + 1001, 1117, 3 * kChunk + 200},
        {"after a Ctrl-Z in an earlier chunk", 3 * kChunk + 1001, 1117, kChunk + 7},
        {"after a Ctrl-Z after the long line", edgeAfterLong + 333, 1117, afterLong + 50},
        {"with the code of a broken pipe", 3 * kChunk + 1001, 109, kNoCtrlZ},
        {"with the code of a broken pipe after the long line", edgeAfterLong + 333, 109, kNoCtrlZ},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(std::string(fault.what) + " at " + std::to_string(fault.at));
        std::string source = model;
        if (fault.ctrlZ != kNoCtrlZ) source[fault.ctrlZ] = '\x1a';
        const bool ends = fault.ctrlZ < fault.at || fault.code == 109;

        // What the plain stream put, from the bytes up to the fault (or the
        // end of the source) converted without one; a number collected at
        // the fault is not written.
        files_.FailReadsFrom(fault.at, fault.code);
        const Result plain = Convert(source, kPlain, true);
        files_.ReadsWork();
        if (ends) {
            EXPECT_TRUE(plain.completed);
            EXPECT_EQ(plain.notices, std::vector<std::string>{"Conversion Complete"});
        } else {
            EXPECT_EQ(plain.code, fault.code);
            EXPECT_TRUE(fault.at != inNumber || plain.numberText == "1") << plain.numberText;
        }
        const std::size_t kept = std::min(fault.ctrlZ, fault.at - plain.numberText.size());
        EXPECT_TRUE(plain.destination == Convert(source.substr(0, kept), kPlain, false).destination)
            << "the plain stream put other bytes";

        files_.FailReadsFrom(fault.at, fault.code);
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "beside");
            const Result reference = inPlace ? plain : Convert(source, kPlain, false);
            EXPECT_EQ(reference.published, ends || inPlace);
            for (const Way& way : kChunkedWays) {
                SCOPED_TRACE(way.what);
                ExpectSameResult(Convert(source, way, inPlace), reference);
            }
        }

        // The model information reads the source by the same rules.
        WriteFile(Path("in.obj"), source);
        ConversionState state(files_);
        ModelInfo info;
        const int infoCode = CodeOf([&] {
            ReadModelInfo(state, InfoInputs{Path("in.obj"), "100", true, false}, info, nullptr);
        });
        files_.ReadsWork();
        EXPECT_EQ(infoCode, ends ? 0 : fault.code);
        if (ends) {
            ConversionState whole(files_);
            ModelInfo expected;
            WriteFile(Path("in.obj"), source.substr(0, kept));
            ReadModelInfo(whole, InfoInputs{Path("in.obj"), "100", true, false}, expected, nullptr);
            EXPECT_EQ(info.vertexLines, expected.vertexLines);
            EXPECT_EQ(info.axes[2].count, expected.axes[2].count);
        }
    }
}

// Reads that return fewer bytes than asked, as from a pipe or a network
// file: every path goes on reading where the last piece ended.
TEST_F(ChunkedRunTest, ReadsInPiecesGiveTheSameResult) {
    std::string withLongLine = MixedModel(2 * kChunk + 100, 19);
    withLongLine += "v 1 2 3 " + std::string(2 * kChunk, '7') + "\n" + MixedModel(2 * kChunk, 20);
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{77}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        files_.ReadInPiecesOf(piece);
        ExpectSameAsOneThread(MixedModel(6 * kChunk, 18), 0, std::nullopt, {false});
        ExpectSameAsOneThread(withLongLine, 0, ChunkCount{3, 3}, {false});
        // And a read that fails after some of them.
        files_.FailReadsFrom(5 * kChunk + 11, 1117);
        EXPECT_EQ(ExpectSameAsOneThread(withLongLine, 0, std::nullopt, {true}).code, 1117);
        files_.ReadsWork();
    }
    files_.ReadInPiecesOf(0);
}

TEST_F(ChunkedRunTest, ColumnLimitCountsFromTheStartOfEachLine) {
    std::string source = MixedModel(5 * kChunk, 10);
    ExpectSameAsOneThread(source, 60);
}

// Another program cuts the source short while the run converts it: the
// source just ends early. The run fails with 32, the source changed, and the
// destination beside it is not published.
TEST_F(ChunkedRunTest, SourceCutShortDuringTheRunFailsWith32) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program cut short a file that is open for reading without sharing writes";
#endif
    const std::string source = MixedModel(12 * kChunk, 11);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WriteFile(Path("in.obj"), source);
        fs::remove(Path("out.obj"));
        bool cut = false;
        const auto cutShort = [&] {
            if (!cut) fs::resize_file(Path("in.obj"), 2 * kChunk);
            cut = true;
        };
        // After the source's size was taken at the open.
        files_.onOpen = cutShort;
        ConversionState state(files_);
        state.threads = threads;
        state.chunkedFrom = 1;
        state.chunkSize = kChunk;
        int code = 0;
        try {
            RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false}, RunCallbacks{});
        } catch (const EInOutError& e) {
            code = e.Code();
        }
        files_.onOpen = nullptr;
        EXPECT_TRUE(cut);
        EXPECT_EQ(code, 32);
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
}

}  // namespace
}  // namespace zivore
