// A source that another program changes while a run reads it: whatever
// error the changed bytes lead to, the run reports the change (I/O error 32),
// on one thread and in chunks alike, and the records stay as that error left
// them, so that the next run goes on as after any error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "Errors.h"
#include "FileTestSupport.h"
#include "run/ConversionRun.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 4096;

struct Way {
    const char* what;
    unsigned threads;
    bool chunked;
    bool atOffsets;
};
constexpr Way kWays[] = {
    {"the plain stream", 1, false, true},
    {"chunks on one thread, reads at offsets", 1, true, true},
    {"chunks on one thread, reads in turn", 1, true, false},
    {"chunks on four threads, reads at offsets", 4, true, true},
    {"chunks on four threads, reads in turn", 4, true, false},
};

// How a run ended.
struct Ending {
    std::string error;
    int code = 0;
    bool sourceStillOpen = false;
    bool collecting = false;
    std::string numberText;
    bool published = false;
};

class SourceChangedTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-changed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Converts in.obj to `destination` the given way; `change`, when set,
    // runs once just after the source's open, when its size is taken. Then
    // converts an unchanged good source on the same state, which must
    // complete: the records of the failed run were left for it to close.
    Ending Convert(const Way& way, const std::function<void()>& change, const std::string& destination = "out.obj") {
        files_.offerReadAt = way.atOffsets;
        files_.onOpen = [&, done = false]() mutable {
            if (change && !done) change();
            done = true;
        };
        Ending ending;
        ConversionState state(files_);
        state.today = [] { return CivilDate{2001, 3, 5}; };
        state.threads = way.threads;
        state.chunkedFrom = way.chunked ? 1 : std::numeric_limits<std::uint64_t>::max();
        state.workersFrom = 1;
        state.chunkSize = kChunk;
        try {
            RunConversion(state, RunInputs{Path("in.obj"), Path(destination), "100", true, false}, RunCallbacks{});
        } catch (const Exception& e) {
            ending.error = e.Message();
            if (const auto* io = dynamic_cast<const EInOutError*>(&e)) ending.code = io->Code();
        }
        files_.onOpen = nullptr;
        files_.offerReadAt = true;
        ending.sourceStillOpen = state.SourceFile.Mode() == RecordMode::Reading;
        ending.collecting = state.Collecting;
        ending.numberText = state.NumberText;
        ending.published = fs::exists(Path(destination));

        WriteFile(Path("good.obj"), "v 1 2 3\n");
        EXPECT_EQ(
            RunConversion(state, RunInputs{Path("good.obj"), Path("next.obj"), "100", true, false}, RunCallbacks{}),
            RunOutcome::Completed);
        fs::remove(Path("next.obj"));
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
        }
        return ending;
    }

    fs::path dir_;
    ObservedFiles files_;
};

// About `size` bytes of vertex lines with negative numbers.
std::string Model(std::size_t size) {
    std::string model;
    for (int i = 0; model.size() < size; ++i) model += "v 1.5 -" + std::to_string(i % 1000) + ".25 3\nf 1 2 3\n";
    return model;
}

// A source cut short just after the sign of a number ends in a lone "-",
// which on its own is a bad number; so is a line of bad numbers that is
// added, on the paths that read on to the end of the file. Either way the
// change is reported, and the records are left as the bad number leaves
// them in a source that really ends that way.
TEST_F(SourceChangedTest, AnyErrorOfAChangedSourceIsReportedAs32) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program change a file that is open for reading without sharing writes";
#endif
    const std::string model = Model(12 * kChunk);
    const struct {
        const char* what;
        std::size_t cutAt;  // 0: appended to
    } cases[] = {
        {"cut after a sign in the first chunk", model.find('-', 100) + 1},
        {"cut after a sign in the middle", model.find('-', 5 * kChunk + 300) + 1},
        {"cut after a sign just past a chunk edge", model.find('-', 7 * kChunk) + 1},
        {"a bad line appended", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What the bytes that are read lead to in a source that holds them.
        const std::string read = c.cutAt != 0 ? model.substr(0, c.cutAt) : model + "v 1 2 e\n";
        WriteFile(Path("in.obj"), read);
        const Ending unchanged = Convert(kWays[0], nullptr);
        ASSERT_EQ(unchanged.error,
                  c.cutAt != 0 ? "'-' is not a valid floating point value" : "'e' is not a valid floating point value");
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.what);
            WriteFile(Path("in.obj"), model);
            const Ending changed = Convert(way, [&] {
                if (c.cutAt != 0) {
                    fs::resize_file(Path("in.obj"), c.cutAt);
                } else {
                    std::ofstream(Path("in.obj"), std::ios::binary | std::ios::app) << "v 1 2 e\n";
                }
            });
            EXPECT_EQ(changed.error, "I/O error 32");
            EXPECT_EQ(changed.code, 32);
            EXPECT_FALSE(changed.published);
            // A run that read on to the bad number stopped there, leaving
            // what it would leave for that error; a run in chunks reads only
            // the size of the open and finds the change at the close.
            if (changed.sourceStillOpen) {
                EXPECT_EQ(changed.collecting, unchanged.collecting);
                EXPECT_EQ(changed.numberText, unchanged.numberText);
            } else {
                EXPECT_EQ(c.cutAt, 0u) << "a source cut short must stop the run at its lone sign";
            }
        }
    }
}

// A source that grows after the open: a run in chunks of the usual size
// reads it on to its new end as the stream does, beyond the storage sized
// at the open, so that a destination written in place holds the same
// bytes when the change is reported.
TEST_F(SourceChangedTest, AGrownSourceIsReadToItsNewEndAsByTheStream) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program change a file that is open for reading without sharing writes";
#endif
    std::string destinations[2];
    for (const bool chunked : {false, true}) {
        WriteFile(Path("in.obj"), Model(20000));
        fs::remove(Path("out-too.obj"));
        WriteFile(Path("out.obj"), "");
        fs::create_hard_link(Path("out.obj"), Path("out-too.obj"));
        files_.onOpen = [&, done = false]() mutable {
            if (!done) std::ofstream(Path("in.obj"), std::ios::binary | std::ios::app) << Model(100000);
            done = true;
        };
        int code = 0;
        {
            ConversionState state(files_);
            state.today = [] { return CivilDate{2001, 3, 5}; };
            state.threads = 1;
            if (!chunked) state.chunkedFrom = std::numeric_limits<std::uint64_t>::max();
            code = CodeOf([&] {
                RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false}, RunCallbacks{});
            });
        }
        files_.onOpen = nullptr;
        EXPECT_EQ(code, 32);
        destinations[chunked ? 1 : 0] = ReadFile(Path("out.obj"));
    }
    EXPECT_GT(destinations[0].size(), 120000u);
    EXPECT_TRUE(destinations[1] == destinations[0]) << "the destinations differ";
}

// An error that has nothing to do with the source's bytes, such as a
// destination in a missing folder, is also reported as the change once the
// source changed; the same error of an unchanged source is its own.
TEST_F(SourceChangedTest, AnErrorOfTheDestinationIsReportedAs32WhenTheSourceChanged) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program change a file that is open for reading without sharing writes";
#endif
    WriteFile(Path("in.obj"), Model(3 * kChunk));
    EXPECT_EQ(Convert(kWays[0], nullptr, "missing/out.obj").error, "Invalid filename");
    const Ending changed = Convert(
        kWays[3], [&] { fs::resize_file(Path("in.obj"), 100); }, "missing/out.obj");
    EXPECT_EQ(changed.code, 32);
    EXPECT_TRUE(changed.sourceStillOpen);
}

// The reader of a model's ranges reads a source as a one-thread run does,
// and reports its change the same way.
TEST_F(SourceChangedTest, TheRangeReaderReportsAChangedSourceAs32) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program change a file that is open for reading without sharing writes";
#endif
    const std::string model = Model(3 * kChunk);
    const std::size_t cutAt = model.find('-', 2 * kChunk) + 1;
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "cut short after the open" : "cut short before");
        WriteFile(Path("in.obj"), change ? model : model.substr(0, cutAt));
        files_.onOpen = [&, done = false]() mutable {
            if (change && !done) fs::resize_file(Path("in.obj"), cutAt);
            done = true;
        };
        ConversionState state(files_);
        ModelInfo info;
        std::string error;
        int code = 0;
        try {
            ReadModelInfo(state, InfoInputs{Path("in.obj"), "100", true, false}, info, nullptr);
        } catch (const Exception& e) {
            error = e.Message();
            if (const auto* io = dynamic_cast<const EInOutError*>(&e)) code = io->Code();
        }
        files_.onOpen = nullptr;
        if (change) {
            EXPECT_EQ(code, 32);
        } else {
            EXPECT_EQ(error, "'-' is not a valid floating point value");
        }
    }
}

// A run that centres reads the source twice; a change after its first
// open, before or during the first pass, is reported as 32 whether it
// changes the size (found when the second pass starts) or only the bytes
// and the time (found when the run closes the source), on every way.
TEST_F(SourceChangedTest, ASourceChangedBetweenThePassesOfAMoveIs32) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no program change a file that is open for reading without sharing writes";
#endif
    const std::string model = Model(3 * kChunk);
    for (const bool sameSize : {false, true}) {
        SCOPED_TRACE(sameSize ? "same size, new time" : "cut short");
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.what);
            WriteFile(Path("in.obj"), model);
            const auto before = fs::last_write_time(Path("in.obj"));
            int opens = 0;
            files_.onOpen = [&] {
                // The second open is the first pass's.
                if (++opens != 2) return;
                if (sameSize) {
                    std::string changed = model;
                    changed[2] = '7';
                    WriteFile(Path("in.obj"), changed);
                    fs::last_write_time(Path("in.obj"), before - std::chrono::hours(1));
                } else {
                    fs::resize_file(Path("in.obj"), model.size() / 2);
                }
            };
            ConversionState state(files_);
            state.today = [] { return CivilDate{2001, 3, 5}; };
            state.threads = way.threads;
            state.chunkedFrom = way.chunked ? 1 : std::numeric_limits<std::uint64_t>::max();
            state.chunkSize = kChunk;
            Placement centre;
            centre.centre = {true, true, true};
            int code = 0;
            try {
                RunInputs inputs{Path("in.obj"), Path("out.obj"), "100", true, false};
                inputs.placement = centre;
                RunConversion(state, inputs, RunCallbacks{});
            } catch (const EInOutError& e) {
                code = e.Code();
            }
            files_.onOpen = nullptr;
            EXPECT_EQ(code, 32);
            EXPECT_EQ(opens, 2);
            state.SourceFile.BindName(Path("none.obj"));
            state.DestFile.BindName(Path("none.obj"));
            EXPECT_FALSE(fs::exists(Path("out.obj")));
        }
    }
}

}  // namespace
}  // namespace zivore
