#include "PlatformFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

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

}  // namespace

std::string DestinationKey(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
        return "file " + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
    }
    // Writing to a symbolic link to nothing creates the file it names.
    std::string path = name;
    std::string target;
    for (int links = 0; links < kMostLinks && ReadLink(path, target); ++links) {
        const std::size_t slash = path.find_last_of('/');
        if (target.front() == '/' || slash == std::string::npos) {
            path = target;
        } else {
            path.resize(slash + 1);
            path += target;
        }
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved == nullptr) return "name " + name;
    return "new " + std::string(resolved.get()) + '/' + (slash == std::string::npos ? path : path.substr(slash + 1));
}

bool IsFolder(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zivore::cli
