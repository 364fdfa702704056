#include "platform/posix/TemporaryFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    // PATH_MAX bytes hold every name the system opens.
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

bool RegisterTemporary(const std::string& temporary) {
    if (temporary.size() >= PATH_MAX) {
        return false;
    }
    WatchSignalsOnce();
    for (Slot& slot : slots) {
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
            std::memcpy(slot.name, temporary.c_str(), temporary.size() + 1);
            slot.state.store(kPublished, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void ForgetTemporary(const std::string& temporary) {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) < kPublished || temporary != slot.name) {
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

// Only async-signal-safe calls: lock-free atomics and unlink.
void RemoveRegistered() {
    for (Slot& slot : slots) {
        int expected = kPublished;
        if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) {
            ::unlink(slot.name);
            slot.state.store(kPublished, std::memory_order_release);
        }
    }
}

int CreateTemporaryBeside(const std::string& final, mode_t mode, std::string& temporary, int& fd) {
    fd = -1;
    constexpr std::size_t kLongestNamePart = 200;
    const std::size_t slash = final.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : final.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
    if (base.size() > kLongestNamePart) {
        std::size_t cut = kLongestNamePart;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = (seed + ++counter) * 0x2545F4914F6CDD1Du;
        char suffix[7];
        for (int i = 0; i < 6; ++i) {
            suffix[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[(seed >> (6 * i)) % 36];
        }
        suffix[6] = '\0';
        temporary = folder;
        temporary += '.';
        temporary += base;
        temporary += ".zivore-";
        temporary += suffix;
        temporary += ".tmp";
        // The signals that remove temporary files wait while one is made and
        // registered, so that none is left unregistered.
        const SignalsHeld held;
        int opened = -1;
        do {
            opened = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        } while (opened < 0 && errno == EINTR);
        if (opened >= 0) {
            if (!RegisterTemporary(temporary)) {
                ::close(opened);
                ::unlink(temporary.c_str());
                return kTooManyOpenFiles;
            }
            fd = opened;
            return 0;
        }
        if (errno != EEXIST) {
            return OpenErrorCode(errno, temporary);
        }
    }
    return kAccessDenied;
}

}  // namespace zivore
