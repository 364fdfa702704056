// The chunked run against the plain stream: mixed models, the count of the
// chunks converted in memory, progress, lines longer than a chunk, failed
// and piecewise reads on every path, the column limit and a source cut short
// during the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChunkedRunFixture.h"
#include "Errors.h"
#include "FileTestSupport.h"
#include "run/ConversionRun.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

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
    state.workersFrom = 1;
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

// On two threads the calling thread converts chunks too, between its
// writes: while the worker is held in the read of its chunk, the caller
// reads and converts one of its own, and the destination is the plain
// stream's. (Were the caller only to wait, the worker would be held for
// seconds, and the caller would read no chunk.)
TEST_F(ChunkedRunTest, TheCallingThreadConvertsChunksWhileTheWorkerIsBusy) {
    const std::string source = MixedModel(8 * kChunk, 22);
    const Result plain = Convert(source, kPlain, false);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable read;
    bool callerRead = false;
    bool held = false;
    files_.onReadAt = [&](std::size_t size) {
        if (size != kChunk) return;
        std::unique_lock lock(mutex);
        if (std::this_thread::get_id() == caller) {
            callerRead = true;
            read.notify_all();
        } else if (!held) {
            held = true;
            read.wait_for(lock, std::chrono::seconds(10), [&] { return callerRead; });
        }
    };
    const Result chunked = Convert(source, Way{"two threads", 2, true}, false);
    files_.onReadAt = nullptr;
    EXPECT_TRUE(callerRead);
    ExpectSameResult(chunked, plain);
}

// A line longer than a chunk: the writer converts it across the chunks,
// with the numbers that lie across chunk edges in it and with the last
// value scaled before it, while the workers go on with the chunks after
// it. Bad and overflowing numbers there are raised as on one thread, with
// the number collected.
TEST_F(ChunkedRunTest, LineLongerThanAChunkIsConvertedAcrossTheChunks) {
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
        bool scalesNothing = false;  // nothing after the edge is scaled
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
        // Nothing is scaled after the edge: Scratch keeps the value before it.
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
        const Result plain = ExpectSameAsOneThread(source);
        EXPECT_EQ(plain.error, c.error);
        EXPECT_EQ(plain.numberText, c.numberText);
        if (c.scalesNothing) {
            EXPECT_TRUE(plain.scratch == Convert(before, kPlain, false).scratch) << "Scratch was not 950";
        }
    }
}

// The chunks after a line longer than a chunk are converted in memory as
// those before it.
TEST_F(ChunkedRunTest, ChunksAfterALineLongerThanAChunkAreConvertedInMemory) {
    std::string source = MixedModel(2 * kChunk, 7);
    ASSERT_NE(source.size() % kChunk, 0u);
    source += "v 1 2 3 " + std::string(3 * kChunk, '7') + " 5\n";
    source += "# after the long line\nv 4 5 6\n";
    source += MixedModel(2 * kChunk, 8);
    ExpectSameAsOneThread(source);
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
// offsets or in turn), inside and after a line longer than a chunk, and the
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
        ExpectSameAsOneThread(MixedModel(6 * kChunk, 18), 0, {false});
        ExpectSameAsOneThread(withLongLine, 0, {false});
        // And a read that fails after some of them.
        files_.FailReadsFrom(5 * kChunk + 11, 1117);
        EXPECT_EQ(ExpectSameAsOneThread(withLongLine, 0, {true}).code, 1117);
        files_.ReadsWork();
    }
    files_.ReadInPiecesOf(0);
}

TEST_F(ChunkedRunTest, ColumnLimitCountsFromTheStartOfEachLine) {
    std::string source = MixedModel(5 * kChunk, 10);
    ExpectSameAsOneThread(source, 60);
}

// A line one byte short of the column limit, and one that reaches it, at
// the start of a chunk's body (where a worker's first piece of lines
// starts) and inside it: the first completes, the second fails with
// "Integer overflow", as on one thread.
TEST_F(ChunkedRunTest, ColumnLimitOnLinesInsideAChunk) {
    constexpr std::int32_t kLimit = 100;
    for (const std::size_t at : {3 * kChunk + 5, 3 * kChunk + 1000}) {
        for (const std::int32_t length : {kLimit - 1, kLimit, kLimit + 1}) {
            SCOPED_TRACE(testing::Message() << "a line of " << length << " bytes at " << at);
            const std::string source = LinesOfSize(MixedModel(at + kChunk, 21), at) +
                                       std::string(static_cast<std::size_t>(length), '#') + "\n" +
                                       MixedModel(2 * kChunk, 22);
            EXPECT_EQ(ExpectSameAsOneThread(source, kLimit, {true}).completed, length < kLimit);
        }
    }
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
        state.workersFrom = 1;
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
