#pragma once
// What the tests of the write-back look at: a file's dirty pages in the
// system's page cache (those not yet handed to the disk), by the cachestat
// call of Linux 6.5 on, and the threads of this process by their names.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace zivore {

// The dirty pages of the file `fd` in its bytes [from, to); none when the
// system cannot tell.
inline std::optional<std::uint64_t> DirtyPages(int fd, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    constexpr long kCachestat = 451;  // the same number on both
    struct Range {
        std::uint64_t offset;
        std::uint64_t length;
    } range{from, to - from};
    struct Status {
        std::uint64_t cached;
        std::uint64_t dirty;
        std::uint64_t writeback;
        std::uint64_t evicted;
        std::uint64_t recentlyEvicted;
    } status{};
    if (::syscall(kCachestat, fd, &range, &status, 0) != 0) return std::nullopt;
    return status.dirty;
#else
    static_cast<void>(fd);
    static_cast<void>(from);
    static_cast<void>(to);
    return std::nullopt;
#endif
}

// Whether the dirty pages of a file in `folder` show: a file written there
// has some until the system writes it back (none on a file system in memory,
// or where the system cannot tell). The file is removed again.
inline bool DirtyPagesShowIn(const std::string& folder) {
    const std::string name = folder + "/dirty-probe";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char bytes[65536];
    std::memset(bytes, 'p', sizeof bytes);
    const bool written = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    const std::optional<std::uint64_t> dirty = DirtyPages(fd, 0, sizeof bytes);
    ::close(fd);
    ::unlink(name.c_str());
    return written && dirty && *dirty > 0;
}

// The threads of this process named `name`, waiting up to 10 s for as many
// as `expected`: a thread just joined may still be listed for a moment.
inline std::size_t ThreadsNamed(const std::string& name, std::size_t expected) {
    std::size_t count = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(entry.path() / "comm");
            std::string threadName;
            if (std::getline(comm, threadName) && threadName == name) ++count;
        }
        if (count == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count;
}

}  // namespace zivore
