// The write-back started while a destination is written: which bytes are
// asked for, when, by which thread, that Stop waits for a request under way
// and asks for nothing more, and that the system's call starts the
// write-back of exactly the range it is given.

#include "platform/posix/WriteBack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WriteBackSupport.h"
#include "platform/Processors.h"

namespace zivore {
namespace {

constexpr std::uint64_t kStep = WriteBack::kStep;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr int kFd = 47;

struct Request {
    int fd;
    std::uint64_t from;
    std::uint64_t to;
    std::thread::id thread;
};

// The requests made, in their order; a gate can hold the next one inside
// the call until it is opened.
class Requests {
public:
    void Add(int fd, std::uint64_t from, std::uint64_t to) {
        std::unique_lock<std::mutex> guard(lock_);
        inside_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return !held_; });
        made_.push_back(Request{fd, from, to, std::this_thread::get_id()});
        inside_ = false;
        changed_.notify_all();
    }

    // Waits up to a minute for `count` requests; false when they do not come.
    bool WaitFor(std::size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::minutes(1), [&] { return made_.size() >= count; });
    }
    bool WaitUntilInside() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::minutes(1), [&] { return inside_; });
    }
    void Hold() {
        const std::lock_guard<std::mutex> guard(lock_);
        held_ = true;
    }
    void Open() {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }
    std::vector<Request> Made() {
        const std::lock_guard<std::mutex> guard(lock_);
        return made_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Request> made_;
    bool inside_ = false;
    bool held_ = false;
};

Requests* requests = nullptr;

void Record(int fd, std::uint64_t from, std::uint64_t to) { requests->Add(fd, from, to); }

class WriteBackTest : public ::testing::Test {
protected:
    void SetUp() override {
        requests = &made_;
        ASSERT_EQ(ThreadsNamed(WriteBack::kThreadName, 0), 0u);
    }
    void TearDown() override { requests = nullptr; }

    Requests made_;
};

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

struct WritesCase {
    const char* name;
    std::vector<std::uint64_t> writes;
    Ranges asked;  // [from, to)
};

void PrintTo(const WritesCase& c, std::ostream* out) { *out << c.name; }

class WritesTest : public WriteBackTest, public ::testing::WithParamInterface<WritesCase> {};

// Each request asks for the bytes written since the last one, once they are
// a step or more: on the writing thread, or on a thread of their own, which
// is there only once a step is reached.
TEST_P(WritesTest, AskForTheBytesWrittenSinceTheLastRequestEachStep) {
    const WritesCase& c = GetParam();
    for (const WriteBack::Maker maker : {WriteBack::Maker::Writer, WriteBack::Maker::Apart}) {
        const bool apart = maker == WriteBack::Maker::Apart;
        SCOPED_TRACE(apart ? "on a thread of their own" : "on the writing thread");
        Requests made;
        requests = &made;
        {
            WriteBack writeBack;
            writeBack.Follow(kFd, maker, Record);
            std::uint64_t written = 0;
            for (const std::uint64_t size : c.writes) {
                writeBack.Wrote(size);
                written += size;
                std::size_t due = 0;
                while (due < c.asked.size() && c.asked[due].second <= written) ++due;
                // One request at a time: a thread of their own that lags
                // would ask for the bytes of two steps at once.
                ASSERT_TRUE(made.WaitFor(due)) << "after " << written << " bytes";
                EXPECT_EQ(made.Made().size(), due) << "after " << written << " bytes";
                const std::size_t threads = apart && due > 0 ? 1 : 0;
                EXPECT_EQ(ThreadsNamed(WriteBack::kThreadName, threads), threads);
            }
            writeBack.Stop();
        }
        const std::vector<Request> asked = made.Made();
        ASSERT_EQ(asked.size(), c.asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].fd, kFd);
            EXPECT_EQ(std::make_pair(asked[i].from, asked[i].to), c.asked[i]) << "request " << i;
            EXPECT_EQ(asked[i].thread != std::this_thread::get_id(), apart) << "request " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes,
    WritesTest,
    ::testing::Values(
        WritesCase{"ShorterThanAStep", {kStep / 2, kStep / 2 - 65536}, {}},
        WritesCase{"WholeMiBs",
                   std::vector<std::uint64_t>(3 * kStep / kMiB + 1, kMiB),
                   {{0, kStep}, {kStep, 2 * kStep}, {2 * kStep, 3 * kStep}}},
        // The steps are counted from the end of the last request.
        WritesCase{"ThreeMiBs", std::vector<std::uint64_t>(13, 3 * kMiB), {{0, 18 * kMiB}, {18 * kMiB, 36 * kMiB}}},
        // One write across several steps: one request for all of it.
        WritesCase{"OneLargeWrite", {kStep - 1, 2 * kStep + 1, 5}, {{0, 3 * kStep}}},
        WritesCase{"ExactlyAStep", {kStep, kStep - 1, 1}, {{0, kStep}, {kStep, 2 * kStep}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Stop waits for the request under way, whose descriptor must stay open
// until it returns; nothing is asked after it.
TEST_F(WriteBackTest, StopWaitsForTheRequestUnderWayAndAsksForNothingMore) {
    WriteBack writeBack;
    writeBack.Follow(kFd, WriteBack::Maker::Apart, Record);
    made_.Hold();
    writeBack.Wrote(kStep);
    ASSERT_TRUE(made_.WaitUntilInside());
    writeBack.Wrote(kStep);  // due while the thread is still inside the first request
    auto stopped = std::async(std::launch::async, [&] { writeBack.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    made_.Open();
    stopped.get();
    const std::vector<Request> asked = made_.Made();
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(std::make_pair(asked[0].from, asked[0].to), std::make_pair(std::uint64_t{0}, kStep));
    writeBack.Wrote(2 * kStep);
    EXPECT_EQ(made_.Made().size(), asked.size());

    // Followed again, the next file is asked for from its own start.
    writeBack.Follow(kFd + 1, WriteBack::Maker::Writer, Record);
    writeBack.Wrote(kStep);
    ASSERT_EQ(made_.Made().size(), asked.size() + 1);
    EXPECT_EQ(made_.Made().back().fd, kFd + 1);
    EXPECT_EQ(made_.Made().back().from, 0u);
    EXPECT_EQ(made_.Made().back().to, kStep);
}

TEST_F(WriteBackTest, NothingIsAskedOfAFileNotFollowed) {
    WriteBack writeBack;
    writeBack.Wrote(3 * kStep);
    writeBack.Follow(kFd, WriteBack::Maker::Writer, Record);
    writeBack.Stop();
    writeBack.Wrote(3 * kStep);
    EXPECT_TRUE(made_.Made().empty());
}

// Chosen makes the requests on a thread of their own where the process may
// run on several processors, and on the writing thread once the program
// keeps to one thread. In a child, which keeps to one thread for good.
TEST_F(WriteBackTest, ChosenMakerKeepsToTheWriterOnceTheProgramKeepsToOneThread) {
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 0;
        const auto writerOf = [](Requests& made) {
            WriteBack writeBack;
            writeBack.Follow(kFd, WriteBack::Maker::Chosen, Record);
            writeBack.Wrote(kStep);
            made.WaitFor(1);
            writeBack.Stop();
            return made.Made().size() == 1 ? made.Made()[0].thread : std::thread::id();
        };
        Requests before;
        requests = &before;
        const std::thread::id first = writerOf(before);
        if (first == std::thread::id() || (first == std::this_thread::get_id()) == (AvailableProcessors() > 1)) {
            status |= 1;
        }
        WriteBack::KeepToOneThread();
        Requests after;
        requests = &after;
        if (writerOf(after) != std::this_thread::get_id()) status |= 2;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "not on a thread of their own on several processors";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "not on the writing thread once the program keeps to one thread";
}

// The system's call starts the write-back of the bytes in the range, and of
// none outside it, on a file system whose dirty pages show. The system
// writes back whole folios of the page cache, up to 2 MiB large here: the
// parts are larger.
TEST(WriteBackSystem, StartsTheWriteBackOfExactlyTheRange) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zivore-writeback-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    if (!DirtyPagesShowIn(folder)) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "the dirty pages of " << folder << " do not show";
    }
    const std::string name = folder + "/written.obj";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    constexpr std::uint64_t kPart = 8 * kMiB;
    const std::string bytes(3 * kPart, 'w');
    const auto pages = [](std::uint64_t size) { return size / static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); };
    // The system may write pages back on its own meanwhile (a sync by
    // another program): the pages outside the range still dirty show that
    // the request kept to it, in one of a few tries.
    std::optional<std::uint64_t> inside;
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_EQ(::ftruncate(fd, 0), 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        WriteBack::StartSystem(fd, kPart, 2 * kPart);
        inside = DirtyPages(fd, kPart, 2 * kPart);
        before = DirtyPages(fd, 0, kPart);
        after = DirtyPages(fd, 2 * kPart, 3 * kPart);
        if (before == pages(kPart) && after == pages(kPart)) break;
    }
    EXPECT_EQ(inside, std::uint64_t{0});
    EXPECT_EQ(before, pages(kPart));
    EXPECT_EQ(after, pages(kPart));
    ::close(fd);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zivore
