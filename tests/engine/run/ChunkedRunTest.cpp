// The chunked run over real files against the one-thread run: small chunks,
// so that every kind of line, number, error and Ctrl-Z falls on and around
// the chunk edges; the same destination bytes, errors and notices, also for
// a destination written in place, where a failure leaves bytes behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileTestSupport.h"
#include "run/ChunkedRun.h"
#include "run/ConversionRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 4096;
constexpr unsigned kPlainStream = ~0u;

// How a run ended and what the destination held afterwards.
struct Result {
    std::string error;
    std::vector<std::string> notices;
    std::vector<std::uint64_t> progress;
    std::string destination;
    bool collecting = false;
    std::string numberText;
    // What the last scaled number left in the state, after success or error.
    Real6 scratch;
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

    // Converts `source` with `threads` workers (kPlainStream: through the
    // records alone, never in chunks); `inPlace` gives the
    // destination a second name, so that it is written in place and keeps
    // what a failed run wrote.
    Result Convert(const std::string& source, unsigned threads, bool inPlace, std::int32_t columnLimit = 0) {
        WriteFile(Path("in.obj"), source);
        fs::remove(Path("out.obj"));
        fs::remove(Path("out-too.obj"));
        if (inPlace) {
            WriteFile(Path("out.obj"), "");
            fs::create_hard_link(Path("out.obj"), Path("out-too.obj"));
        }
        Result result;
        {
            ConversionState state(files_);
            state.today = [] { return CivilDate{2001, 3, 5}; };
            state.threads = threads == kPlainStream ? 1 : threads;
            state.chunkedFrom = threads == kPlainStream ? std::numeric_limits<std::uint64_t>::max() : 1;
            state.chunkSize = kChunk;
            if (columnLimit != 0) state.columnLimit = columnLimit;
            RunCallbacks callbacks;
            callbacks.showNotice = [&](const std::string& text) { result.notices.push_back(text); };
            callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
                EXPECT_EQ(total, source.size());
                result.progress.push_back(done);
            };
            try {
                RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false}, callbacks);
            } catch (const Exception& e) {
                result.error = e.Message();
                result.collecting = state.Collecting;
                result.numberText = state.NumberText;
            }
            result.scratch = state.Scratch;
        }
        result.destination = ReadFile(Path("out.obj"));
        EXPECT_EQ(ReadFile(Path("in.obj")), source);
        return result;
    }

    // The chunked run, on the calling thread and on workers, gives what the
    // stream through the records gives.
    void ExpectSameAsOneThread(const std::string& source, std::int32_t columnLimit = 0) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "in place" : "beside");
            const Result plain = Convert(source, kPlainStream, inPlace, columnLimit);
            const struct {
                unsigned threads;
                bool atOffsets;
                const char* what;
            } ways[] = {
                {1, true, "one thread, reads at offsets"},
                {1, false, "one thread, reads in turn"},
                {4, true, "four threads, reads at offsets"},
                {4, false, "four threads, reads in turn"},
            };
            for (const auto& way : ways) {
                SCOPED_TRACE(way.what);
                files_.offerReadAt = way.atOffsets;
                files_.largestRead = 0;
                const Result chunked = Convert(source, way.threads, inPlace, columnLimit);
                files_.offerReadAt = true;
                EXPECT_EQ(files_.largestRead.load(), kChunk) << "the chunked path did not run";
                EXPECT_EQ(chunked.error, plain.error);
                EXPECT_EQ(chunked.notices, plain.notices);
                EXPECT_EQ(chunked.collecting, plain.collecting);
                EXPECT_EQ(chunked.numberText, plain.numberText);
                EXPECT_TRUE(chunked.scratch == plain.scratch) << "Scratch differs";
                ASSERT_EQ(chunked.destination.size(), plain.destination.size());
                EXPECT_TRUE(chunked.destination == plain.destination) << "destinations differ";
            }
        }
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
        ExpectSameAsOneThread(MixedModel(20 * kChunk + seed * 37, seed));
    }
}

TEST_F(ChunkedRunTest, ProgressCountsEveryChunkUpToTheWholeSource) {
    const std::string source = MixedModel(10 * kChunk, 4);
    const Result many = Convert(source, 4, false);
    ASSERT_FALSE(many.progress.empty());
    EXPECT_TRUE(std::is_sorted(many.progress.begin(), many.progress.end()));
    EXPECT_EQ(many.progress.back(), source.size());
}

// Something placed at each offset around a chunk edge: the byte before the
// edge, on it, and after it.
TEST_F(ChunkedRunTest, EveryEndingAndErrorAroundAChunkEdge) {
    const struct {
        const char* what;
        std::string insert;
    } cases[] = {
        {"a Ctrl-Z", std::string("v 1 2\x1a") + "v 9 9 9\nv red\n"},
        {"a bad number", "v 1 red 3\n"},
        {"an overflowing number", "v 1e39 1 1\n"},
        {"a vertex line cut by the end", "v 1 2"},
    };
    const std::string before = MixedModel(3 * kChunk, 5);
    for (const auto& c : cases) {
        for (std::size_t offset = 3 * kChunk - 12; offset <= 3 * kChunk + 12; offset += 3) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
            // Up to the offset, a line end, then the insert; for the end
            // case nothing comes after it.
            std::string source = before.substr(0, offset) + "\n" + c.insert;
            if (c.insert.back() == '\n') source += MixedModel(2 * kChunk, 6);
            ExpectSameAsOneThread(source);
        }
    }
}

TEST_F(ChunkedRunTest, LineLongerThanAChunkGoesOnOnOneThread) {
    std::string source = MixedModel(2 * kChunk, 7);
    source += "v 1 2 3 " + std::string(3 * kChunk, '7') + " 5\n";
    source += "# after the long line\nv 4 5 6\n";
    source += MixedModel(2 * kChunk, 8);
    ExpectSameAsOneThread(source);
    // And a bad number after it is reported as on one thread.
    ExpectSameAsOneThread(source + "v 1 x\n" + MixedModel(kChunk, 9));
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
