/*
 * Counts the bytes written to a file and, each time at least kStep have gathered, passes the new
 * range to a start function. Follow sets the file, Wrote counts, and Hand either calls the
 * function itself or raises wanted_ for the thread running MakeRequests. Only wanted_ and
 * stopping_ change while that thread runs, both under lock_.
 */
#include "platform/posix/WriteBack.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/Processors.h"

namespace zivore {

namespace {

std::atomic<bool> oneThread{false};

#if defined(SYNC_FILE_RANGE_WRITE)
constexpr bool kSystemStarts = true;
#else
constexpr bool kSystemStarts = false;
#endif

}  // namespace

void WriteBack::KeepToOneThread() { oneThread.store(true, std::memory_order_relaxed); }

void WriteBack::StartSystem(int fd, std::uint64_t from, std::uint64_t to) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // A length of 0 would mean the whole rest of the file; `to` lies past `from`.
    while (::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE) != 0 &&
           errno == EINTR) {
    }
#else
    static_cast<void>(fd);
    static_cast<void>(from);
    static_cast<void>(to);
#endif
}

void WriteBack::Follow(int fd, Maker maker, Start start) {
    // Joining the old thread first lets the fields below be reset without the lock.
    Stop();
    if (start == StartSystem && !kSystemStarts) return;  // nothing to ask, no thread to start
    fd_ = fd;
    maker_ = maker;
    start_ = start;
    written_ = 0;
    handed_ = 0;
    wanted_ = 0;
    stopping_ = false;
}

void WriteBack::Wrote(std::size_t size) {
    if (fd_ < 0) return;
    written_ += size;
    // With a 16 MiB step, writes of 10 MiB hand on nothing after the first and [0, 20 MiB) after
    // the second.
    if (written_ - handed_ >= kStep) Hand(written_);
}

void WriteBack::Hand(std::uint64_t to) {
    const std::uint64_t from = handed_;
    handed_ = to;
    if (maker_ == Maker::Chosen) {
        // The choice replaces Chosen, so it holds until the next Follow.
        maker_ = !oneThread.load(std::memory_order_relaxed) && AvailableProcessors() > 1 ? Maker::Apart : Maker::Writer;
    }
    if (maker_ == Maker::Apart && !thread_.joinable()) {
        // The thread takes no signal: their handlers run where they ran
        // before it was there.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        // A new thread inherits its creator's mask, so all signals are blocked before the start
        // and restored after it.
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread_ = std::thread([this] { MakeRequests(); });
#if defined(__linux__)
            pthread_setname_np(thread_.native_handle(), kThreadName);
#endif
        } catch (const std::system_error&) {
            maker_ = Maker::Writer;  // no thread to be had: the writer asks
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (maker_ == Maker::Writer) {
        start_(fd_, from, to);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        wanted_ = to;
    }
    wake_.notify_one();
}

void WriteBack::MakeRequests() {
    std::uint64_t asked = 0;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || wanted_ > asked; });
        if (stopping_) return;
        // Steps handed on during a request merge: with asked at 16 MiB and wanted_ at 48 MiB, one
        // request covers both.
        const std::uint64_t to = wanted_;
        // Unlocked, so that Hand never waits for a request.
        guard.unlock();
        start_(fd_, asked, to);
        asked = to;
        guard.lock();
    }
}

void WriteBack::Stop() {
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    fd_ = -1;
}

}  // namespace zivore
