#include "PlatformFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/posix/TemporaryFiles.h"

namespace zivore::cli {
namespace {

// The most links followed from a name, as the system's own limit.
constexpr int kMostLinks = 40;

// The target of a symbolic link; false for a name that is none.
bool ReadLink(const std::string& name, std::string& target) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    std::string text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(name.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) return false;
    text.resize(static_cast<std::size_t>(length));
    target = text;
    return true;
}

// The private copies made, each with the descriptor of its folder, by which
// the interruption's list knows it.
struct Copies {
    std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> entries;
};

Copies& MadeCopies() {
    static Copies* const copies = new Copies();
    return *copies;
}

std::string CopyInto(const std::string& source, int to) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (from < 0) return std::strerror(errno);
    std::vector<char> block(std::size_t{1} << 20);
    std::string problem;
    for (;;) {
        const ssize_t count = ::read(from, block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            problem = std::strerror(errno);
            break;
        }
        if (count == 0) break;
        for (ssize_t done = 0; done < count;) {
            const ssize_t wrote = ::write(to, block.data() + done, static_cast<std::size_t>(count - done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) {
                problem = std::strerror(errno);
                break;
            }
            done += wrote;
        }
        if (!problem.empty()) break;
    }
    ::close(from);
    return problem;
}

}  // namespace

namespace {

// The resolved path of a folder, or "" when it cannot be resolved; with
// `known`, each folder is resolved once.
std::string Resolved(const std::string& folder, std::map<std::string, std::string>* known) {
    if (known != nullptr) {
        if (const auto found = known->find(folder); found != known->end()) return found->second;
    }
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved == nullptr) return "";
    std::string path = resolved.get();
    if (known != nullptr) known->emplace(folder, path);
    return path;
}

std::string FileKey(const struct stat& info) {
    return "file " + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
}

std::string KeyOf(const std::string& name, std::map<std::string, std::string>* known) {
    // A name that is no symbolic link is looked at once: lstat then tells
    // what stat would. One that lstat does not find is no link to follow,
    // and stat would not find it either.
    struct stat info {};
    const bool there = ::lstat(name.c_str(), &info) == 0;
    if (there && !S_ISLNK(info.st_mode)) return FileKey(info);
    if (there && ::stat(name.c_str(), &info) == 0) return FileKey(info);
    // Writing to a symbolic link to nothing creates the file it names.
    std::string path = name;
    std::string target;
    for (int links = 0; there && links < kMostLinks && ReadLink(path, target); ++links) {
        const std::size_t slash = path.find_last_of('/');
        if (target.front() == '/' || slash == std::string::npos) {
            path = target;
        } else {
            path.resize(slash + 1);
            path += target;
        }
    }
    // The nearest folder that exists, and the names below it that do not yet
    // (folders a batch makes as it goes).
    std::string rest;
    for (;;) {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!rest.empty()) {
            last += '/';
            last += rest;
        }
        rest = std::move(last);
        if (const std::string resolved = Resolved(folder, known); !resolved.empty()) {
            std::string key = "new ";
            key += resolved;
            key += '/';
            key += rest;
            return key;
        }
        if (slash == std::string::npos || slash == 0) return "name " + name;
        path.resize(slash);
        while (!path.empty() && path.back() == '/') path.pop_back();
        if (path.empty()) return "name " + name;
    }
}

}  // namespace

std::string DestinationKey(const std::string& name) { return KeyOf(name, nullptr); }

std::string DestinationKeys::Of(const std::string& name) { return KeyOf(name, &resolved_); }

EntryKind KindOfEntry(const std::string& name) {
    std::uintmax_t size = 0;
    return KindOfEntry(name, size);
}

EntryKind KindOfEntry(const std::string& name, std::uintmax_t& size) {
    size = 0;
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0) return EntryKind::Missing;
    if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
    if (S_ISREG(info.st_mode)) {
        size = static_cast<std::uintmax_t>(info.st_size);
        return EntryKind::File;
    }
    return EntryKind::Special;
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(name); }
std::string NameOf(const std::filesystem::path& path) { return path.string(); }

std::string MakePrivateCopy(const std::string& source, std::string& copy) {
    int folder = -1;
    std::string temporary;
    int fd = -1;
    if (const int code = CreateTemporaryBeside(source, 0600, folder, temporary, fd); code != 0) {
        return "no copy could be made beside it (code " + std::to_string(code) + ")";
    }
    const std::size_t slash = source.find_last_of('/');
    copy = slash == std::string::npos ? temporary : source.substr(0, slash + 1) + temporary;
    std::string problem = CopyInto(source, fd);
    // The lock the new file holds would refuse the run its source.
    if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    {
        const std::lock_guard<std::mutex> lock(MadeCopies().mutex);
        MadeCopies().entries[copy] = {folder, temporary};
    }
    if (!problem.empty()) {
        RemovePrivateCopy(copy);
        return problem;
    }
    return "";
}

void RemovePrivateCopy(const std::string& copy) {
    const std::lock_guard<std::mutex> lock(MadeCopies().mutex);
    const auto found = MadeCopies().entries.find(copy);
    if (found == MadeCopies().entries.end()) return;
    const auto [folder, temporary] = found->second;
    ::unlinkat(folder, temporary.c_str(), 0);
    ForgetTemporary(folder, temporary);
    ::close(folder);
    MadeCopies().entries.erase(found);
}

}  // namespace zivore::cli
