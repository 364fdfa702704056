// The POSIX file layer. The system has no share modes, so the layer keeps the
// identity (device, inode) of every file it holds open and refuses what the
// sharing rule refuses, which also catches the same file under another path,
// a hard link or a symbolic link; named pipes are held by their identity
// too, so that one end refuses the other. An advisory lock of the same kind (shared
// for reading, exclusive for writing) extends the rule to other processes
// that lock the same way.
//
// Regular files move through a BlockBuffer. A regular destination with one
// link (or a new one) is written to a temporary file beside it
// (TemporaryFiles.h), which its Close renames into place, after flushing it
// to the disk when it replaces an existing file; Discard and a failed Close
// remove it, so that a failed run leaves the destination as it was. The
// write-back of a temporary file that replaces an existing destination starts
// while it is written (WriteBack.h).

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "files/BlockBuffer.h"
#include "files/ErrorCodes.h"
#include "files/FileSystem.h"
#include "files/OpenFileTable.h"
#include "platform/posix/ErrnoCodes.h"
#include "platform/posix/TemporaryFiles.h"
#include "platform/posix/WriteBack.h"

namespace zivore {

namespace {

using namespace codes;

FileKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::Disk;
    }
    if (S_ISCHR(mode)) {
        return FileKind::CharacterDevice;
    }
    if (S_ISFIFO(mode)) {
        return FileKind::Pipe;
    }
    return FileKind::Unknown;
}

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close is interrupted, so it is
    // never retried.
    ::close(fd);
}

int ReadSome(int fd, std::uint8_t* data, std::size_t size, std::size_t& done) {
    for (;;) {
        const ssize_t count = ::read(fd, data, size);
        if (count >= 0) {
            done = static_cast<std::size_t>(count);
            return 0;
        }
        if (errno != EINTR) {
            done = 0;
            return ErrorCodeFromErrno(errno);
        }
    }
}

// Writes `firstSize` bytes from `first`, then `secondSize` from `second`,
// in as few calls as the system takes them.
int WriteAllOf(
    int fd, const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second, std::size_t secondSize) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(first), firstSize}, {const_cast<std::uint8_t*>(second), secondSize}};
    iovec* part = parts;
    int count = 2;
    for (;;) {
        while (count > 0 && part->iov_len == 0) {
            ++part;
            --count;
        }
        if (count == 0) {
            return 0;
        }
        const ssize_t written = ::writev(fd, part, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorCodeFromErrno(errno);
        }
        if (written == 0) {
            return kWriteFault;
        }
        auto left = static_cast<std::size_t>(written);
        while (left > 0) {
            const std::size_t taken = std::min(left, part->iov_len);
            part->iov_base = static_cast<std::uint8_t*>(part->iov_base) + taken;
            part->iov_len -= taken;
            left -= taken;
            if (part->iov_len == 0) {
                ++part;
                --count;
            }
        }
    }
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t size) { return WriteAllOf(fd, data, size, nullptr, 0); }

// A regular file's descriptor as the block buffer uses it; what it writes
// is told to `writeBack`, if given.
class Descriptor final : public BlockFile {
public:
    explicit Descriptor(int fd, WriteBack* writeBack = nullptr) : fd_(fd), writeBack_(writeBack) {}
    int ReadSome(std::uint8_t* data, std::size_t size, std::size_t& done) override {
        return zivore::ReadSome(fd_, data, size, done);
    }
    int WriteAll(const std::uint8_t* first,
                 std::size_t firstSize,
                 const std::uint8_t* second,
                 std::size_t secondSize) override {
        const int code = WriteAllOf(fd_, first, firstSize, second, secondSize);
        if (code == 0 && writeBack_ != nullptr) writeBack_->Wrote(firstSize + secondSize);
        return code;
    }

private:
    int fd_;
    WriteBack* writeBack_;
};

// A write to a pipe whose reader has gone raises SIGPIPE, which ends the
// process by default. The signal is held back for the call and a SIGPIPE it
// raised is taken off again, so the write just fails with 109.
int WriteToPipe(int fd, const std::uint8_t* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);

    const int code = WriteAll(fd, data, size);

    if (code == kBrokenPipe && !alreadyPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return code;
}

// A link in a process's table of descriptors (/proc/PID/fd/N, which
// /proc/self/fd/N, /dev/fd/N and /dev/stdout lead to) names an open
// descriptor, not a path: what it reads as ("pipe:[123]", or the path a
// file had when it was opened) is no place to write to.
struct DescriptorLink {
    std::string name;  // the link itself
    bool own = false;  // in this process's table, so `descriptor` is ours
    int descriptor = -1;
};

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the link `name` lies in a descriptor table of /proc; fills `link`.
bool IsDescriptorLink(const std::string& name, DescriptorLink& link) {
    const std::size_t slash = name.find_last_of('/');
    const std::string number = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!AllDigits(number) || number.size() > 9) {
        return false;
    }
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char resolved[PATH_MAX];
    struct statfs system {};
    if (::realpath(folder.c_str(), resolved) == nullptr || ::statfs(resolved, &system) != 0 ||
        system.f_type != PROC_SUPER_MAGIC) {
        return false;
    }
    // /proc/PID/fd, or /proc/PID/task/TID/fd for one of its threads.
    const std::string path = resolved;
    const std::size_t pidEnd = path.find('/', 6);
    if (path.compare(0, 6, "/proc/") != 0 || pidEnd == std::string::npos || !AllDigits(path.substr(6, pidEnd - 6))) {
        return false;
    }
    const std::string rest = path.substr(pidEnd);
    const bool table =
        rest == "/fd" || (rest.compare(0, 6, "/task/") == 0 && rest.size() > 9 &&
                          rest.compare(rest.size() - 3, 3, "/fd") == 0 && AllDigits(rest.substr(6, rest.size() - 9)));
    if (!table) {
        return false;
    }
    link.name = name;
    link.own = std::strtol(path.c_str() + 6, nullptr, 10) == static_cast<long>(::getpid());
    link.descriptor = static_cast<int>(std::strtol(number.c_str(), nullptr, 10));
    return true;
}

// What the walk of FinalName found at its end, when it ended at the entry
// the links lead to: its status, or that there is none. Not known when the
// walk ended otherwise.
struct FinalEntry {
    bool known = false;
    bool exists = false;
    struct stat info {};
    // Nothing has the name (ENOENT), as a new destination's.
    bool missing = false;
};

// Follows symbolic links from `name` to the entry they end at, which need not
// exist (a dangling link ends at the name it points to). The result is the
// name to write a destination to so that the links stay links. A
// descriptor link on the way ends the walk before it is read through:
// `found` is set, `final` is then that link, and `descriptor` tells of it.
int FinalName(
    const std::string& name, std::string& final, DescriptorLink& descriptor, bool& found, FinalEntry* entry = nullptr) {
    final = name;
    found = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        const bool exists = ::lstat(final.c_str(), &info) == 0;
        if (!exists || !S_ISLNK(info.st_mode)) {
            if (entry != nullptr) *entry = FinalEntry{true, exists, info, !exists && errno == ENOENT};
            return 0;
        }
        if (IsDescriptorLink(final, descriptor)) {
            found = true;
            return 0;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(final.c_str(), target.data(), target.size());
        if (length < 0) {
            return ErrorCodeFromErrno(errno);
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.empty() || target[0] != '/') {
            const std::size_t slash = final.find_last_of('/');
            if (slash != std::string::npos) target.insert(0, final, 0, slash + 1);
        }
        final = target;
    }
    return ErrorCodeFromErrno(ELOOP);
}

// The attributes that hold a file's access control list and a folder's
// default one, which the folder's new files get.
constexpr const char* kAccessList = "system.posix_acl_access";
constexpr const char* kDefaultList = "system.posix_acl_default";

// A list as those attributes hold it: a 4-byte version, then entries of a
// 2-byte tag, 2 bytes of permissions and a 4-byte id, all little-endian.
constexpr std::size_t kListHeader = 4;
constexpr std::size_t kListEntry = 8;
constexpr unsigned kOwnerEntry = 0x01;
constexpr unsigned kOwningGroupEntry = 0x04;
constexpr unsigned kMaskEntry = 0x10;
constexpr unsigned kOthersEntry = 0x20;

unsigned ListField(const std::string& list, std::size_t at) {
    return static_cast<unsigned char>(list[at]) |
           (static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8);
}

// The access control list, as kAccessList holds it, that a file made with
// the mode 0666 in the folder of `final` gets from the folder's default
// list: that list, with the entries of the owner, of the group class (the
// mask, or the owning group in a list without a mask) and of others cut
// down to the mode's bits, which then are the file's permission bits; the
// umask plays no part. Empty when the folder has no default list, or the
// list cannot be read (the umask then gives the bits).
std::string InheritedAccessList(const std::string& final) {
    const std::size_t slash = final.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : final.substr(0, slash);
    std::string list;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::getxattr(folder.c_str(), kDefaultList, nullptr, 0);
        if (size <= 0) return {};
        list.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(folder.c_str(), kDefaultList, list.data(), list.size());
        if (read >= 0) {
            list.resize(static_cast<std::size_t>(read));
            break;
        }
        list.clear();
        if (errno != ERANGE) return {};  // else the list grew in between: again
    }
    if (list.size() < kListHeader || (list.size() - kListHeader) % kListEntry != 0) return {};
    bool masked = false;
    for (std::size_t at = kListHeader; at < list.size(); at += kListEntry)
        masked = masked || ListField(list, at) == kMaskEntry;
    constexpr unsigned kModeBits = 06;  // of 0666, for each class
    for (std::size_t at = kListHeader; at < list.size(); at += kListEntry) {
        const unsigned tag = ListField(list, at);
        if (tag == kOwnerEntry || tag == kOthersEntry || tag == kMaskEntry || (tag == kOwningGroupEntry && !masked)) {
            const unsigned permissions = ListField(list, at + 2) & (kModeBits | ~07u);
            list[at + 2] = static_cast<char>(permissions & 0xFF);
            list[at + 3] = static_cast<char>(permissions >> 8);
        }
    }
    return list;
}

// The process's umask, read from /proc without changing it; where /proc does
// not tell, set and put back (no other thread of the program creates files).
// The status file is opened once (again in a forked child) and read anew at
// its start each time: /proc makes its text at each read. Called under the
// layer's lock of opens.
std::atomic<bool> keepFirstUmask{false};

mode_t ReadUmask() {
    static int status = -1;
    static pid_t statusOf = 0;
    const pid_t self = ::getpid();
    if (status < 0 || statusOf != self) {
        if (status >= 0) ::close(status);
        status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        statusOf = self;
    }
    char text[512];
    const ssize_t count = status < 0 ? -1 : ::pread(status, text, sizeof text - 1, 0);
    if (count > 0) {
        text[count] = '\0';
        unsigned value = 0;
        if (const char* line = std::strstr(text, "\nUmask:");
            line != nullptr && std::sscanf(line + 7, "%o", &value) == 1) {
            return static_cast<mode_t>(value & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The umask as it is now, or as it was first read where the program keeps
// its first one (KeepFirstUmask). Called under the layer's lock of opens.
mode_t CurrentUmask() {
    static std::optional<mode_t> first;
    if (!keepFirstUmask.load(std::memory_order_relaxed)) return ReadUmask();
    if (!first) first = ReadUmask();
    return *first;
}

int StatOpened(int fd, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        return ErrorCodeFromErrno(errno);
    }
    // Linux opens a folder for reading; a folder is never a file here.
    if (S_ISDIR(info.st_mode)) {
        return kAccessDenied;
    }
    return 0;
}

int Truncate(int fd) {
    int result = 0;
    do {
        result = ::ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : ErrorCodeFromErrno(errno);
}

// Flushes a file's data to the disk.
int SyncData(int fd) {
    int result = 0;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : ErrorCodeFromErrno(errno);
}

struct OpenFile {
    explicit OpenFile(BlockStore& blocks) : block(&blocks) {}
    FileHandle Handle() const { return fd; }

    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool writing = false;
    bool regular = false;
    FileKind kind = FileKind::Unknown;
    // A regular source: its size and modification time at the open.
    off_t size = 0;
    timespec modified{};
    // A source read through a descriptor of this process (standard input):
    // read from where the descriptor stands, never at offsets, and of no size.
    bool streamed = false;
    // Beneath a regular file; its block comes from the layer's store.
    BlockBuffer block;
    // A destination written beside its place: the temporary file that fd
    // writes, the name it is renamed to, and the destination itself if it
    // exists, held open (and locked) while the run writes.
    std::string temporary;
    int folderFd = -1;
    std::string final;
    int heldFd = -1;
    // The permission bits a temporary file standing in for an existing
    // destination takes when it is complete; until then it is private.
    mode_t keptMode = 0;
    bool keepsMode = false;
    // Or the access control list (with the bits that follow from it) that a
    // new destination takes then, in a folder with a default list.
    std::string inheritedList;
    // The identity of the held destination, which the sharing rule also covers.
    dev_t heldDevice = 0;
    ino_t heldInode = 0;
    // Of a temporary file that the close flushes to the disk (one that
    // replaces the held destination).
    WriteBack writeBack;
};

// Another program that wrote the source while it was read makes the run's
// result unreliable: the source's close then fails with 32.
int CheckUnchanged(const OpenFile& file) {
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return ErrorCodeFromErrno(errno);
    }
    if (info.st_size != file.size || info.st_mtim.tv_sec != file.modified.tv_sec ||
        info.st_mtim.tv_nsec != file.modified.tv_nsec) {
        return kSharingViolation;
    }
    return 0;
}

// Gives the temporary file `fd` the owner and group of `existing` (which
// differ from its own when another user runs the program, or when the folder
// hands new files its own group); false when it does not have them then (the
// change is refused, or the file system gives another group).
bool TakeOwner(int fd, const struct stat& existing) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (info.st_uid == existing.st_uid && info.st_gid == existing.st_gid) {
        return true;
    }
    return ::fchown(fd, existing.st_uid, existing.st_gid) == 0 && ::fstat(fd, &info) == 0 &&
           info.st_uid == existing.st_uid && info.st_gid == existing.st_gid;
}

// The names of the extended attributes of `fd`, each ended by a NUL byte;
// false when they cannot be listed. A file system without extended
// attributes has none.
bool AttributeNames(int fd, std::vector<char>& names) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            names.clear();
            return errno == ENOTSUP;
        }
        names.resize(static_cast<std::size_t>(size));
        const ssize_t listed = ::flistxattr(fd, names.data(), names.size());
        if (listed >= 0) {
            names.resize(static_cast<std::size_t>(listed));
            return true;
        }
        if (errno != ERANGE) {
            return false;  // else the list grew in between: again
        }
    }
    return false;
}

bool Lists(const std::vector<char>& names, const char* name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        if (std::strcmp(names.data() + at, name) == 0) {
            return true;
        }
    }
    return false;
}

// Gives the temporary file `to` exactly the extended attributes of the
// destination `from`: its access control list (the attribute
// system.posix_acl_access) and every other one this process may see, and
// none that the folder handed the new file on its own. False when one of
// them cannot be read, written or removed. Writing the access list sets the
// permission bits, so the file is made private again afterwards; the mode
// it takes when complete gives the list back its mask.
bool CopyAttributes(int from, int to) {
    std::vector<char> names;
    std::vector<char> own;
    if (!AttributeNames(from, names) || !AttributeNames(to, own)) {
        return false;
    }
    for (std::size_t at = 0; at < own.size(); at += std::strlen(own.data() + at) + 1) {
        if (!Lists(names, own.data() + at) && ::fremovexattr(to, own.data() + at) != 0) {
            return false;
        }
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t size = -1;
        for (int attempt = 0; attempt < 8 && size < 0; ++attempt) {
            size = ::fgetxattr(from, name, nullptr, 0);
            if (size < 0) {
                return false;
            }
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(from, name, value.data(), value.size());
            if (size < 0 && errno != ERANGE) {
                return false;
            }
        }
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            return false;
        }
    }
    return names.empty() || ::fchmod(to, 0600) == 0;
}

// Closes and removes a temporary file that will not be used.
void DropTemporary(int fd, int folder, const std::string& temporary) {
    CloseDescriptor(fd);
    ::unlinkat(folder, temporary.c_str(), 0);
    ForgetTemporary(folder, temporary);
    CloseDescriptor(folder);
}

// Writes out what waits, closes the file and, for a destination written
// beside its place, puts the temporary file there: flushed to the disk first
// when it replaces an existing file. Every failure removes the temporary file
// and leaves the destination as it was; so does an earlier failed write,
// which left the new contents incomplete.
int CloseFile(OpenFile& file) {
    int code = 0;
    if (file.writing) {
        // The flush below writes the rest.
        file.writeBack.Stop();
        Descriptor descriptor(file.fd);
        code = file.block.Flush(descriptor);
        if (code == 0 && !file.temporary.empty()) {
            code = file.block.FailedWrite();
        }
        if (code == 0 && file.keepsMode && ::fchmod(file.fd, file.keptMode) != 0) {
            code = ErrorCodeFromErrno(errno);
        }
        if (code == 0 && !file.inheritedList.empty() &&
            ::fsetxattr(file.fd, kAccessList, file.inheritedList.data(), file.inheritedList.size(), 0) != 0) {
            code = ErrorCodeFromErrno(errno);
        }
        if (code == 0 && file.heldFd >= 0) {
            code = SyncData(file.fd);
        }
    } else if (file.regular) {
        code = CheckUnchanged(file);
    }
    if (::close(file.fd) != 0 && errno != EINTR && code == 0) {
        code = ErrorCodeFromErrno(errno);
    }
    if (!file.temporary.empty()) {
        // By its name in the folder's descriptor, as the temporary file was
        // made: a folder renamed meanwhile takes the new file with it.
        const std::size_t slash = file.final.find_last_of('/');
        const std::string leaf = slash == std::string::npos ? file.final : file.final.substr(slash + 1);
        if (code == 0 && ::renameat(file.folderFd, file.temporary.c_str(), file.folderFd, leaf.c_str()) != 0) {
            code = ErrorCodeFromErrno(errno);
        }
        if (code != 0) {
            ::unlinkat(file.folderFd, file.temporary.c_str(), 0);
        }
        ForgetTemporary(file.folderFd, file.temporary);
        CloseDescriptor(file.folderFd);
    }
    if (file.heldFd >= 0) {
        CloseDescriptor(file.heldFd);
    }
    return code;
}

class PosixFileSystem final : public FileSystem {
public:
    int OpenForReading(const std::string& name, FileHandle& handle) override { return Open(name, false, handle); }
    int OpenForWriting(const std::string& name, FileHandle& handle) override { return Open(name, true, handle); }

    FileKind KindOf(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file == nullptr ? FileKind::Unknown : file->kind;
    }

    std::uint64_t SizeOf(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file == nullptr || file->writing || !file->regular || file->streamed
                   ? 0
                   : static_cast<std::uint64_t>(file->size);
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (!file->regular) {
            return ReadSome(file->fd, data, size, done);
        }
        Descriptor descriptor(file->fd);
        return file->block.Read(descriptor, data, size, done);
    }

    bool Changed(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && file->regular && !file->writing && CheckUnchanged(*file) == kSharingViolation;
    }

    bool CanReadAt(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && file->regular && !file->writing && !file->streamed;
    }

    bool CanReadAgain(FileHandle handle) override { return CanReadAt(handle); }

    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        const OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (!file->regular || file->writing || file->streamed) {
            return kReadAtUnsupported;
        }
        for (;;) {
            const ssize_t count = ::pread(file->fd, data, size, static_cast<off_t>(offset));
            if (count >= 0) {
                done = static_cast<std::size_t>(count);
                return 0;
            }
            if (errno != EINTR) {
                return ErrorCodeFromErrno(errno);
            }
        }
    }

    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
        OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (file->kind == FileKind::Pipe) {
            return WriteToPipe(file->fd, data, size);
        }
        if (!file->regular) {
            return WriteAll(file->fd, data, size);
        }
        Descriptor descriptor(file->fd, &file->writeBack);
        return file->block.Write(descriptor, data, size);
    }

    int Close(FileHandle handle) override {
        const std::unique_ptr<OpenFile> file = Take(handle);
        return file == nullptr ? kInvalidHandle : CloseFile(*file);
    }

    void Discard(FileHandle handle) override {
        const std::unique_ptr<OpenFile> file = Take(handle);
        if (file == nullptr) {
            return;
        }
        if (file->temporary.empty()) {
            // Written in place: what was written stays, as after any close.
            CloseFile(*file);
            return;
        }
        file->writeBack.Stop();
        DropTemporary(file->fd, file->folderFd, file->temporary);
        if (file->heldFd >= 0) {
            CloseDescriptor(file->heldFd);
        }
    }

    bool IsExistingFile(const std::string& name) override {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return false;
        }
        struct stat info {};
        return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    }

private:
    // Opens are made one at a time (opening_), so that the sharing check and
    // the entry it admits are one step for every other open.
    OpenFile* Find(FileHandle handle) { return open_.Find(handle); }
    std::unique_ptr<OpenFile> Take(FileHandle handle) { return open_.Take(handle); }

    void Keep(std::unique_ptr<OpenFile> file, FileHandle& handle) {
        handle = file->fd;
        open_.Add(std::move(file));
    }

    bool IsHeldAgainst(const struct stat& info, bool forWriting) {
        return open_.Any([&](const OpenFile& file) {
            const bool same = ((file.regular || file.kind == FileKind::Pipe) && file.device == info.st_dev &&
                               file.inode == info.st_ino) ||
                              (file.heldFd >= 0 && file.heldDevice == info.st_dev && file.heldInode == info.st_ino);
            return same && (forWriting || file.writing);
        });
    }

    // Checks a regular file just opened against the sharing rule.
    int CheckSharing(int fd, const struct stat& info, bool forWriting) {
        if (IsHeldAgainst(info, forWriting)) {
            return kSharingViolation;
        }
        // Other processes that lock alike; a file system without locks
        // only loses this extra protection.
        if (::flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            return kSharingViolation;
        }
        return 0;
    }

    // A named pipe that this layer holds open at one end may not be opened
    // at the other: the run would read what it writes. It is checked before
    // the open, which may wait for the other end, or succeed because the
    // layer holds it.
    int CheckPipe(const std::string& name, bool forWriting) {
        struct stat info {};
        if (::stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) && IsHeldAgainst(info, forWriting)) {
            return kSharingViolation;
        }
        return 0;
    }

    // The same for the entry that the walk of FinalName just found, without
    // looking at it again.
    int CheckPipe(const std::string& name, bool forWriting, const FinalEntry& entry) {
        if (!entry.known) return CheckPipe(name, forWriting);
        return entry.exists && S_ISFIFO(entry.info.st_mode) && IsHeldAgainst(entry.info, forWriting) ? kSharingViolation
                                                                                                     : 0;
    }

    int Open(const std::string& name, bool forWriting, FileHandle& handle) {
        handle = kNoFile;
        if (name.empty()) {
            return kPathNotFound;
        }
        if (name.find('\0') != std::string::npos) {
            return kInvalidName;
        }
        const std::lock_guard<std::mutex> lock(opening_);
        return forWriting ? OpenDestination(name, handle) : OpenSource(name, handle);
    }

    int OpenSource(const std::string& name, FileHandle& handle) {
        DescriptorLink link;
        bool throughDescriptor = false;
        std::string final;
        FinalEntry entry;
        if (FinalName(name, final, link, throughDescriptor, &entry) == 0 && throughDescriptor && link.own) {
            return OpenOwnDescriptor(link, handle);
        }
        if (const int code = CheckPipe(name, false, entry); code != 0) {
            return code;
        }
        int fd = -1;
        do {
            fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return OpenErrorCode(errno, name);
        }
        struct stat info {};
        if (const int code = StatOpened(fd, info); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        auto file = OpenFileOf(fd, info);
        if (file->regular) {
            file->block.SizeForReading(static_cast<std::uint64_t>(info.st_size));
            if (const int code = CheckSharing(fd, info, false); code != 0) {
                CloseDescriptor(fd);
                return code;
            }
        }
        Keep(std::move(file), handle);
        return 0;
    }

    // The table entry of an opened descriptor, from its status.
    std::unique_ptr<OpenFile> OpenFileOf(int fd, const struct stat& info) {
        auto file = std::make_unique<OpenFile>(blocks_);
        file->fd = fd;
        file->device = info.st_dev;
        file->inode = info.st_ino;
        file->regular = S_ISREG(info.st_mode);
        file->kind = KindOfMode(info.st_mode);
        file->size = info.st_size;
        file->modified = info.st_mtim;
        return file;
    }

    // A source reached through a link to one of this process's descriptors
    // (/dev/stdin) is read from that descriptor, from where it stands: a
    // duplicate keeps its position, where opening the link again would start
    // a regular file from its beginning. It is held against a destination of
    // the same file, like any source; the advisory lock is left out, as a
    // lock on a duplicate would stay with the descriptor after the run.
    int OpenOwnDescriptor(const DescriptorLink& link, FileHandle& handle) {
        const int fd = ::fcntl(link.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            return errno == EBADF ? MissingEntryCode(link.name) : ErrorCodeFromErrno(errno);
        }
        struct stat info {};
        if (const int code = StatOpened(fd, info); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        int code = 0;
        if (S_ISDIR(info.st_mode) || (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY) {
            code = kAccessDenied;
        } else if ((S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) && IsHeldAgainst(info, false)) {
            code = kSharingViolation;
        }
        if (code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        auto file = OpenFileOf(fd, info);
        file->streamed = true;
        Keep(std::move(file), handle);
        return 0;
    }

    // Everything the open decides is decided before a byte changes: the
    // destination is opened without truncating, checked, and only then either
    // emptied (written in place) or given a temporary file beside it.
    int OpenDestination(const std::string& name, FileHandle& handle) {
        DescriptorLink link;
        bool throughDescriptor = false;
        std::string final;
        FinalEntry entry;
        if (const int code = FinalName(name, final, link, throughDescriptor, &entry); code != 0) {
            return code;
        }
        if (throughDescriptor) {
            return OpenThroughDescriptor(link, handle);
        }
        if (const int code = CheckPipe(final, true, entry); code != 0) {
            return code;
        }
        // A name that the walk just found missing is not opened in place:
        // the open would find it missing too.
        int fd = -1;
        int openError = ENOENT;
        if (!entry.known || !entry.missing) {
            do {
                fd = ::open(final.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            } while (fd < 0 && errno == EINTR);
            openError = fd < 0 ? errno : 0;
        }
        auto file = std::make_unique<OpenFile>(blocks_);
        file->writing = true;
        if (fd < 0) {
            if (openError != ENOENT) {
                return OpenErrorCode(openError, final);
            }
            // For a name that the walk found missing, the open of its folder
            // for the temporary file tells whether the folder is there: a
            // missing one, or one that is no folder, gives 3 there as here.
            if (!entry.missing && MissingEntryCode(final) == kPathNotFound) {
                return kPathNotFound;
            }
            // A new destination: nothing is there until the rename.
            file->regular = true;
            file->kind = FileKind::Disk;
            return OpenBeside(std::move(file), final, nullptr, handle);
        }
        struct stat info {};
        if (const int code = StatOpened(fd, info); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        file->regular = S_ISREG(info.st_mode);
        file->kind = KindOfMode(info.st_mode);
        file->device = info.st_dev;
        file->inode = info.st_ino;
        if (!file->regular) {
            // Devices and pipes are written in place; a named pipe was
            // checked before the open, devices are not shared-checked.
            file->fd = fd;
            Keep(std::move(file), handle);
            return 0;
        }
        if (const int code = CheckSharing(fd, info, true); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        if (info.st_nlink > 1) {
            // The other names of a multiply-linked file must see the new
            // contents, so it is written in place.
            return WriteInPlace(std::move(file), fd, handle);
        }
        file->heldFd = fd;
        file->heldDevice = info.st_dev;
        file->heldInode = info.st_ino;
        return OpenBeside(std::move(file), final, &info, handle);
    }

    // A destination reached through a descriptor link is written where that
    // descriptor writes, in place, and never emptied: this process's own
    // descriptor is duplicated, which keeps its position and its O_APPEND (a
    // log that standard output appends to keeps what it held); another
    // process's is opened by the link, a regular file for appending. The
    // sharing rule holds within this process (the source under that
    // descriptor is refused); the advisory lock is left out, as a lock on
    // a duplicate would stay with the descriptor after the run.
    int OpenThroughDescriptor(const DescriptorLink& link, FileHandle& handle) {
        int fd = -1;
        if (link.own) {
            fd = ::fcntl(link.descriptor, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                return errno == EBADF ? MissingEntryCode(link.name) : ErrorCodeFromErrno(errno);
            }
        } else {
            if (const int code = CheckPipe(link.name, true); code != 0) {
                return code;
            }
            struct stat target {};
            const int append = ::stat(link.name.c_str(), &target) == 0 && S_ISREG(target.st_mode) ? O_APPEND : 0;
            do {
                fd = ::open(link.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | append);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                return OpenErrorCode(errno, link.name);
            }
        }
        struct stat info {};
        if (const int code = StatOpened(fd, info); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        int code = 0;
        if (S_ISSOCK(info.st_mode)) {
            code = OpenErrorCode(ENXIO, link.name);
        } else if ((S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) && IsHeldAgainst(info, true)) {
            code = kSharingViolation;
        } else if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            code = kAccessDenied;
        }
        if (code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        auto file = std::make_unique<OpenFile>(blocks_);
        file->writing = true;
        file->fd = fd;
        file->regular = S_ISREG(info.st_mode);
        file->kind = KindOfMode(info.st_mode);
        file->device = info.st_dev;
        file->inode = info.st_ino;
        Keep(std::move(file), handle);
        return 0;
    }

    // Empties the regular destination open as `fd` and writes it in place.
    int WriteInPlace(std::unique_ptr<OpenFile> file, int fd, FileHandle& handle) {
        if (const int code = Truncate(fd); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        file->fd = fd;
        Keep(std::move(file), handle);
        return 0;
    }

    // Gives a regular destination its temporary file beside `final`. An
    // existing destination (`existing`, held open in file.heldFd) hands its
    // owner on to it, and its permission bits once it is complete: until
    // then only the owner may open it, so that no one reads the new contents
    // of a private file while they are written. A new one is private too,
    // and takes the bits (and, in a folder with a default access list, the
    // access list) that a file made there gets. An existing destination
    // whose owner and group the temporary file cannot take (another user
    // runs the program), or whose extended attributes (its access control
    // list among them) it cannot take, is written in place instead, as a
    // multiply-linked one is: replacing it would hand the file over to that
    // user or change who may use it, without a word, since the layer has no
    // way to warn. A
    // folder that takes no new file refuses the destination (5): written in
    // place, a failed run would leave it damaged.
    int OpenBeside(std::unique_ptr<OpenFile> file,
                   const std::string& final,
                   const struct stat* existing,
                   FileHandle& handle) {
        int fd = -1;
        if (const int code = CreateTemporaryBeside(final, 0600, file->folderFd, file->temporary, fd); code != 0) {
            if (file->heldFd >= 0) {
                CloseDescriptor(file->heldFd);
            }
            return code;
        }
        if (existing == nullptr) {
            file->inheritedList = InheritedAccessList(final);
            // The temporary file got an access list of its own from the
            // folder's default one, its named entries kept: they go, and
            // it stays private.
            if (!file->inheritedList.empty() &&
                ((::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA) || ::fchmod(fd, 0600) != 0)) {
                const int code = ErrorCodeFromErrno(errno);
                DropTemporary(fd, file->folderFd, file->temporary);
                return code;
            }
        }
        if (existing != nullptr) {
            if (!TakeOwner(fd, *existing) || !CopyAttributes(file->heldFd, fd)) {
                DropTemporary(fd, file->folderFd, file->temporary);
                file->temporary.clear();
                const int held = file->heldFd;
                file->heldFd = -1;
                return WriteInPlace(std::move(file), held, handle);
            }
            file->keptMode = existing->st_mode & 07777;
            file->keepsMode = true;
        } else if (file->inheritedList.empty()) {
            // The bits a new file gets from the process's umask.
            file->keptMode = 0666 & ~CurrentUmask();
            file->keepsMode = true;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
            file->device = info.st_dev;
            file->inode = info.st_ino;
        }
        file->fd = fd;
        file->final = final;
        if (file->heldFd >= 0) {
            // The close flushes it to the disk before it takes the held
            // destination's place.
            file->writeBack.Follow(fd);
        }
        Keep(std::move(file), handle);
        return 0;
    }

    std::mutex opening_;
    // The blocks of closed files, for the next ones.
    BlockStore blocks_;
    OpenFileTable<OpenFile> open_;
};

}  // namespace

std::string StandardInputName() { return "/dev/stdin"; }
std::string StandardOutputName() { return "/dev/stdout"; }

void KeepFirstUmask() { keepFirstUmask.store(true, std::memory_order_relaxed); }

void KeepToOneThread() { WriteBack::KeepToOneThread(); }

FileSystem& SystemFileSystem() {
    // Never destroyed: records held in static objects may still close their
    // files through it while the program ends.
    static PosixFileSystem* const files = new PosixFileSystem();
    return *files;
}

}  // namespace zivore
