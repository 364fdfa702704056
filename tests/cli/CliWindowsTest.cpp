// The Windows command line, whose shells pass wildcards on unexpanded and
// whose console takes text as UTF-16: zivore-cli.exe expands * and ? in its
// operands itself, and names beyond ASCII show whole in a console and as
// UTF-8 when the output is redirected. The console tests need this program
// to have a console: CTest runs it with a terminal as its standard input,
// for which Wine gives it one.

#include <string>
#include <utility>
#include <vector>

#include "CliRun.h"

namespace zivore::clitest {
namespace {

class WindowsCommandLine : public CliFolder {
protected:
    // A name of the test's folder, given in UTF-8, as the system takes it.
    fs::path At(const std::string& name) const { return dir_ / Wide(name); }
    // The same as an argument of zivore-cli, in UTF-8.
    std::string Arg(const std::string& name) const { return Narrow(At(name).wstring()); }

    // The names --info reports on, in order: the first part of each line
    // that names a source.
    static std::vector<std::string> ReportedNames(const std::string& out) {
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            const std::string line = out.substr(start, end - start);
            if (!line.empty() && line[0] != ' ') names.push_back(line.substr(0, line.find(": ")));
            start = end + 1;
        }
        return names;
    }
};

TEST_F(WindowsCommandLine, WildcardsInOperandsAreExpanded) {
    // In a folder of their own, away from the files of the runs' output.
    const std::string folder = Arg("models");
    for (const char* name : {"chair.obj", "Table.OBJ", "lamp.obj", "notes.txt", "readme", "sofa.obj.bak",
                             "caf\xC3\xA9.obj", "\xE6\xA8\xA1\xE5\x9E\x8B.obj",
                             "\xF0\x9F\x98\x80"
                             "1.obj",
                             "sub/x.obj"}) {
        const fs::path path = At(std::string("models/") + name);
        fs::create_directories(path.parent_path());
        WriteFile(path, "v 1 2 3\n");
    }
    const std::string cafe = "caf\xC3\xA9.obj";
    const std::string model = "\xE6\xA8\xA1\xE5\x9E\x8B.obj";
    const std::string smile =
        "\xF0\x9F\x98\x80"
        "1.obj";  // a character of two UTF-16 units
    const struct {
        std::vector<std::string> operands;  // each after the folder's path
        std::vector<std::string> names;     // what the reports name, the same way
    } cases[] = {
        // Without regard to case, sorted so, whatever the system lists first.
        {{"*.obj"}, {cafe, "chair.obj", "lamp.obj", "Table.OBJ", model, smile}},
        {{"*.OBJ"}, {cafe, "chair.obj", "lamp.obj", "Table.OBJ", model, smile}},
        {{"CH?IR.obj"}, {"chair.obj"}},
        // ? is one character, also one beyond ASCII.
        {{"caf?.obj"}, {cafe}},
        {{"??.obj"}, {model, smile}},
        {{"?1.obj"}, {smile}},
        {{"t*.o?j"}, {"Table.OBJ"}},
        // *.* is every name, with or without a dot, folders too.
        {{"*.*"},
         {cafe, "chair.obj", "lamp.obj", "notes.txt", "readme", "sofa.obj.bak", "sub", "Table.OBJ", model, smile}},
        {{"s*"}, {"sofa.obj.bak", "sub"}},
        // Within a folder, which stays as it was typed.
        {{"sub/*.obj"}, {"sub/x.obj"}},
        {{"sub\\?.obj"}, {"sub\\x.obj"}},
        // Each operand in its place; a name without wildcards as it is.
        {{"lamp.obj", "*.txt", "chair.obj"}, {"lamp.obj", "notes.txt", "chair.obj"}},
        // No match, or a wildcard in the folder: the operand stays.
        {{"?.obj"}, {"?.obj"}},
        {{"??1.obj"}, {"??1.obj"}},
        {{"nothing*.obj"}, {"nothing*.obj"}},
        {{"*/x.obj"}, {"*/x.obj"}},
        {{"missing/*.obj"}, {"missing/*.obj"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--info"};
        for (const std::string& operand : c.operands) args.push_back(folder + "\\" + operand);
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(folder + "\\" + name);
        const Outcome r = Run(args);
        EXPECT_EQ(ReportedNames(r.out), expected) << c.operands.front() << "\n" << r.out;
        const bool matchesNothing = c.names == c.operands && c.names.front().find_first_of("*?") != std::string::npos;
        if (matchesNothing) {
            EXPECT_EQ(r.out, expected.front() + ": Source File does not exist\n");
            EXPECT_EQ(r.status, 1);
        }
    }
}

// The command that failed under cmd: relative wildcards in the current folder.
TEST_F(WindowsCommandLine, OutputDirTakesTheMatchesOfAPattern) {
    fs::create_directory(At("og"));
    WriteFile(At("a.obj"), "v 1\n");
    WriteFile(At("B.OBJ"), "v 2\n");
    WriteFile(At("c.txt"), "v 3\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const Outcome r = Run({"--output-dir", "og", "*.obj"});
    fs::current_path(previous);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.obj: Conversion Complete\nB.OBJ: Conversion Complete\n");
    EXPECT_EQ(Body(ReadFile(At("og/a.obj"))), "v 100\n");
    EXPECT_EQ(Body(ReadFile(At("og/B.OBJ"))), "v 200\n");
    EXPECT_FALSE(fs::exists(At("og/c.txt")));
}

// Notices and errors that name accented and CJK sources, in a console and
// redirected to files.
TEST_F(WindowsCommandLine, NamesBeyondAsciiShowWhole) {
    fs::create_directory(At("out"));
    const std::string cafe = "caf\xC3\xA9.obj";
    const std::string model = "\xE6\xA8\xA1\xE5\x9E\x8B.obj";
    const std::string broken =
        "d\xC3\xA9"
        "faut \xCE\xA9.obj";
    WriteFile(At(cafe), "v 1\n");
    WriteFile(At(model), "v 2\n");
    WriteFile(At(broken), "v 1e39\n");
    // Names relative to the current folder, so that each line fits the
    // console's width and is read back as one.
    const std::vector<std::string> args = {"--output-dir", "out", cafe, model, broken};
    const std::string notices = cafe + ": Conversion Complete\n" + model + ": Conversion Complete\n";
    const std::string error = "zivore-cli: " + broken + ":1:3: Floating point overflow.\n";

    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    RunSetup console;
    console.console = true;
    const Outcome shown = Run(args, console);
    const Outcome redirected = Run(args);
    fs::current_path(previous);
    EXPECT_EQ(shown.status, 2);
    EXPECT_EQ(shown.out, notices + error);
    EXPECT_EQ(redirected.status, 2);
    EXPECT_EQ(redirected.out, notices);
    EXPECT_EQ(redirected.err, error);
    EXPECT_EQ(Body(ReadFile(At("out/" + model))), "v 200\n");
}

// The text of the help, whole lines of it at once, shows in the console as it
// is written to a file.
TEST_F(WindowsCommandLine, HelpShowsInTheConsoleAsRedirected) {
    RunSetup console;
    console.console = true;
    const Outcome shown = Run({"--help"}, console);
    const Outcome redirected = Run({"--help"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_FALSE(redirected.out.empty());
    EXPECT_EQ(shown.out, redirected.out);
}

}  // namespace
}  // namespace zivore::clitest
