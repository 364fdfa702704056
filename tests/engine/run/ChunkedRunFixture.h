#pragma once
// The chunked run over real files against the plain stream through the
// records: small chunks, so that every kind of line, number, error, Ctrl-Z
// and failed read falls on and around the chunk edges; the fixture runs a
// source each way and compares the destination bytes, errors (with the
// place of a bad number), notices and the state left behind (the vertex
// lines and the body's end of a completed run), also for a destination
// written in place, where a failure leaves bytes behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileTestSupport.h"
#include "run/ConversionRun.h"

namespace zivore {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 4096;
constexpr unsigned kPlainStream = ~0u;
inline const std::string kBadNumber = "'1.2.3' is not a valid floating point value";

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

// Every chunk up to the source's end (its first Ctrl-Z, or its last byte),
// also those inside a line longer than a chunk, whose bodies are empty. When
// the end falls on a chunk edge, the chunk that starts there holds no byte
// of the source and may count or not.
inline ChunkCount ChunksUpToTheEnd(const std::string& source) {
    const std::size_t end = std::min(source.find('\x1a'), source.size());
    return ChunkCount{(end + kChunk - 1) / kChunk, end / kChunk + 1};
}

// How a run ended and what the destination held afterwards.
struct Result {
    std::string error;
    // The code of an EInOutError.
    int code = 0;
    // The offset in the source of the number that raised the error, if one did.
    std::optional<std::uint64_t> place;
    // Of a completed run: the vertex lines, and where the body ended in a
    // source of what size.
    std::uint64_t vertexLines = 0;
    std::uint64_t bodyEnd = 0;
    std::uint64_t sourceSize = 0;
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
            state.workersFrom = 1;
            state.chunkSize = kChunk;
            if (columnLimit != 0) state.columnLimit = columnLimit;
            RunCallbacks callbacks;
            callbacks.showNotice = [&](const std::string& text) { result.notices.push_back(text); };
            callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
                EXPECT_EQ(total, source.size());
                result.progress.push_back(done);
            };
            try {
                RunInputs inputs = inputs_;
                inputs.sourceName = Path("in.obj");
                inputs.destinationName = Path("out.obj");
                result.completed = RunConversion(state, inputs, callbacks) == RunOutcome::Completed;
            } catch (const Exception& e) {
                result.error = e.Message();
                if (const auto* io = dynamic_cast<const EInOutError*>(&e)) result.code = io->Code();
                if (e.Place()) result.place = e.Place()->offset;
                result.collecting = state.Collecting;
                result.numberText = state.NumberText;
            }
            result.scratch = state.Scratch;
            result.chunksConverted = state.chunksConverted;
            if (result.completed) {
                result.vertexLines = state.vertexLines;
                result.bodyEnd = state.bodyEnd;
                result.sourceSize = state.sourceSize;
            }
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
    // plain stream gives; a successful one converts the body of every chunk
    // whole in memory. Returns the plain stream's result for the last
    // destination: by default a new one and then one written in place.
    Result ExpectSameAsOneThread(const std::string& source,
                                 std::int32_t columnLimit = 0,
                                 std::initializer_list<bool> destinationsInPlace = {false, true}) {
        const ChunkCount chunks = ChunksUpToTheEnd(source);
        Result last;
        for (const bool inPlace : destinationsInPlace) {
            SCOPED_TRACE(inPlace ? "in place" : "beside");
            const Result plain = Convert(source, kPlain, inPlace, columnLimit);
            last = plain;
            for (const Way& way : kChunkedWays) {
                SCOPED_TRACE(way.what);
                const Result chunked = Convert(source, way, inPlace, columnLimit);
                ExpectSameResult(chunked, plain);
                if (plain.completed) {
                    EXPECT_GE(chunked.chunksConverted, chunks.least);
                    EXPECT_LE(chunked.chunksConverted, chunks.most);
                }
            }
        }
        return last;
    }

    static void ExpectSameResult(const Result& chunked, const Result& plain) {
        EXPECT_EQ(chunked.largestRead, kChunk) << "the chunked path did not run";
        EXPECT_EQ(chunked.error, plain.error);
        EXPECT_EQ(chunked.code, plain.code);
        EXPECT_EQ(chunked.place, plain.place);
        EXPECT_EQ(chunked.vertexLines, plain.vertexLines);
        EXPECT_EQ(chunked.bodyEnd, plain.bodyEnd);
        EXPECT_EQ(chunked.sourceSize, plain.sourceSize);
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
    // The mode and scale of the runs (the names are the fixture's).
    RunInputs inputs_{"", "", "100", true, false};
};

// A model of about `size` bytes with every kind of line and line end, and
// numbers of every length.
inline std::string MixedModel(std::size_t size, unsigned seed) {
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

// The first `size` bytes of `model` (at least that long) cut back to whole
// lines, the last one a comment that fills up to a line end, so that what
// follows starts a line at that offset.
inline std::string LinesOfSize(const std::string& model, std::size_t size) {
    const std::size_t lastEnd = model.find_last_of("\r\n", size - 2);
    const std::size_t kept = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    return model.substr(0, kept) + std::string(size - kept - 1, '#') + "\n";
}

inline std::string ModelOfSize(std::size_t size, unsigned seed) { return LinesOfSize(MixedModel(size, seed), size); }

}  // namespace zivore
