// The destination as zivore-cli leaves it: a run that fails or is stopped by
// a signal leaves an existing destination as it was and no temporary file;
// links stay links; a device, and what a link to standard output leads to,
// is written in place; a source that changes while it is read fails with 32.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Destination = CliFolder;

constexpr const char* kOld = "# the destination as it was\nv 9 9 9\n";

// The names in a folder, sorted, without the captured standard streams.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary file of a destination being written in `folder` that has
// reached `size` bytes.
bool TemporaryOfSize(const fs::path& folder, std::uintmax_t size) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".zivore-") != std::string::npos && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 && entry.file_size(error) >= size) {
            return true;
        }
    }
    return false;
}

// About 48 MiB of vertex lines: long enough to act on a run in the middle.
const std::string& BigModel() {
    static const std::string model = [] {
        std::string text;
        text.reserve(std::size_t{49} << 20);
        while (text.size() < (std::size_t{48} << 20)) text += "v 1.5 -2.25 3.125 1\nvt 0.5 0.25\n";
        return text;
    }();
    return model;
}

// Waits until the run has written a few MiB of its destination in `folder`,
// then does `act`; `acted` tells whether that happened before the run ended.
std::function<void(pid_t)> WhenWriting(const fs::path& folder,
                                       std::atomic<bool>& acted,
                                       std::function<void(pid_t)> act) {
    return [folder, &acted, act](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (TemporaryOfSize(folder, std::uintmax_t{2} << 20)) {
                act(pid);
                acted = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
}

TEST_F(Destination, AFailedRunLeavesAnExistingDestinationAsItWas) {
    WriteFile(Path("late.obj"), "v 1 2 3\n" + std::string(3000, 'f') + "\nv 1 2 1.2.3\n");
    WriteFile(Path("huge.obj"), "v 1 2 3\nv 1e38 0 0\n");
    const std::string late = "zivore-cli: " + Path("late.obj") + ":3:7: '1.2.3' is not a valid floating point value.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{Path("late.obj"), Path("out.obj")}, late},
        {{"--scale", "10", Path("huge.obj"), Path("out.obj")},
         "zivore-cli: " + Path("huge.obj") + ":2:3: Floating point overflow.\n"},
        {{"--threads", "1", Path("late.obj"), Path("out")}, late},
    };
    for (const auto& c : cases) {
        WriteFile(Path("out.obj"), kOld);
        fs::permissions(Path("out.obj"), fs::perms(0640));
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(Path("out.obj")), kOld) << c.err;
        EXPECT_EQ(fs::status(Path("out.obj")).permissions(), fs::perms(0640));
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"huge.obj", "late.obj", "out.obj"})) << c.err;
    }
    // A completed run replaces it, keeping its permission bits.
    const Outcome r = Run({"--scale", "0.5", Path("huge.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 0.5 1 1.5\nv 4.99999999999959E37 0 0\n");
    EXPECT_EQ(fs::status(Path("out.obj")).permissions(), fs::perms(0640));
}

// SIGINT, SIGTERM or SIGHUP in the middle of a large conversion: the program
// ends by that signal, the destination keeps its bytes and no temporary file
// is left beside it.
TEST_F(Destination, ASignalMidRunLeavesNoTrace) {
    WriteFile(Path("big.obj"), BigModel());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* threads : {"1", "4"}) {
            WriteFile(Path("out.obj"), kOld);
            std::atomic<bool> acted{false};
            RunSetup setup;
            setup.alongside = WhenWriting(dir_, acted, [signal](pid_t pid) { kill(pid, signal); });
            const Outcome r = Run({"--threads", threads, Path("big.obj"), Path("out.obj")}, setup);
            ASSERT_TRUE(acted) << "the run ended before signal " << signal << " was sent";
            EXPECT_EQ(r.status, 128 + signal) << "signal " << signal << ", --threads " << threads;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(ReadFile(Path("out.obj")), kOld) << "signal " << signal;
            EXPECT_EQ(Names(dir_), (std::vector<std::string>{"big.obj", "out.obj"})) << "signal " << signal;
        }
    }
    // A new destination is not there at all afterwards.
    std::atomic<bool> acted{false};
    RunSetup setup;
    setup.alongside = WhenWriting(dir_, acted, [](pid_t pid) { kill(pid, SIGINT); });
    const Outcome r = Run({Path("big.obj"), Path("new.obj")}, setup);
    ASSERT_TRUE(acted);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"big.obj", "out.obj"}));
}

// A source cut short by another program while it is read: I/O error 32, and
// the destination as it was.
TEST_F(Destination, ASourceTruncatedMidRunFailsWith32) {
    for (const char* threads : {"1", "4"}) {
        WriteFile(Path("big.obj"), BigModel());
        WriteFile(Path("out.obj"), kOld);
        std::atomic<bool> acted{false};
        RunSetup setup;
        const std::string source = Path("big.obj");
        setup.alongside = WhenWriting(
            dir_, acted, [source](pid_t) { EXPECT_EQ(truncate(source.c_str(), std::int64_t{1} << 20), 0); });
        const Outcome r = Run({"--threads", threads, Path("big.obj"), Path("out.obj")}, setup);
        ASSERT_TRUE(acted) << "the run ended before the source was cut";
        EXPECT_EQ(r.status, 2) << threads;
        EXPECT_EQ(r.err, "zivore-cli: " + source +
                             ": I/O error 32 (the source or the destination is held by another program, or the "
                             "source changed while it was read).\n")
            << threads;
        EXPECT_EQ(r.out, "") << threads;
        EXPECT_EQ(ReadFile(Path("out.obj")), kOld) << threads;
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"big.obj", "out.obj"})) << threads;
    }
}

// A symbolic link as the destination stays a link; the file it points to,
// in another folder, gets the result, and a failure leaves it as it was.
TEST_F(Destination, ASymbolicLinkStaysALink) {
    fs::create_directory(Path("models"));
    fs::create_directory(Path("links"));
    WriteFile(Path("models/target.obj"), kOld);
    fs::create_symlink("../models/target.obj", Path("links/out.obj"));
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    WriteFile(Path("bad.obj"), "v 1 2 3\nv e\n");

    Outcome r = Run({Path("bad.obj"), Path("links/out.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(Path("models/target.obj")), kOld);
    EXPECT_TRUE(fs::is_symlink(Path("links/out.obj")));
    EXPECT_EQ(Names(Path("models")), std::vector<std::string>{"target.obj"});
    EXPECT_EQ(Names(Path("links")), std::vector<std::string>{"out.obj"});

    r = Run({Path("m.obj"), Path("links/out.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("links/out.obj")));
    EXPECT_EQ(fs::read_symlink(Path("links/out.obj")), "../models/target.obj");
    EXPECT_EQ(Body(ReadFile(Path("models/target.obj"))), "v 100 200 300\n");
    EXPECT_EQ(Names(Path("models")), std::vector<std::string>{"target.obj"});

    // A link to a file that is not there yet makes that file.
    fs::create_symlink("../models/later.obj", Path("links/later.obj"));
    r = Run({Path("m.obj"), Path("links/later.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("links/later.obj")));
    EXPECT_EQ(Body(ReadFile(Path("models/later.obj"))), "v 100 200 300\n");

    // A link that leads back to itself is named for what it is, and stays.
    fs::create_symlink("loop.obj", Path("links/loop.obj"));
    r = Run({Path("m.obj"), Path("links/loop.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("m.obj") + ": Too many symbolic links in the name.\n");
    EXPECT_EQ(fs::read_symlink(Path("links/loop.obj")), "loop.obj");
    EXPECT_EQ(Names(Path("links")), (std::vector<std::string>{"later.obj", "loop.obj", "out.obj"}));
}

// A file with two names is written in place, so that both names see the
// result; it stays one file.
TEST_F(Destination, AHardLinkedDestinationStaysOneFile) {
    WriteFile(Path("out.obj"), kOld);
    fs::create_hard_link(Path("out.obj"), Path("other.obj"));
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    const Outcome r = Run({Path("m.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("other.obj"))), "v 100 200 300\n");
    EXPECT_EQ(fs::hard_link_count(Path("out.obj")), 2u);
    EXPECT_TRUE(fs::equivalent(Path("out.obj"), Path("other.obj")));

    // Written in place, a failed run leaves what it wrote before the error,
    // under both names.
    WriteFile(Path("bad.obj"), "v 1 2 3\nv e\n");
    const Outcome failed = Run({Path("bad.obj"), Path("other.obj")});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "zivore-cli: " + Path("bad.obj") + ":2:3: 'e' is not a valid floating point value.\n");
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 100 200 300\nv ");
    EXPECT_TRUE(fs::equivalent(Path("out.obj"), Path("other.obj")));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"bad.obj", "m.obj", "other.obj", "out.obj"}));
}

// A character device, reached through a link with the .obj ending, is
// written in place and stays a device; nothing is left beside either.
TEST_F(Destination, ACharacterDeviceIsWrittenInPlace) {
    fs::create_symlink("/dev/null", Path("null.obj"));
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    const std::vector<std::string> dev = Names("/dev");
    Outcome r = Run({Path("m.obj"), Path("null.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Conversion Complete\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(Path("null.obj")));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"m.obj", "null.obj"}));
    EXPECT_EQ(Names("/dev"), dev);

    // A failed run alike.
    WriteFile(Path("bad.obj"), "v 1 2 3\nv e\n");
    r = Run({Path("bad.obj"), Path("null.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":2:3: 'e' is not a valid floating point value.\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"bad.obj", "m.obj", "null.obj"}));
    EXPECT_EQ(Names("/dev"), dev);
}

// A destination whose links lead to standard output (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, directly or through another link) is written where
// standard output writes: into a pipe, or after what a file that the shell
// opened for appending already holds, which stays the same file. Nothing is
// left beside the link.
TEST_F(Destination, ALinkToStandardOutputWritesWhereItWrites) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    fs::create_symlink("/dev/stdout", Path("stdout"));
    const struct { const char* target; } cases[] = {{"/dev/stdout"}, {"/dev/fd/1"}, {"/proc/self/fd/1"}, {"stdout"}};
    const std::string converted = "v 100 200 300\nConversion Complete\n";
    for (const auto& c : cases) {
        fs::remove(Path("out.obj"));
        fs::create_symlink(c.target, Path("out.obj"));
        RunSetup pipe;
        pipe.stdoutPipe = true;
        Outcome r = Run({Path("m.obj"), Path("out.obj")}, pipe);
        EXPECT_EQ(r.status, 0) << c.target << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.target;
        EXPECT_EQ(Body(r.out), converted) << c.target;

        WriteFile(Path("log.txt"), kOld);
        struct stat before {};
        ASSERT_EQ(stat(Path("log.txt").c_str(), &before), 0);
        RunSetup append;
        append.stdoutAppendTo = Path("log.txt");
        r = Run({Path("m.obj"), Path("out.obj")}, append);
        EXPECT_EQ(r.status, 0) << c.target << ": " << r.err;
        const std::string log = ReadFile(Path("log.txt"));
        EXPECT_EQ(log.substr(0, std::string(kOld).size()), kOld) << c.target;
        EXPECT_EQ(Body(log.substr(std::string(kOld).size())), converted) << c.target;
        struct stat after {};
        ASSERT_EQ(stat(Path("log.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.target;
        EXPECT_TRUE(fs::is_symlink(Path("out.obj")));
        EXPECT_EQ(Names(dir_), (std::vector<std::string>{"log.txt", "m.obj", "out.obj", "stdout"})) << c.target;
    }

    // A failed run keeps what the log held and adds what it wrote before the
    // error; a source that is the log itself is refused before anything is
    // written.
    WriteFile(Path("bad.obj"), "v 1 2 3\nv e\n");
    WriteFile(Path("log.txt"), kOld);
    RunSetup append;
    append.stdoutAppendTo = Path("log.txt");
    Outcome r = Run({Path("bad.obj"), Path("out.obj")}, append);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":2:3: 'e' is not a valid floating point value.\n");
    std::string log = ReadFile(Path("log.txt"));
    EXPECT_EQ(log.substr(0, std::string(kOld).size()), kOld);
    EXPECT_EQ(Body(log.substr(std::string(kOld).size())), "v 100 200 300\nv ");

    WriteFile(Path("log.obj"), kOld);
    append.stdoutAppendTo = Path("log.obj");
    r = Run({Path("log.obj"), Path("out.obj")}, append);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("log.obj") + ": I/O error 32 (the destination is the source).\n");
    EXPECT_EQ(ReadFile(Path("log.obj")), kOld);
}

}  // namespace
}  // namespace zivore::clitest
