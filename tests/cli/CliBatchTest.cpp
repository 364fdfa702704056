// Batches with --output-dir: the destination names checked before anything is
// converted, each line named after its source, and a reader of the notices
// that goes early.

#include <functional>
#include <string>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

using Batch = CliFolder;

TEST_F(Batch, ConvertsEachSourceAndNamesItsLines) {
    fs::create_directory(Path("in"));
    fs::create_directory(Path("out"));
    WriteFile(Path("in/a.obj"), "v 1\n");
    WriteFile(Path("in/b.obj"), "v 2 e\n");
    WriteFile(Path("in/c.OBJ"), "v 3\n");
    WriteFile(Path("in/d.txt"), "v 4\n");
    WriteFile(Path("in/huge.obj"), "v 1e38\n");
    const std::string a = Path("in/a.obj"), b = Path("in/b.obj"), missing = Path("in/missing.obj");
    const std::string c = Path("in/c.OBJ"), d = Path("in/d.txt"), huge = Path("in/huge.obj");
    const Outcome r = Run({"-s", "10", "--output-dir", Path("out"), a, b, missing, c, d, huge});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, a + ": Conversion Complete\n" + missing + ": Source File does not exist\n" + c +
                         ": Conversion Complete\n" + d + ": Source File is not .obj Format\n");
    EXPECT_EQ(r.err, "zivore-cli: " + b + ":1:5: 'e' is not a valid floating point value.\nzivore-cli: " + huge +
                         ":1:3: Floating point overflow.\n");
    EXPECT_EQ(Body(ReadFile(Path("out/a.obj"))), "v 10\n");
    EXPECT_EQ(Body(ReadFile(Path("out/c.OBJ"))), "v 30\n");
}

// One source, with or without --output-dir, keeps its notices without a name;
// its error lines name it, as every error line does.
TEST_F(Batch, OneSourceKeepsItsLinesUnnamed) {
    fs::create_directory(Path("out"));
    WriteFile(Path("a.obj"), "v 1\n");
    Outcome r = Run({"--output-dir", Path("out"), Path("a.obj")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Conversion Complete\n");
    r = Run({"--output-dir", Path("out"), Path("missing.obj")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Source File does not exist\n");
    WriteFile(Path("bad.obj"), "v 1e39\n");
    r = Run({"--output-dir", Path("out"), Path("bad.obj")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":1:3: Floating point overflow.\n");
    r = Run({Path("bad.obj"), Path("out/x.obj")});
    EXPECT_EQ(r.err, "zivore-cli: " + Path("bad.obj") + ":1:3: Floating point overflow.\n");
}

// Two sources that would be written to the same destination: refused before
// anything is converted, naming both.
TEST_F(Batch, SourcesOfOneDestinationAreRefused) {
    for (const char* folder : {"x", "y", "out"}) fs::create_directory(Path(folder));
    for (const char* name : {"x/a.obj", "y/a.obj", "x/b.obj", "x/a", "x/a.OBJ", "y/b"}) WriteFile(Path(name), "v 1\n");
    const struct {
        std::vector<std::string> sources;
        std::vector<std::string> clashes;  // pairs of sources and their destination
    } cases[] = {
        {{"x/a.obj", "x/b.obj", "y/a.obj"}, {"x/a.obj", "y/a.obj", "out/a.obj"}},
        // The same source twice.
        {{"x/b.obj", "x/b.obj"}, {"x/b.obj", "x/b.obj", "out/b.obj"}},
        // A name without .obj gets it appended, and so meets the name with it.
        {{"x/a", "y/a.obj"}, {"x/a", "y/a.obj", "out/a.obj"}},
        // Every clash is named.
        {{"x/a.obj", "y/a.obj", "x/b.obj", "y/b"}, {"x/a.obj", "y/a.obj", "out/a.obj", "x/b.obj", "y/b", "out/b.obj"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--output-dir", Path("out")};
        for (const std::string& source : c.sources) args.push_back(Path(source));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64) << c.sources.back();
        EXPECT_EQ(r.out, "");
        std::string expected;
        for (std::size_t i = 0; i < c.clashes.size(); i += 3) {
            expected += "zivore-cli: " + Path(c.clashes[i]) + " and " + Path(c.clashes[i + 1]) +
                        " would both be written to " + Path(c.clashes[i + 2]) + "\n";
        }
        expected += "zivore-cli: nothing was converted\n";
        EXPECT_EQ(r.err, expected);
        EXPECT_TRUE(fs::is_empty(Path("out"))) << c.sources.back();
    }
    // Names that differ only in the case of .obj are two files, except on
    // Windows, whose names are equal ignoring case.
    const Outcome r = Run({"--output-dir", Path("out"), Path("x/a.obj"), Path("x/a.OBJ")});
#ifdef _WIN32
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("x/a.obj") + " and " + Path("x/a.OBJ") +
                         " would both be written to one file, " + Path("out/a.obj") + " and " + Path("out/a.OBJ") +
                         "\nzivore-cli: nothing was converted\n");
    EXPECT_TRUE(fs::is_empty(Path("out")));
#else
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("out/a.obj")));
    EXPECT_TRUE(fs::exists(Path("out/a.OBJ")));
#endif
}

#ifndef _WIN32
// A name with a control character, a line end above all, is shown in the
// shell's $'...' form on every line that names it, so that each notice or
// error stays one line that starts with its source's name; other names are
// shown as they are, backslashes and quotes included.
TEST_F(Batch, NamesWithControlCharactersAreQuoted) {
    fs::create_directory(Path("in"));
    fs::create_directory(Path("out"));
    const struct {
        std::string name;  // in in/
        std::string content;
        std::string shown;  // after in/
        std::string line;   // after the name and ": "
        bool error;
    } cases[] = {
        {"a\nb.obj", "v 1\n", "$'" + Path("in/") + "a\\nb.obj'", "Conversion Complete", false},
        {"c\td\r.obj", "v e\n", "$'" + Path("in/") + "c\\td\\r.obj'", "'e' is not a valid floating point value.", true},
        {"it's\n\\\x01.obj", "v 1e39\n", "$'" + Path("in/") + "it\\'s\\n\\\\\\x01.obj'", "Floating point overflow.",
         true},
        {"plain 'q' \\.obj", "v 1\n", Path("in/") + "plain 'q' \\.obj", "Conversion Complete", false},
    };
    std::vector<std::string> args = {"--output-dir", Path("out")};
    std::string out;
    std::string err;
    for (const auto& c : cases) {
        WriteFile(Path("in/" + c.name), c.content);
        args.push_back(Path("in/" + c.name));
        if (c.error) {
            // Both errors are of the number at the line's third byte.
            err += "zivore-cli: " + c.shown + ":1:3: " + c.line + "\n";
        } else {
            out += c.shown + ": " + c.line + "\n";
        }
    }
    const Outcome r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(Body(ReadFile(Path("out/a\nb.obj"))), "v 100\n");

    // The report of --info and the lines of a clash alike.
    const Outcome info = Run({"--info", Path("in/a\nb.obj")});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find(": ")), cases[0].shown);
    fs::create_directory(Path("x"));
    WriteFile(Path("x/a\nb.obj"), "v 1\n");
    const Outcome clash = Run({"--output-dir", Path("out"), Path("in/a\nb.obj"), Path("x/a\nb.obj")});
    EXPECT_EQ(clash.status, 64);
    EXPECT_EQ(clash.err, "zivore-cli: " + cases[0].shown + " and $'" + Path("x/") +
                             "a\\nb.obj' would both be written to $'" + Path("out/") +
                             "a\\nb.obj'\nzivore-cli: nothing was converted\n");
}

// Two names in DIR for one file, by a symbolic link (also to a file not there
// yet, or through another link) or a hard link: refused like one name, before
// anything is converted, and the links stay as they were.
TEST_F(Batch, SourcesOfOneFileUnderTwoNamesAreRefused) {
    for (const char* folder : {"x", "y"}) fs::create_directory(Path(folder));
    WriteFile(Path("x/a.obj"), "v 1\n");
    WriteFile(Path("y/b.obj"), "v 2\n");
    const struct {
        const char* what;
        std::function<void()> links;
    } cases[] = {
        {"a link to a name not there yet", [&] { fs::create_symlink("b.obj", Path("out/a.obj")); }},
        {"a link to an existing file",
         [&] {
             WriteFile(Path("out/b.obj"), "old\n");
             fs::create_symlink("b.obj", Path("out/a.obj"));
         }},
        {"a link to a link to a name not there yet",
         [&] {
             fs::create_symlink("c.obj", Path("out/a.obj"));
             fs::create_symlink("b.obj", Path("out/c.obj"));
         }},
        {"a link through the folder's own path",
         [&] { fs::create_symlink(Path("out/../out/b.obj"), Path("out/a.obj")); }},
        {"a hard link",
         [&] {
             WriteFile(Path("out/b.obj"), "old\n");
             fs::create_hard_link(Path("out/b.obj"), Path("out/a.obj"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        c.links();
        const bool bExisted = fs::exists(Path("out/b.obj"));
        const Outcome r = Run({"--output-dir", Path("out"), Path("x/a.obj"), Path("y/b.obj")});
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zivore-cli: " + Path("x/a.obj") + " and " + Path("y/b.obj") +
                             " would both be written to one file, " + Path("out/a.obj") + " and " + Path("out/b.obj") +
                             "\nzivore-cli: nothing was converted\n");
        EXPECT_EQ(fs::exists(Path("out/b.obj")), bExisted);
        if (bExisted) {
            EXPECT_EQ(ReadFile(Path("out/b.obj")), "old\n");
        }
    }
    // A link to another file is no clash: both are converted, the link stays.
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    fs::create_symlink("elsewhere.obj", Path("out/a.obj"));
    const Outcome r = Run({"--output-dir", Path("out"), Path("x/a.obj"), Path("y/b.obj")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("out/a.obj")));
    EXPECT_EQ(Body(ReadFile(Path("out/elsewhere.obj"))), "v 100\n");
    EXPECT_EQ(Body(ReadFile(Path("out/b.obj"))), "v 200\n");
}

// The destinations of walked trees lie in several folders below DIR, each
// looked up once for the whole plan: a folder that is a link to DIR itself
// meets DIR's own names, a real one and one that the batch makes do not,
// in whichever order they come.
TEST_F(Batch, ClashesThroughALinkedFolderAmongOtherFoldersAreFound) {
    for (const char* folder : {"x", "src/same", "src/other", "src/new"}) fs::create_directories(Path(folder));
    for (const char* name : {"x/a.obj", "src/same/a.obj", "src/other/a.obj", "src/new/a.obj"}) {
        WriteFile(Path(name), "v 1\n");
    }
    const std::string a = Path("x/a.obj"), same = Path("src/same") + "/a.obj";
    const struct {
        std::vector<std::string> sources;
        std::string clash;  // "" for none
    } cases[] = {
        {{"x/a.obj", "src/other", "src/new"}, ""},
        {{"src/other", "src/new", "x/a.obj", "src/same"},
         a + " and " + same + " would both be written to one file, " + Path("out/a.obj") + " and " +
             Path("out/same/a.obj")},
        {{"src/same", "src/other", "src/new", "x/a.obj"},
         same + " and " + a + " would both be written to one file, " + Path("out/same/a.obj") + " and " +
             Path("out/a.obj")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sources[0] + ", " + std::to_string(c.sources.size()) + " sources");
        fs::remove_all(Path("out"));
        fs::create_directories(Path("out/other"));
        fs::create_directory_symlink(".", Path("out/same"));
        std::vector<std::string> args = {"--recursive", "--output-dir", Path("out")};
        for (const std::string& source : c.sources) args.push_back(Path(source));
        const Outcome r = Run(args);
        if (c.clash.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            for (const char* name : {"out/a.obj", "out/other/a.obj", "out/new/a.obj"}) {
                EXPECT_EQ(Body(ReadFile(Path(name))), "v 100\n") << name;
            }
        } else {
            EXPECT_EQ(r.status, 64);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "zivore-cli: " + c.clash + "\nzivore-cli: nothing was converted\n");
            EXPECT_FALSE(fs::exists(Path("out/a.obj")));
            EXPECT_FALSE(fs::exists(Path("out/new")));
        }
    }
}
#endif

// `zivore-cli -o out in/*.obj | grep -q ...`: the reader of the notices goes
// after its first line; every source is still converted, and the status is
// that of the conversions.
TEST_F(Batch, AReaderOfTheNoticesThatGoesEarlyStopsNothing) {
    fs::create_directory(Path("in"));
    fs::create_directory(Path("out"));
    std::vector<std::string> args = {"--output-dir", Path("out")};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "in/m" + std::to_string(i) + ".obj";
        WriteFile(Path(name), "v " + std::to_string(i) + "\n");
        args.push_back(Path(name));
    }
    RunSetup gone;
    gone.stdoutReaderGone = true;
    Outcome r = Run(args, gone);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Body(ReadFile(Path("out/m" + std::to_string(i) + ".obj"))), "v " + std::to_string(i * 100) + "\n");
    }

    // A failing source in the middle: its error still reaches standard
    // error, the sources after it are converted, and the status is 2.
    fs::remove_all(Path("out"));
    fs::create_directory(Path("out"));
    WriteFile(Path("in/m2.obj"), "v 1e39\n");
    r = Run(args, gone);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("in/m2.obj") + ":1:3: Floating point overflow.\n");
    EXPECT_EQ(Body(ReadFile(Path("out/m5.obj"))), "v 500\n");

    // A single conversion alike.
    r = Run({Path("in/m1.obj"), Path("single.obj")}, gone);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Body(ReadFile(Path("single.obj"))), "v 100\n");
}

}  // namespace
}  // namespace zivore::clitest
