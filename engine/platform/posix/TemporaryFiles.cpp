#include "platform/posix/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "files/ErrorCodes.h"
#include "platform/posix/ErrnoCodes.h"

namespace zivore {

namespace {

using namespace codes;

// The register: fixed slots, each holding a name that the signal handler can
// read without a lock and without the heap. A slot's name is written while
// the slot is Filling and only then published; it is never changed while
// published. The handler marks a slot Removing while it reads the name, and
// ForgetTemporary waits for it to be done before it frees the slot for
// another name. Any thread may register and forget names.
enum SlotState : int { kFree, kFilling, kPublished, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    // The folder's descriptor and the name in it. PATH_MAX bytes hold every
    // name the system opens.
    int folder = AT_FDCWD;
    char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

Slot slots[kTemporarySlots];
struct sigaction previousActions[NSIG];

// The signals whose default action ends the process and that a handler may
// catch, less those that report a fault of the program itself (FaultSignals):
// another process, a terminal or a limit sends them. SIGRTMIN to SIGRTMAX
// come on top.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP, SIGABRT,
};
// Faults that the processor raises again when the handler returns.
constexpr int kFaultSignals[] = {SIGILL, SIGBUS, SIGFPE, SIGSEGV};

bool IsFault(int signal) {
    for (const int fault : kFaultSignals) {
        if (fault == signal) return true;
    }
    return false;
}

template <class Each>
void ForEachEndingSignal(Each&& each) {
    for (const int signal : kEndingSignals) each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

extern "C" void RemoveRegisteredAndResignal(int signal, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    RemoveRegistered();
    // The signal then has the effect it would have had without us: a fault
    // of the program happens again when the handler returns, with what the
    // program's other handlers need to know about it; every other signal is
    // sent again.
    ::sigaction(signal, &previousActions[signal], nullptr);
    if (!IsFault(signal) || info == nullptr || info->si_code <= 0) {
        ::raise(signal);
    }
    errno = savedErrno;
}

extern "C" void RemoveRegisteredAtExit() { RemoveRegistered(); }

void Watch(int signal) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
        return;  // a signal the program was told to ignore stays ignored
    }
    previousActions[signal] = previous;
    struct sigaction action {};
    action.sa_sigaction = RemoveRegisteredAndResignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void WatchSignalsOnce() {
    static const bool watched = [] {
        ForEachEndingSignal(Watch);
        for (const int signal : kFaultSignals) Watch(signal);
        std::atexit(RemoveRegisteredAtExit);
        return true;
    }();
    (void)watched;
}

// Holds every signal that ends the process back on this thread while it
// lives. Those of the thread's own (a fault, abort()) cannot be held: the
// system delivers them at once, with their default action if need be.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        ForEachEndingSignal([&held](int signal) { sigaddset(&held, signal); });
        for (const int signal : kFaultSignals) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace

bool RegisterTemporary(int folder, const std::string& temporary) {
    if (temporary.size() >= PATH_MAX) {
        return false;
    }
    WatchSignalsOnce();
    for (Slot& slot : slots) {
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
            slot.folder = folder;
            std::memcpy(slot.name, temporary.c_str(), temporary.size() + 1);
            slot.state.store(kPublished, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void ForgetTemporary(int folder, const std::string& temporary) {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) < kPublished || slot.folder != folder ||
            temporary != slot.name) {
            continue;
        }
        // A handler on another thread may be reading the name (Removing);
        // it gives the slot back as Published when done. A handler on this
        // thread always ends before this goes on.
        int expected = kPublished;
        while (!slot.state.compare_exchange_weak(expected, kFree, std::memory_order_acq_rel)) {
            expected = kPublished;
        }
        return;
    }
}

// Only async-signal-safe calls: lock-free atomics and unlinkat.
void RemoveRegistered() {
    for (Slot& slot : slots) {
        int expected = kPublished;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) {
            ::unlinkat(slot.folder, slot.name, 0);
            slot.state.store(kPublished, std::memory_order_release);
        }
    }
}

namespace {

constexpr char kMark[] = ".zivore-";
constexpr std::size_t kSuffixSize = 6;
constexpr char kEnding[] = ".tmp";

bool IsSuffixLetter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// The process of a temporary file's name ".NAME.zivore-PID-XXXXXX.tmp", or 0
// when the name is not of that form.
pid_t ProcessOfName(const char* name) {
    const std::string_view text(name);
    const std::size_t ending = sizeof kEnding - 1;
    if (text.size() < 1 + (sizeof kMark - 1) + 2 + kSuffixSize + ending || text[0] != '.' ||
        text.substr(text.size() - ending) != kEnding) {
        return 0;
    }
    const std::size_t mark = text.rfind(kMark);
    if (mark == std::string_view::npos) {
        return 0;
    }
    const std::size_t suffix = text.size() - ending - kSuffixSize;
    for (std::size_t at = suffix; at < suffix + kSuffixSize; ++at) {
        if (!IsSuffixLetter(text[at])) return 0;
    }
    const std::size_t digits = mark + sizeof kMark - 1;
    if (suffix < digits + 2 || text[suffix - 1] != '-' || suffix - 1 - digits > 10) {
        return 0;
    }
    std::uint64_t pid = 0;
    for (std::size_t at = digits; at < suffix - 1; ++at) {
        if (text[at] < '0' || text[at] > '9') return 0;
        pid = pid * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    return pid > 0 && pid <= static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(pid)
                                                                                           : 0;
}

// Removes the temporary files that runs ended by SIGKILL (or a power cut)
// left in the folder: files of this user, named by a process that no longer
// exists and not locked by any (a run holds a lock on its temporary file
// while it writes, which also covers a process of another machine sharing
// the folder). Each folder is searched once per process.
void RemoveAbandoned(int folder) {
    // A folder by its identity and its birth time where the system keeps
    // one, so that a new folder in the place of a removed one is searched.
    struct statx info {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0) {
        return;
    }
    if ((info.stx_mask & STATX_BTIME) == 0) {
        info.stx_btime = {};
    }
    using Identity = std::tuple<unsigned, unsigned, std::uint64_t, std::int64_t, std::uint32_t>;
    const Identity identity{info.stx_dev_major, info.stx_dev_minor, info.stx_ino, info.stx_btime.tv_sec,
                            info.stx_btime.tv_nsec};
    static std::mutex searchedLock;
    static std::set<Identity> searched;
    {
        const std::lock_guard<std::mutex> lock(searchedLock);
        if (!searched.insert(identity).second) {
            return;
        }
    }
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;  // a folder that may not be listed keeps what it holds
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t pid = ProcessOfName(entry->d_name);
        if (pid == 0 || pid == self || ::kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat file {};
        if (::fstatat(folder, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != ::geteuid() || file.st_nlink != 1) {
            continue;
        }
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == file.st_dev && opened.st_ino == file.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(folder, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(entries);
}

// A descriptor of the folder of `final`, to make, rename and remove its
// temporary file by a short name whatever the length of the folder's path.
int OpenFolderOf(const std::string& final, int& folder) {
    const std::size_t slash = final.find_last_of('/');
    const std::string name = slash == std::string::npos ? std::string(".") : final.substr(0, slash + 1);
    do {
        folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder < 0 && errno == EINTR);
    if (folder < 0 && errno == EACCES) {
        folder = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);  // passed through, not listed
    }
    return folder >= 0 ? 0 : OpenErrorCode(errno, final);
}

}  // namespace

int CreateTemporaryBeside(const std::string& final, mode_t mode, int& folder, std::string& temporary, int& fd) {
    fd = -1;
    if (const int code = OpenFolderOf(final, folder); code != 0) {
        return code;
    }
    RemoveAbandoned(folder);
    constexpr std::size_t kLongestNamePart = 200;
    const std::size_t slash = final.find_last_of('/');
    std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
    if (base.size() > kLongestNamePart) {
        std::size_t cut = kLongestNamePart;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    const pid_t pid = ::getpid();
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(pid) * 0x9E3779B97F4A7C15u ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = (seed + ++counter) * 0x2545F4914F6CDD1Du;
        char suffix[kSuffixSize + 1];
        for (std::size_t i = 0; i < kSuffixSize; ++i) {
            suffix[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[(seed >> (6 * i)) % 36];
        }
        suffix[kSuffixSize] = '\0';
        temporary = '.';
        temporary += base;
        temporary += kMark;
        temporary += std::to_string(pid);
        temporary += '-';
        temporary += suffix;
        temporary += kEnding;
        // The signals that remove temporary files wait while one is made,
        // locked and registered, so that none is left unregistered.
        const SignalsHeld held;
        int opened = -1;
        do {
            opened = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        } while (opened < 0 && errno == EINTR);
        if (opened >= 0) {
            // The lock tells the search for abandoned files that this one is
            // in use; a file system without locks only loses that.
            (void)::flock(opened, LOCK_EX | LOCK_NB);
            if (!RegisterTemporary(folder, temporary)) {
                ::close(opened);
                ::unlinkat(folder, temporary.c_str(), 0);
                ::close(folder);
                folder = -1;
                return kTooManyOpenFiles;
            }
            fd = opened;
            return 0;
        }
        if (errno != EEXIST) {
            const int code = OpenErrorCode(errno, final.substr(0, slash + 1) + temporary);
            ::close(folder);
            folder = -1;
            return code;
        }
    }
    ::close(folder);
    folder = -1;
    return kAccessDenied;
}

}  // namespace zivore
