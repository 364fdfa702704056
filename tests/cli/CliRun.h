#pragma once
// Runs the zivore-cli binary the way a user or a script does and collects
// what it shows: standard output, standard error (or what a terminal in its
// place received), the exit status and the files in a fresh folder.

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <sys/types.h>
#include <windows.h>

#include <cwctype>
#else
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../PortableMkdtemp.h"
#include "../WindowsCommandLine.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace zivore::clitest {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    // What the pseudo-terminal on standard error received, with RunRunSetup::stderrTerminal.
    std::string terminal;
    bool timedOut = false;
    // The program's largest resident memory in KiB, where the system tells it (POSIX); -1 otherwise.
    long peakKiB = -1;
};

struct RunSetup {
    // Standard error is a pseudo-terminal (raw, so bytes arrive unchanged).
    bool stderrTerminal = false;
    // Standard output is a pseudo-terminal whose bytes go to Outcome::out.
    bool stdoutTerminal = false;
    // Standard output is a pipe whose reader has already gone.
    bool stdoutReaderGone = false;
    // Standard output is a pipe that the test reads into Outcome::out.
    bool stdoutPipe = false;
    // Standard output is this existing file, opened for appending (as `>>`
    // does); Outcome::out stays empty.
    std::string stdoutAppendTo;
    // Windows: standard output and error are a console screen buffer of
    // their own, in this program's console; Outcome::out is then what the
    // buffer shows, its rows without their trailing blanks, joined by "\n".
    bool console = false;
    // Standard input is this existing file; /dev/null (NUL) without it.
    std::string stdinFrom;
    // Extra or replaced environment entries, NAME=VALUE.
    std::vector<std::string> environment;
    // Runs on a thread of its own while the program runs (to feed a FIFO),
    // with the program's process id (to signal it).
    std::function<void(pid_t)> alongside;
    // A run that takes longer is killed and reported as timed out: a hang.
    std::chrono::seconds limit{60};
    // POSIX: another program than ZIVORE_CLI (a copy of it elsewhere), and
    // the folder it starts in instead of this process's.
    std::string program;
    std::string workingFolder;
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The header of a destination: the date and factor vary, the form does not.
inline const std::regex& HeaderPattern() {
    static const std::regex header(
        "# Scaled by Polyvance Ruvor by Vek: [0-9]{1,2} [^ ]+ [0-9]{4,} Scale factor = "
        "( |-)[0-9]\\.[0-9]{14}E[+-][0-9]{4}\r\n");
    return header;
}

// The body after a header line of the right form.
inline std::string Body(const std::string& destination) {
    const auto end = destination.find("\r\n");
    if (end == std::string::npos) return "<no header>";
    const std::string header = destination.substr(0, end + 2);
    if (!std::regex_match(header, HeaderPattern())) return "<bad header: " + header + ">";
    return destination.substr(end + 2);
}

// The factor text of a destination's header ("" without a header).
inline std::string HeaderFactor(const std::string& destination) {
    const auto end = destination.find("\r\n");
    const auto start = destination.find("Scale factor = ");
    if (end == std::string::npos || start == std::string::npos || start > end) return "";
    return destination.substr(start + 15, end - start - 15);
}

// True when a locale of that name can be used here. Windows takes the
// locale from the user's settings, not from LC_ALL: none can be chosen.
inline bool LocaleAvailable(const char* name) {
#ifdef _WIN32
    (void)name;
    return false;
#else
    locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    freelocale(locale);
    return true;
#endif
}

#ifdef _WIN32
// UTF-8 to UTF-16.
inline std::wstring Wide(const std::string& text) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    return wide;
}

// UTF-16 to UTF-8.
inline std::string Narrow(const std::wstring& wide) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
    return text;
}

// What a console screen buffer shows from its top down to its cursor's row:
// each row without its trailing blanks, joined by "\n".
inline std::string ScreenText(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen, &info) == 0) return "<no screen buffer>";
    std::string text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, row}, &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        if (row > 0) text += '\n';
        text += Narrow(cells);
    }
    return text;
}

// The program's full name, fixed before a test changes the working folder.
inline const std::wstring& CliProgram() {
    static const std::wstring program = fs::absolute(ZIVORE_CLI).wstring();
    return program;
}

// A handle the started program inherits.
inline HANDLE Inheritable(const std::wstring& name, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

class CliFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs zivore-cli with the arguments; standard input is /dev/null,
    // standard output and error go to files unless the setup says otherwise.
    Outcome Run(const std::vector<std::string>& args, const RunSetup& setup = {}) {
        const std::string outName = Path(".stdout");
        const std::string errName = Path(".stderr");
#ifdef _WIN32
        return RunOnWindows(args, setup, outName, errName);
#else
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, setup.stdinFrom.empty() ? "/dev/null" : setup.stdinFrom.c_str(),
                                         O_RDONLY, 0);

        int pipeEnds[2] = {-1, -1};
        int outMaster = -1;
        int outSlave = -1;
        if (setup.stdoutReaderGone) {
            EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
            close(pipeEnds[0]);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        } else if (setup.stdoutPipe) {
            EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
            fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        } else if (setup.stdoutTerminal) {
            outMaster = OpenRawTerminal(outSlave);
            posix_spawn_file_actions_adddup2(&actions, outSlave, 1);
        } else if (!setup.stdoutAppendTo.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, setup.stdoutAppendTo.c_str(), O_WRONLY | O_APPEND, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const int reader = setup.stdoutPipe ? pipeEnds[0] : outMaster;

        int master = -1;
        int slave = -1;
        if (setup.stderrTerminal) {
            master = OpenRawTerminal(slave);
            posix_spawn_file_actions_adddup2(&actions, slave, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }

        if (!setup.workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, setup.workingFolder.c_str());
        }
        const std::string program = setup.program.empty() ? std::string(ZIVORE_CLI) : setup.program;
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = Environment(setup.environment);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);

        Outcome outcome;
        pid_t pid = 0;
        // The signals a test sends or provokes act as they do for a user,
        // whatever this process does with them.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // The program shares this process's memory until it starts, and
        // its peak memory starts from this process's: down to what this
        // process holds now, where Linux can.
        std::ofstream("/proc/self/clear_refs") << "5";
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);
        if (slave >= 0) close(slave);
        if (outSlave >= 0) close(outSlave);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) {
            if (reader >= 0) close(reader);
            return outcome;
        }

        std::thread helper;
        if (setup.alongside) helper = std::thread(setup.alongside, pid);
        const auto deadline = std::chrono::steady_clock::now() + setup.limit;
        int wstatus = 0;
        bool ended = false;
        while (!ended) {
            if (master >= 0 || reader >= 0) {
                pollfd ready[2] = {{master, POLLIN, 0}, {reader, POLLIN, 0}};
                poll(ready, 2, 20);
                if (master >= 0) Drain(master, outcome.terminal);
                if (reader >= 0) Drain(reader, outcome.out);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            rusage usage{};
            ended = wait4(pid, &wstatus, WNOHANG, &usage) == pid;
            if (!ended && std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                wait4(pid, &wstatus, 0, &usage);
                outcome.timedOut = true;
                ended = true;
            }
            if (ended) outcome.peakKiB = usage.ru_maxrss;
        }
        if (master >= 0) {
            Drain(master, outcome.terminal);
            close(master);
        }
        if (reader >= 0) {
            Drain(reader, outcome.out);
            close(reader);
        }
        if (helper.joinable()) helper.join();
        outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        if (!setup.stdoutReaderGone && !setup.stdoutPipe && !setup.stdoutTerminal && setup.stdoutAppendTo.empty()) {
            outcome.out = ReadFile(outName);
        }
        if (!setup.stderrTerminal) outcome.err = ReadFile(errName);
        return outcome;
#endif
    }

    fs::path dir_;

private:
#ifdef _WIN32
    // Run with CreateProcessW: the arguments as a UTF-16 command line, a pipe
    // whose reading end is closed for a reader that has gone. Windows has no
    // pseudo-terminals.
    static Outcome RunOnWindows(const std::vector<std::string>& args,
                                const RunSetup& setup,
                                const std::string& outName,
                                const std::string& errName) {
        Outcome outcome;
        if (setup.stderrTerminal) {
            ADD_FAILURE() << "Windows has no pseudo-terminal for standard error";
            return outcome;
        }
        std::wstring line = Quoted(CliProgram());
        for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput =
            Inheritable(setup.stdinFrom.empty() ? L"NUL" : Wide(setup.stdinFrom), GENERIC_READ, OPEN_EXISTING);
        HANDLE screen = INVALID_HANDLE_VALUE;
        if (setup.console) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
            if (screen == INVALID_HANDLE_VALUE) {
                ADD_FAILURE() << "this program has no console (error " << GetLastError()
                              << "); under Wine it gets one when its standard input is a terminal";
                CloseHandle(startup.hStdInput);
                return outcome;
            }
            // Wide enough that no line of a test wraps.
            SetConsoleScreenBufferSize(screen, COORD{400, 100});
            startup.hStdOutput = screen;
            startup.hStdError = screen;
        } else if (setup.stdoutReaderGone) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            HANDLE reader = nullptr;
            EXPECT_NE(CreatePipe(&reader, &startup.hStdOutput, &inherit, 0), 0);
            CloseHandle(reader);
        } else {
            startup.hStdOutput = Inheritable(Wide(outName), GENERIC_WRITE, CREATE_ALWAYS);
        }
        if (!setup.console) startup.hStdError = Inheritable(Wide(errName), GENERIC_WRITE, CREATE_ALWAYS);
        std::wstring environment = EnvironmentBlock(setup.environment);
        PROCESS_INFORMATION process{};
        // Wine's process start fails now and then with an internal error
        // (1359) when the machine is busy; a second try starts it.
        BOOL started = FALSE;
        for (int attempt = 0; attempt < 3 && started == 0; ++attempt) {
            started = CreateProcessW(CliProgram().c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
            if (started == 0 && GetLastError() != ERROR_INTERNAL_ERROR) break;
        }
        CloseHandle(startup.hStdInput);
        if (!setup.console) {
            CloseHandle(startup.hStdOutput);
            CloseHandle(startup.hStdError);
        }
        EXPECT_NE(started, 0) << "CreateProcessW: " << GetLastError();
        if (started == 0) {
            if (setup.console) CloseHandle(screen);
            return outcome;
        }

        std::thread helper;
        if (setup.alongside) helper = std::thread(setup.alongside, static_cast<pid_t>(process.dwProcessId));
        const auto limit = static_cast<DWORD>(std::chrono::milliseconds(setup.limit).count());
        if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 128 + 9);
            WaitForSingleObject(process.hProcess, INFINITE);
            outcome.timedOut = true;
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        outcome.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (helper.joinable()) helper.join();
        if (setup.console) {
            outcome.out = ScreenText(screen);
            CloseHandle(screen);
            return outcome;
        }
        if (!setup.stdoutReaderGone) outcome.out = ReadFile(Wide(outName));
        outcome.err = ReadFile(Wide(errName));
        return outcome;
    }

    // This process's environment with the changes (NAME=VALUE; names are
    // compared without case, as Windows does), as CreateProcessW takes it.
    static std::wstring EnvironmentBlock(const std::vector<std::string>& changes) {
        auto nameOf = [](const std::wstring& entry) {
            // A leading '=' belongs to the name (the current folders of drives).
            std::wstring name = entry.substr(0, entry.find(L'=', 1));
            for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
            return name;
        };
        std::vector<std::wstring> entries;
        wchar_t* const strings = GetEnvironmentStringsW();
        for (const wchar_t* e = strings; *e != L'\0'; e += std::wcslen(e) + 1) entries.emplace_back(e);
        FreeEnvironmentStringsW(strings);
        for (const std::string& change : changes) {
            const std::wstring wide = Wide(change);
            std::erase_if(entries, [&](const std::wstring& entry) { return nameOf(entry) == nameOf(wide); });
            entries.push_back(wide);
        }
        std::wstring block;
        for (const std::wstring& entry : entries) {
            block += entry;
            block.push_back(L'\0');
        }
        block.push_back(L'\0');
        return block;
    }
#else
    // A pseudo-terminal in raw mode, so bytes arrive unchanged: its master,
    // non-blocking, and in `slave` the end the program gets.
    static int OpenRawTerminal(int& slave) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        termios mode{};
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        return master;
    }

    static void Drain(int fd, std::string& into) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }

    static std::vector<std::string> Environment(const std::vector<std::string>& changes) {
        std::vector<std::string> result;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : changes) replaced = replaced || change.substr(0, change.find('=')) == name;
            if (!replaced) result.push_back(entry);
        }
        result.insert(result.end(), changes.begin(), changes.end());
        return result;
    }
#endif
};

#ifndef _WIN32
// Writes content into the FIFO `path` once a reader has opened it, then
// closes it; gives up after the limit. A reader that goes early makes the
// writes fail (SIGPIPE is held back on this thread) instead of ending the test.
inline void FeedFifo(const std::string& path, const std::string& content, std::chrono::seconds limit) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}
#endif

}  // namespace zivore::clitest
