// Batches of whole trees: --recursive walks the folders among the sources
// into --output-dir under their relative paths, and --in-place replaces each
// source by its converted copy or leaves it as it was.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Tree = CliFolder;

// Every entry below `folder`, as relative paths with '/', sorted, without the
// captured standard streams.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        if (name != ".stdout" && name != ".stderr") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The .obj and .OBJ files below a folder, at every depth, and nothing else;
// each line names its source; the folder's own name is kept below DIR, as
// cp -r keeps it, and "." puts the files directly there.
TEST_F(Tree, RecursiveConvertsEveryModelUnderItsRelativePath) {
    for (const char* folder : {"props", "props/sub", "props/sub/deep", "props/empty"})
        fs::create_directory(Path(folder));
    WriteFile(Path("props/chair.obj"), "v 1\n");
    WriteFile(Path("props/sub/table.OBJ"), "v 1\n");
    WriteFile(Path("props/sub/notes.txt"), "v 1\n");
    WriteFile(Path("props/sub/odd.Obj"), "v 1\n");
    WriteFile(Path("props/sub/deep/lamp.obj"), "v 1\n");
    WriteFile(Path("single.obj"), "v 1\n");
    const struct {
        std::vector<std::string> sources;
        std::vector<std::string> written;  // below out/
    } cases[] = {
        {{"props"}, {"props/chair.obj", "props/sub/deep/lamp.obj", "props/sub/table.OBJ"}},
        {{"props/"}, {"props/chair.obj", "props/sub/deep/lamp.obj", "props/sub/table.OBJ"}},
        {{"props/sub", "single.obj"}, {"single.obj", "sub/deep/lamp.obj", "sub/table.OBJ"}},
        {{"props/sub/."}, {"deep/lamp.obj", "table.OBJ"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> args = {"-s", "10", "--recursive", "--output-dir", Path("out")};
        for (const std::string& source : c.sources) args.push_back(Path(source));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << c.sources[0] << ": " << r.err;
        std::vector<std::string> expected;
        for (const std::string& name : c.written) {
            // The file, and each folder made for it.
            for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                expected.push_back(name.substr(0, slash));
            }
            expected.push_back(name);
            EXPECT_EQ(Body(ReadFile(Path("out/" + name))), "v 10\n") << name;
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(Entries(Path("out")), expected) << c.sources[0];
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(c.written.size())) << r.out;
    }
    // The lines name the sources as they were found.
    const Outcome r = Run({"--recursive", "--output-dir", Path("out"), Path("props/sub")});
    EXPECT_EQ(r.out, Path("props/sub") + "/deep/lamp.obj: Conversion Complete\n" + Path("props/sub") +
                         "/table.OBJ: Conversion Complete\n");
}

// DIR inside the walked tree is not walked: a second run converts the same
// sources again, never the destinations of the first.
TEST_F(Tree, RecursiveLeavesItsOwnDestinationsAlone) {
    fs::create_directories(Path("props/out"));
    WriteFile(Path("props/chair.obj"), "v 1\n");
    for (int run = 0; run < 2; ++run) {
        const Outcome r = Run({"--recursive", "--output-dir", Path("props/out"), Path("props")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Path("props/chair.obj") + ": Conversion Complete\n") << run;
    }
    EXPECT_EQ(Entries(Path("props")),
              (std::vector<std::string>{"chair.obj", "out", "out/props", "out/props/chair.obj"}));
    EXPECT_EQ(Body(ReadFile(Path("props/out/props/chair.obj"))), "v 100\n");
}

// Files of one name in different folders are no clash; files whose relative
// paths below DIR meet are, and nothing is converted then. On Windows, paths
// that differ only in case meet.
TEST_F(Tree, RecursiveClashesOnlyWhereRelativePathsMeet) {
    for (const char* folder : {"a", "a/props", "a/props/sub", "b", "b/props", "c", "c/Props", "other"}) {
        fs::create_directory(Path(folder));
    }
    WriteFile(Path("a/props/chair.obj"), "v 1\n");
    WriteFile(Path("a/props/sub/chair.obj"), "v 1\n");
    WriteFile(Path("b/props/chair.obj"), "v 1\n");
    WriteFile(Path("c/Props/chair.obj"), "v 1\n");
    WriteFile(Path("other/chair.obj"), "v 1\n");
#ifdef _WIN32
    const bool caseMeets = true;
#else
    const bool caseMeets = false;
#endif
    const struct {
        std::vector<std::string> sources;
        bool clash;
    } cases[] = {
        {{"a/props", "other"}, false},
        {{"a/props", "b/props"}, true},
        {{"a/props", "c/Props"}, caseMeets},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> args = {"--recursive", "--output-dir", Path("out")};
        for (const std::string& source : c.sources) args.push_back(Path(source));
        const Outcome r = Run(args);
        if (c.clash) {
            EXPECT_EQ(r.status, 64) << c.sources[1];
            EXPECT_EQ(r.out, "") << c.sources[1];
            EXPECT_NE(r.err.find(Path(c.sources[0]) + "/chair.obj and " + Path(c.sources[1]) + "/chair.obj"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(Entries(Path("out")), std::vector<std::string>{}) << c.sources[1];
        } else {
            EXPECT_EQ(r.status, 0) << c.sources[1] << ": " << r.err;
        }
    }
}

#ifndef _WIN32
// Symbolic links to folders are not walked unless --follow-links asks; a
// link back to a folder above it is walked once, with a warning, and never
// hangs the walk. Links to files are converted.
TEST_F(Tree, RecursiveFollowsFolderLinksOnlyWhenAsked) {
    for (const char* folder : {"props", "props/sub", "elsewhere"}) fs::create_directory(Path(folder));
    WriteFile(Path("props/sub/a.obj"), "v 1\n");
    WriteFile(Path("elsewhere/b.obj"), "v 1\n");
    fs::create_directory_symlink("..", Path("props/sub/up"));
    fs::create_directory_symlink("../elsewhere", Path("props/far"));
    fs::create_symlink("sub/a.obj", Path("props/link.obj"));
    const struct {
        bool follow;
        std::vector<std::string> written;
        std::string warning;
    } cases[] = {
        {false, {"props", "props/link.obj", "props/sub", "props/sub/a.obj"}, ""},
        {true,
         {"props", "props/far", "props/far/b.obj", "props/link.obj", "props/sub", "props/sub/a.obj"},
         "zivore-cli: warning: " + Path("props/sub/up") +
             ": leads back to a folder above it, which is not walked again\n"},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        std::vector<std::string> args = {"--recursive", "--output-dir", Path("out"), Path("props")};
        if (c.follow) args.push_back("--follow-links");
        RunSetup setup;
        setup.limit = std::chrono::seconds(20);
        const Outcome r = Run(args, setup);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.warning);
        EXPECT_EQ(Entries(Path("out")), c.written) << c.follow;
    }
}
#endif

// --in-place replaces each source with its converted copy, and leaves
// nothing beside it; one that fails in the middle keeps every byte it had,
// and the later sources are still converted. --backup keeps each original
// beside it, and takes it away again when the run fails.
TEST_F(Tree, InPlaceReplacesEachSourceOrLeavesItAsItWas) {
    std::string failing = "v 1 2 3\n";
    for (int i = 0; i < 20000; ++i) failing += "v 0.5 1.5 2.5 # a vertex line\n";
    failing += "v 1e39 0 0\nf 1 2 3\n";
    const struct {
        std::vector<std::string> extra;
        std::vector<std::string> left;  // the folder's entries afterwards
    } cases[] = {
        {{}, {"a.obj", "bad.obj", "c.obj"}},
        {{"--backup", ".orig"}, {"a.obj", "a.obj.orig", "bad.obj", "c.obj", "c.obj.orig"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(Path("m"));
        fs::create_directory(Path("m"));
        WriteFile(Path("m/a.obj"), "v 1 2 3\n");
        WriteFile(Path("m/bad.obj"), failing);
        WriteFile(Path("m/c.obj"), "v 4 5 6\n");
        std::vector<std::string> args = {"--in-place"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        for (const char* name : {"m/a.obj", "m/bad.obj", "m/c.obj"}) args.push_back(Path(name));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, Path("m/a.obj") + ": Conversion Complete\n" + Path("m/c.obj") + ": Conversion Complete\n");
        EXPECT_EQ(r.err, "zivore-cli: " + Path("m/bad.obj") + ":20002:3: Floating point overflow.\n");
        EXPECT_EQ(Body(ReadFile(Path("m/a.obj"))), "v 100 200 300\n");
        EXPECT_EQ(ReadFile(Path("m/bad.obj")), failing);
        EXPECT_EQ(Body(ReadFile(Path("m/c.obj"))), "v 400 500 600\n");
        EXPECT_EQ(Entries(Path("m")), c.left);
        if (!c.extra.empty()) {
            EXPECT_EQ(ReadFile(Path("m/a.obj.orig")), "v 1 2 3\n");
        }
    }
}

// --in-place with --recursive converts a tree where it is; the notices of a
// source that is missing or not .obj are the runs' own, and nothing else
// changes.
TEST_F(Tree, InPlaceWalksTreesAndKeepsTheRunsNotices) {
    fs::create_directories(Path("props/sub"));
    WriteFile(Path("props/sub/a.obj"), "v 1\n");
    WriteFile(Path("props/b.txt"), "v 1\n");
    WriteFile(Path("c.txt"), "v 1\n");
    const Outcome r = Run({"--in-place", "--recursive", Path("props"), Path("c.txt"), Path("missing.obj")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Path("props") + "/sub/a.obj: Conversion Complete\n" + Path("c.txt") +
                         ": Source File is not .obj Format\n" + Path("missing.obj") + ": Source File does not exist\n");
    EXPECT_EQ(Body(ReadFile(Path("props/sub/a.obj"))), "v 100\n");
    EXPECT_EQ(ReadFile(Path("props/b.txt")), "v 1\n");
    EXPECT_EQ(ReadFile(Path("c.txt")), "v 1\n");
    EXPECT_EQ(Entries(dir_),
              (std::vector<std::string>{"c.txt", "props", "props/b.txt", "props/sub", "props/sub/a.obj"}));
}

#ifndef _WIN32
// The replaced source keeps its permissions; a FIFO is refused and stays a
// FIFO; a source in a folder that takes no new files is refused and kept.
TEST_F(Tree, InPlaceKeepsModesAndRefusesPipes) {
    WriteFile(Path("private.obj"), "v 1\n");
    chmod(Path("private.obj").c_str(), 0640);
    Outcome r = Run({"--in-place", Path("private.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(Path("private.obj").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    ASSERT_EQ(mkfifo(Path("pipe.obj").c_str(), 0600), 0);
    r = Run({"--in-place", Path("pipe.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "zivore-cli: " + Path("pipe.obj") + ": --in-place replaces regular files only, not a device or pipe.\n");
    ASSERT_EQ(stat(Path("pipe.obj").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"pipe.obj", "private.obj"}));
}
#endif

// The batch options' combinations that make no sense are usage errors, and
// nothing is written.
TEST_F(Tree, BatchOptionsNeedTheirPartners) {
    WriteFile(Path("a.obj"), "v 1\n");
    fs::create_directory(Path("out"));
    const std::vector<std::vector<std::string>> cases = {
        {"--in-place", "--output-dir", Path("out"), Path("a.obj")},
        {"--backup", ".orig", Path("a.obj"), Path("b.obj")},
        {"--in-place", "--backup=", Path("a.obj")},
        {"--recursive", Path("a.obj"), Path("b.obj")},
        {"--follow-links", "--output-dir", Path("out"), Path("a.obj")},
        {"--in-place"},
    };
    for (const auto& args : cases) {
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"a.obj", "out"}));
    EXPECT_EQ(ReadFile(Path("a.obj")), "v 1\n");
}

}  // namespace
}  // namespace zivore::clitest
