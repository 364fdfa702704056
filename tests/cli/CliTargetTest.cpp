// Where SOURCE DESTINATION writes: an existing folder gets the source's name
// inside it, a name ending in a separator must be a folder, an existing
// device, pipe or socket is written as it is, and - is standard input or
// output.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Target = CliFolder;

constexpr const char* kModel = "mtllib none.mtl\nv 1 2 3\n";
constexpr const char* kScaled = "mtllib none.mtl\nv 100 200 300\n";

// Every entry below `folder`, as relative paths with '/', sorted, without the
// captured standard streams.
std::vector<std::string> Tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder as a destination, however it is written: the source's own name
// inside it, never a hidden ".obj" or "..obj" beside or in it.
TEST_F(Target, AnExistingFolderGetsTheSourcesName) {
    fs::create_directory(Path("in"));
    WriteFile(Path("in/ogre.obj"), kModel);
    const struct {
        const char* destination;
    } cases[] = {
        {"scaled"},   {"scaled/"},   {"scaled/."}, {"scaled//"},
#ifdef _WIN32
        {"scaled\\"}, {"scaled\\."},
#endif
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("scaled"));
        fs::create_directory(Path("scaled"));
        const Outcome r = Run({Path("in/ogre.obj"), Path(c.destination)});
        EXPECT_EQ(r.status, 0) << c.destination << ": " << r.err;
        EXPECT_EQ(r.out, "Conversion Complete\n") << c.destination;
        EXPECT_EQ(Body(ReadFile(Path("scaled/ogre.obj"))), kScaled) << c.destination;
        EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"in", "in/ogre.obj", "scaled", "scaled/ogre.obj"}))
            << c.destination;
    }
}

// A name ending in a separator names a folder: when there is none, nothing
// is written and the error names it. Without the separator, the name is a
// file's, as before.
TEST_F(Target, ANameEndingInASeparatorMustBeAFolder) {
    WriteFile(Path("ogre.obj"), kModel);
    WriteFile(Path("file.obj"), "kept\n");
    const struct {
        const char* destination;
    } cases[] = {
        {"missing/"},
        {"missing/deeper/"},
        {"file.obj/"},
#ifdef _WIN32
        {"missing\\"},
#endif
    };
    for (const auto& c : cases) {
        const Outcome r = Run({Path("ogre.obj"), Path(c.destination)});
        EXPECT_EQ(r.status, 2) << c.destination;
        EXPECT_EQ(r.out, "") << c.destination;
        EXPECT_EQ(r.err, "zivore-cli: no folder '" + Path(c.destination) + "'\n") << c.destination;
        EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"file.obj", "ogre.obj"})) << c.destination;
    }
    EXPECT_EQ(ReadFile(Path("file.obj")), "kept\n");

    const Outcome r = Run({Path("ogre.obj"), Path("missing")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Destination renamed to " + Path("missing.obj") + "\nConversion Complete\n");
}

// - as the destination: the model on standard output, the notices on
// standard error, and no file anywhere.
TEST_F(Target, DashAsDestinationWritesStandardOutput) {
    WriteFile(Path("ogre.obj"), kModel);
    Outcome r = Run({Path("ogre.obj"), "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(r.out), kScaled);
    EXPECT_EQ(r.err, "Conversion Complete\n");
    EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"ogre.obj"}));

    // An error still shows on standard error after what was written.
    WriteFile(Path("bad.obj"), "v 1 2 3\nv 1e39 0 0\n");
    r = Run({Path("bad.obj"), "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Body(r.out), "v 100 200 300\nv ");
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":2:3: Floating point overflow.\n");
}

// - as the source: standard input is read, whatever it is, with no .obj
// rule; a source on standard input that is the destination is refused before
// anything is written.
TEST_F(Target, DashAsSourceReadsStandardInput) {
    WriteFile(Path("model.txt"), kModel);
    RunSetup input;
    input.stdinFrom = Path("model.txt");
    Outcome r = Run({"-", Path("out.obj")}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Conversion Complete\n");
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), kScaled);

    r = Run({"-", "-"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(r.out), kScaled);
    EXPECT_EQ(r.err, "Conversion Complete\n");

    // Standard input empty: a model with nothing but the header.
    r = Run({"-", Path("empty.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("empty.obj"))), "");

    WriteFile(Path("same.obj"), kModel);
    input.stdinFrom = Path("same.obj");
    r = Run({"-", Path("same.obj")}, input);
    EXPECT_EQ(r.status, 2);
#ifdef _WIN32
    // Standard input has no name there to compare with the destination's.
    EXPECT_EQ(r.err,
              "zivore-cli: -: I/O error 32 (the source or the destination is held by another program, or the source "
              "changed while it was read).\n");
#else
    EXPECT_EQ(r.err, "zivore-cli: -: I/O error 32 (the destination is the source).\n");
#endif
    EXPECT_EQ(ReadFile(Path("same.obj")), kModel);
}

// - is one source of one run: never with --output-dir, --in-place or
// --info, and a folder as its destination has no name to take from it.
TEST_F(Target, DashIsTheOneSourceOfOneRun) {
    fs::create_directory(Path("out"));
    const std::vector<std::vector<std::string>> cases = {
        {"--output-dir", Path("out"), "-"},
        {"--in-place", "-"},
        {"--info", "-"},
        {"-", Path("out")},
    };
    for (const auto& args : cases) {
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_EQ(Tree(Path("out")), std::vector<std::string>{}) << args.back();
    }
}

#ifndef _WIN32
// An existing device, FIFO or socket is the destination as it is: no .obj
// is appended, and nothing is created beside it. /dev/stdout is written as
// a link to it is, the notices after the model (- keeps them apart).
TEST_F(Target, ADeviceOrPipeIsWrittenAsItIs) {
    WriteFile(Path("ogre.obj"), kModel);
    Outcome r = Run({Path("ogre.obj"), "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Conversion Complete\n");
    // A file made in /dev by a run that appended .obj goes again.
    std::error_code ignored;
    EXPECT_FALSE(fs::exists("/dev/null.obj"));
    if (fs::is_regular_file("/dev/null.obj", ignored)) fs::remove("/dev/null.obj", ignored);

    RunSetup pipe;
    pipe.stdoutPipe = true;
    r = Run({Path("ogre.obj"), "/dev/stdout"}, pipe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(r.out), std::string(kScaled) + "Conversion Complete\n");
    EXPECT_FALSE(fs::exists("/dev/stdout.obj"));
    if (fs::is_regular_file("/dev/stdout.obj", ignored)) fs::remove("/dev/stdout.obj", ignored);

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        std::ifstream in(Path("fifo"), std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    r = Run({Path("ogre.obj"), Path("fifo")});
    // A reader still waiting (the run wrote elsewhere) is let go.
    const int unblock = open(Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(received), kScaled);

    // A socket cannot be opened as a file: the error, and still no .obj.
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = Path("socket");
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    socketName.copy(address.sun_path, socketName.size());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    r = Run({Path("ogre.obj"), socketName});
    close(server);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("I/O error 105"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(dir_), (std::vector<std::string>{"fifo", "ogre.obj", "socket"}));
}

// Standard input that is a pipe, read as it comes.
TEST_F(Target, StandardInputMayBeAPipe) {
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    RunSetup input;
    input.stdinFrom = Path("fifo");
    // The program's open of standard input waits for this writer.
    std::thread writer([&] { FeedFifo(Path("fifo"), kModel, std::chrono::seconds(30)); });
    const Outcome r = Run({"-", Path("out.obj")}, input);
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), kScaled);
}
#endif

}  // namespace
}  // namespace zivore::clitest
