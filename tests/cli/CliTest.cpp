// Runs the zivore-cli binary on fixtures and checks what a user sees:
// standard output, standard error, the exit status and the files.

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <random>
#include <system_error>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

#ifdef _WIN32
// POSIX's mkdtemp: replaces the last six X by letters and creates the folder.
char* mkdtemp(char* pattern) {
    const std::size_t length = std::char_traits<char>::length(pattern);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100 && length >= 6; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        std::error_code error;
        if (fs::create_directory(pattern, error)) return pattern;
        if (error) break;
    }
    return nullptr;
}

std::wstring Wide(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The program's full name, fixed before any test changes the working folder.
const std::wstring kCli = fs::absolute(ZIVORE_CLI).wstring();

HANDLE Inheritable(const std::wstring& name, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs zivore-cli with the arguments, standard output and error to files.
    Outcome Run(const std::vector<std::string>& args) {
        const std::string outName = Path(".stdout");
        const std::string errName = Path(".stderr");
        Outcome outcome;
#ifdef _WIN32
        std::wstring line = Quoted(kCli);
        for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = Inheritable(fs::path(outName).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = Inheritable(fs::path(errName).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(kCli.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            outcome.status = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        CloseHandle(startup.hStdInput);
        CloseHandle(startup.hStdOutput);
        CloseHandle(startup.hStdError);
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all{ZIVORE_CLI};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, ZIVORE_CLI, &actions, nullptr, argv.data(), environ) == 0) {
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
        posix_spawn_file_actions_destroy(&actions);
#endif
        outcome.out = ReadFile(outName);
        outcome.err = ReadFile(errName);
        return outcome;
    }

    fs::path dir_;
};

const std::regex kHeader(
    "# Scaled by Polyvance Ruvor by Vek: [0-9]{1,2} [A-Z][a-z]+ [0-9]{4,} Scale factor = "
    "( |-)[0-9]\\.[0-9]{14}E[+-][0-9]{4}\r\n");

// The body after a header line of the right form.
std::string Body(const std::string& destination) {
    const auto end = destination.find("\r\n");
    if (end == std::string::npos) return "<no header>";
    const std::string header = destination.substr(0, end + 2);
    if (!std::regex_match(header, kHeader)) return "<bad header: " + header + ">";
    return destination.substr(end + 2);
}

TEST_F(Cli, ConvertsAndRenamesTheDestination) {
    WriteFile(Path("model.obj"), "v 1 2 3\nvn 0 1 0\nf 1 2 3\n");
    const Outcome r = Run({Path("model.obj"), Path("big")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Destination renamed to " + Path("big.obj") + "\nConversion Complete\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Body(ReadFile(Path("big.obj"))), "v 100 200 300\nvn 0 1 0\nf 1 2 3\n");
    EXPECT_FALSE(fs::exists(Path("big")));
}

TEST_F(Cli, ModesAndScale) {
    WriteFile(Path("m.obj"), "v 1 2 3\n");
    const struct {
        std::vector<std::string> options;
        const char* body;
        const char* factor;
    } cases[] = {
        {{}, "v 100 200 300\n", " 1.00000000000000E+0002"},
        {{"--reduce"}, "v 0.0100000000000051 0.0200000000000102 0.0300000000000296\n", " 1.00000000000051E-0002"},
        {{"-r", "--scale", "2.54"},
         "v 0.393700787401485 0.787401574802971 1.18110236220491\n",
         " 3.93700787401485E-0001"},
        {{"--enlarge", "--scale=-2"}, "v -2 -4 -6\n", "-2.00000000000000E+0000"},
        {{"-s", "0"}, "v 0 0 0\n", " 0.00000000000000E+0000"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(Path("m.obj"));
        args.push_back(Path("out.obj"));
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string written = ReadFile(Path("out.obj"));
        EXPECT_EQ(Body(written), c.body);
        EXPECT_NE(written.find(std::string("Scale factor = ") + c.factor + "\r\n"), std::string::npos) << written;
    }
}

TEST_F(Cli, NoticesGiveStatusOne) {
    WriteFile(Path("model.txt"), "v 1\n");
    const struct {
        std::string source;
        const char* notice;
    } cases[] = {
        {Path("missing.obj"), "Source File does not exist\n"},
        {Path("model.txt"), "Source File is not .obj Format\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run({c.source, Path("out.obj")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.notice);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(Path("out.obj")));
    }
}

TEST_F(Cli, ErrorsGiveStatusTwoWithTheErrorBoxText) {
    WriteFile(Path("model.obj"), "v 1 2 3\nv 4 5 red\n");
    WriteFile(Path("good.obj"), "v 1\n");
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--scale", "abc", Path("good.obj"), Path("o.obj")}, "'abc' is not a valid floating point value.\n"},
        {{"--scale", "", Path("good.obj"), Path("o.obj")}, "'' is not a valid floating point value.\n"},
        {{"--scale", "1e39", Path("good.obj"), Path("o.obj")}, "Floating point overflow.\n"},
        {{Path("good.obj"), Path("no/folder/o.obj")}, "Invalid filename.\n"},
        {{Path("good.obj"), Path("good.obj")}, "I/O error 32.\n"},
        {{Path("model.obj"), Path("o.obj")}, "'e' is not a valid floating point value.\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("Conversion Complete"), std::string::npos);
    }
    // A failed run leaves the destination as it was: here, absent.
    EXPECT_FALSE(fs::exists(Path("o.obj")));
    EXPECT_EQ(ReadFile(Path("good.obj")), "v 1\n");
}

TEST_F(Cli, OutputDirConvertsEachSourceAndKeepsGoing) {
    fs::create_directory(Path("in"));
    fs::create_directory(Path("out"));
    WriteFile(Path("in/a.obj"), "v 1\n");
    WriteFile(Path("in/b.obj"), "v 2 e\n");
    WriteFile(Path("in/c.OBJ"), "v 3\n");
    const Outcome r = Run({"-s", "10", "--output-dir", Path("out"), Path("in/a.obj"), Path("in/b.obj"),
                           Path("in/missing.obj"), Path("in/c.OBJ")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Conversion Complete\nSource File does not exist\nConversion Complete\n");
    EXPECT_EQ(r.err, "'e' is not a valid floating point value.\n");
    EXPECT_EQ(Body(ReadFile(Path("out/a.obj"))), "v 10\n");
    EXPECT_EQ(Body(ReadFile(Path("out/c.OBJ"))), "v 30\n");
}

TEST_F(Cli, Usage) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"only-one.obj"},
        {"a.obj", "b.obj", "c.obj"},
        {"--scale"},
        {"--frobnicate", "a.obj", "b.obj"},
        {"--enlarge", "--reduce", "a.obj", "b.obj"},
        {"--output-dir", Path(".")},
        {"--help=yes"},
    };
    for (const auto& args : bad) {
        const Outcome r = Run(args);
        EXPECT_EQ(r.status, 64);
        EXPECT_NE(r.err.find("Usage: zivore-cli"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--output-dir"), std::string::npos);
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("zivore-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

TEST_F(Cli, OperandsAfterDoubleDashAreNames) {
    WriteFile(Path("-odd.obj"), "v 1\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const Outcome r = Run({"--", "-odd.obj", "--out.obj"});
    fs::current_path(previous);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Body(ReadFile(Path("--out.obj"))), "v 100\n");
}

TEST_F(Cli, NoProgressOrBellWhenNotATerminal) {
    std::string big;
    while (big.size() < (9u << 20)) big += "f 1 2 3\n";
    WriteFile(Path("big.obj"), big);
    const Outcome r = Run({Path("big.obj"), Path("out.obj")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Conversion Complete\n");
}

}  // namespace
