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

extern "C" void RemoveRegisteredAndResignal(int signal) {
    const int savedErrno = errno;
    RemoveRegistered();
    // The signal then has the effect it would have had without us.
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
    errno = savedErrno;
}

extern "C" void RemoveRegisteredAtExit() { RemoveRegistered(); }

void WatchSignalsOnce() {
    static const bool watched = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
                continue;  // a signal the program was told to ignore stays ignored
            }
            previousActions[signal] = previous;
            struct sigaction action {};
            action.sa_handler = RemoveRegisteredAndResignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
        std::atexit(RemoveRegisteredAtExit);
        return true;
    }();
    (void)watched;
}

// Holds SIGINT, SIGTERM and SIGHUP back on this thread while it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&held, signal);
        }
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
