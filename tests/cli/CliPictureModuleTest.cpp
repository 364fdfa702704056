// zivore-cli's picture module: where zivore-cli looks for it, and what it
// says without it or beside a wrong one, run from copies of zivore-cli in
// folders of their own.

#include <cstdio>
#include <string>
#include <vector>

#include "CliRun.h"
#include "picture/PictureModule.h"

namespace zivore::clitest {
namespace {

constexpr const char* kModel = "v 0 0 0\nv 1 2 3\nv -1 0.5 2\n";

class Module : public CliFolder {
protected:
    // A copy of zivore-cli in FOLDER/zivore-cli, and `module`, when given,
    // beside it under the module's name.
    std::string Program(const std::string& folder, const std::string& module = "") {
        fs::create_directories(Path(folder));
        const std::string program = Path(folder + "/zivore-cli");
        fs::copy_file(ZIVORE_CLI, program);
        fs::permissions(program, fs::perms::owner_all);
        if (!module.empty()) fs::copy_file(module, Beside(folder));
        return program;
    }
    std::string Beside(const std::string& folder) { return Path(folder + "/" ZIVORE_PICTURE_MODULE_FILE); }

    Outcome Picture(const std::string& program, RunSetup setup = {}) {
        WriteFile(Path("m.obj"), kModel);
        setup.program = program;
        return Run({"--info", "--picture", Path("m.png"), Path("m.obj")}, setup);
    }
};

TEST_F(Module, WithoutItOrBesideAWrongOneThePictureIsRefusedInOneLine) {
    WriteFile(Path("garbage.so"), "not a shared object at all\n");
    const std::string version = std::to_string(ZIVORE_PICTURE_MODULE_VERSION);
    // Each in a folder of its own, named by the kind.
    const struct {
        const char* folder;
        std::string module;
        std::string error;  // the start of standard error, after "zivore-cli: "
    } cases[] = {
        {"none", "", "--picture: the picture module is not installed: there is no " + Beside("none") + " nor "},
        {"garbage", Path("garbage.so"), "--picture: the picture module cannot be loaded: " + Beside("garbage")},
        {"no_entry", ZIVORE_FAKE_no_entry,
         "--picture: " + Beside("no_entry") + " is no picture module: it has no zivore_picture_module\n"},
        {"old_version", ZIVORE_FAKE_old_version,
         "--picture: the picture module " + Beside("old_version") + " is of version 0, this zivore-cli needs version " +
             version + ": they come from different builds\n"},
        {"new_version", ZIVORE_FAKE_new_version,
         "--picture: the picture module " + Beside("new_version") + " is of version 2, this zivore-cli needs version " +
             version + ": they come from different builds\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const Outcome r = Picture(Program(c.folder, c.module));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("zivore-cli: " + c.error, 0), 0u) << r.err;
        // One line, and nothing read: no report, no picture.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(Path("m.png")));
    }
}

TEST_F(Module, ADrawingThatFailsIsAnErrorOfTheSourceAndLeavesNoPicture) {
    const Outcome r = Picture(Program("fails", ZIVORE_FAKE_fails));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zivore-cli: " + Path("m.obj") + ": the picture could not be drawn: no room left for it.\n");
    EXPECT_FALSE(fs::exists(Path("m.png")));
    EXPECT_FALSE(fs::exists(Path("m.png.part")));
}

// Beside the program as it really is, through a link to it too; never in
// the working folder or a folder of LD_LIBRARY_PATH.
TEST_F(Module, ItIsFoundBesideTheProgramWhereverThatIsAndNowhereElse) {
    // The picture zivore-cli draws in the build tree.
    ASSERT_EQ(Picture(ZIVORE_CLI).status, 0);
    const std::string expected = ReadFile(Path("m.png"));
    ASSERT_EQ(expected.substr(1, 3), "PNG");

    const std::string copy = Program("copy", ZIVORE_PICTURE_MODULE);
    fs::create_directories(Path("links"));
    fs::create_symlink(copy, Path("links/zivore-cli"));
    for (const std::string& program : {copy, Path("links/zivore-cli")}) {
        SCOPED_TRACE(program);
        fs::remove(Path("m.png"));
        const Outcome r = Picture(program);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ReadFile(Path("m.png")) == expected);
    }

    const std::string lonely = Program("lonely");
    fs::create_directories(Path("work"));
    fs::copy_file(ZIVORE_PICTURE_MODULE, Beside("work"));
    fs::remove(Path("m.png"));
    RunSetup setup;
    setup.workingFolder = Path("work");
    setup.environment = {"LD_LIBRARY_PATH=" + Path("work")};
    const Outcome r = Picture(lonely, setup);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the picture module is not installed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("m.png")));
}

TEST_F(Module, WithoutItEverythingButThePictureWorks) {
    const std::string lonely = Program("lonely");
    WriteFile(Path("m.obj"), kModel);
    RunSetup setup;
    setup.program = lonely;
    const Outcome version = Run({"--version"}, setup);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zivore-cli ", 0), 0u);

    const Outcome converted = Run({"--scale", "2", Path("m.obj"), Path("out.obj")}, setup);
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(Body(ReadFile(Path("out.obj"))), "v 0 0 0\nv 2 4 6\nv -2 1 4\n");

    const Outcome plain = Run({"--info", Path("m.obj")});
    const Outcome info = Run({"--info", Path("m.obj")}, setup);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, plain.out);
}

}  // namespace
}  // namespace zivore::clitest
