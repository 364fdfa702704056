#include "files/FileSystem.h"

#include "files/ErrorCodes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace zivore {

namespace {

using namespace codes;

// Codes with a meaning of their own in the records and their messages; an
// errno of the same number must not pass through as one of them.
bool IsMeaningfulCode(int code) {
    switch (code) {
    case kFileNotFound:
    case kPathNotFound:
    case kTooManyOpenFiles:
    case kAccessDenied:
    case kSharingViolation:
    case kNotBound:
    case kNotOpen:
    case kNotForReading:
    case kNotForWriting:
    case kBrokenPipe:
    case kDiskFull:
    case kInvalidName:
    case kNameTooLong:
        return true;
    default:
        return false;
    }
}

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

bool IsDirectory(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

// ENOENT names a missing file when the folder it lies in exists, and a
// missing folder otherwise.
int MissingEntryCode(const std::string& name) { return IsDirectory(FolderOf(name)) ? kFileNotFound : kPathNotFound; }

int OpenErrorCode(int error, const std::string& name) {
    switch (error) {
    case ENOENT:
        return MissingEntryCode(name);
    case EINVAL:  // a name the file system does not allow
    case EILSEQ:
        return kInvalidName;
    case ENXIO: {
        // A socket opens as nothing at all: an object of no file kind.
        struct stat info {};
        if (::stat(name.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return kNotForWriting;
        }
        return ErrorCodeFromErrno(error);
    }
    default:
        return ErrorCodeFromErrno(error);
    }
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

// A view's pages are mapped at once, where the system can, rather than one
// fault at a time as they are first read.
#ifdef MAP_POPULATE
constexpr int kPrefault = MAP_POPULATE;
#else
constexpr int kPrefault = 0;
#endif

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

// Reading a page of a view that the file no longer has (it shrank), or that
// the device cannot give, raises SIGBUS. Inside ReadViews the handler jumps
// back to its start on the thread that raised it; elsewhere the signal keeps
// the action it had before.
thread_local sigjmp_buf* tViewReads = nullptr;
struct sigaction gEarlierBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* const reads = tViewReads; reads != nullptr) {
        siglongjmp(*reads, 1);
    }
    // Not a read of a view: the earlier action, for this fault raised again
    // by the same instruction once the handler returns.
    ::sigaction(SIGBUS, &gEarlierBusAction, nullptr);
    (void)signal;
    (void)info;
    (void)context;
}

void InstallBusHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not held back while the handler runs: it leaves by a jump, which
        // then needs to restore no signal mask.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &gEarlierBusAction) == 0;
    }();
    (void)installed;
}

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

// --- Temporary destinations ------------------------------------------------------
//
// The names of the temporary files that are being written, so that an
// interrupted program removes them: at SIGINT, SIGTERM and SIGHUP (the
// handler only calls unlink, which is safe there) and at exit. Only the
// thread that opens and closes files changes the table.

constexpr int kTemporarySlots = 64;
std::atomic<char*> temporaryNames[kTemporarySlots];
struct sigaction previousActions[NSIG];

void RemoveTemporaryFiles() {
    for (std::atomic<char*>& slot : temporaryNames) {
        if (char* name = slot.load(); name != nullptr) {
            ::unlink(name);
        }
    }
}

extern "C" void RemoveTemporaryFilesAndResignal(int signal) {
    RemoveTemporaryFiles();
    // The signal then has the effect it would have had without us.
    ::sigaction(signal, &previousActions[signal], nullptr);
    ::raise(signal);
}

void WatchSignalsOnce() {
    static const bool watched = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
                continue;  // a signal the program was told to ignore stays ignored
            }
            previousActions[signal] = previous;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryFilesAndResignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
        std::atexit(RemoveTemporaryFiles);
        return true;
    }();
    (void)watched;
}

// Enters a name into the table; false when the table is full.
bool RememberTemporary(const std::string& name) {
    WatchSignalsOnce();
    for (std::atomic<char*>& slot : temporaryNames) {
        if (slot.load() == nullptr) {
            char* copy = new char[name.size() + 1];
            std::memcpy(copy, name.c_str(), name.size() + 1);
            slot.store(copy);
            return true;
        }
    }
    return false;
}

void ForgetTemporary(const std::string& name) {
    for (std::atomic<char*>& slot : temporaryNames) {
        char* held = slot.load();
        if (held != nullptr && name == held) {
            slot.store(nullptr);
            delete[] held;
            return;
        }
    }
}

// Follows symbolic links from `name` to the entry they end at, which need not
// exist (a dangling link ends at the name it points to). The result is the
// name to write a destination to so that the links stay links.
int FinalName(const std::string& name, std::string& final) {
    final = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(final.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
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

// A new, empty, hidden file beside `final`: ".NAME.zivore-XXXXXX.tmp".
// A long NAME is cut (before a UTF-8 sequence), so that a destination whose
// name is as long as the system allows still gets a temporary file.
int CreateTemporaryBeside(const std::string& final, mode_t mode, std::string& temporary, int& fd) {
    constexpr std::size_t kLongestNamePart = 200;
    const std::size_t slash = final.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : final.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final : final.substr(slash + 1);
    if (base.size() > kLongestNamePart) {
        std::size_t cut = kLongestNamePart;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    static std::uint64_t counter = 0;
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
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return OpenErrorCode(errno, temporary);
        }
    }
    return kAccessDenied;
}

// The POSIX file layer. The system has no share modes, so the layer keeps
// the identity of every file it holds open and refuses what the sharing
// rules refuse: while a file is held for reading it may be read again but
// not written, and while it is held for writing it may be neither read nor
// written again. The identity (device, inode) catches the same file under
// another path, a hard link or a symbolic link. An advisory lock of the same
// kind (shared for reading, exclusive for writing) extends the rule to other
// processes that lock the same way.
//
// Regular files move in large blocks beneath the callers' small reads and
// writes. A regular destination with one link (or a new one) is written to a
// temporary file beside it, which its Close renames into place; Discard
// removes it, so that a failed run leaves the destination as it was.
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
        return file == nullptr || file->writing || !file->regular ? 0 : static_cast<std::uint64_t>(file->size);
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (!file->regular || size == 0) {
            return ReadSome(file->fd, data, size, done);
        }
        if (file->blockStart == file->blockEnd) {
            if (size >= kDirectSize) {
                return ReadSome(file->fd, data, size, done);
            }
            file->block.resize(kBlockSize);
            file->blockStart = 0;
            file->blockEnd = 0;
            std::size_t got = 0;
            if (const int code = ReadSome(file->fd, file->block.data(), kBlockSize, got); code != 0) {
                return code;
            }
            file->blockEnd = got;
        }
        done = std::min(size, file->blockEnd - file->blockStart);
        std::memcpy(data, file->block.data() + file->blockStart, done);
        file->blockStart += done;
        return 0;
    }

    bool CanReadAt(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && file->regular && !file->writing;
    }

    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        const OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (!file->regular || file->writing) {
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

    const std::uint8_t* View(FileHandle handle, std::uint64_t offset, std::size_t size) override {
        const OpenFile* file = Find(handle);
        if (file == nullptr || !file->regular || file->writing || size == 0 ||
            offset + size > static_cast<std::uint64_t>(file->size)) {
            return nullptr;
        }
        // The system maps whole pages: the view starts inside the first.
        const std::size_t inPage = static_cast<std::size_t>(offset % PageSize());
        void* const pages = ::mmap(nullptr, inPage + size, PROT_READ, MAP_SHARED | kPrefault, file->fd,
                                   static_cast<off_t>(offset - inPage));
        return pages == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(pages) + inPage;
    }

    void ReleaseView(FileHandle /*handle*/, const std::uint8_t* view, std::size_t size) override {
        const std::size_t inPage = reinterpret_cast<std::uintptr_t>(view) % PageSize();
        ::munmap(const_cast<std::uint8_t*>(view - inPage), inPage + size);
    }

    int ViewFailure(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && CheckUnchanged(*file) != 0 ? kSharingViolation : kIoDevice;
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
        if (file->blockEnd + size < kBlockSize && size < kDirectSize) {
            if (file->block.size() < kBlockSize) file->block.resize(kBlockSize);
            std::memcpy(file->block.data() + file->blockEnd, data, size);
            file->blockEnd += size;
            return 0;
        }
        // The waiting bytes and these go out up to the last edge of
        // kWriteAlignment that they reach, in one call, straight from the
        // caller's memory; the rest of these waits in the block. Every write
        // but the last one at the close thus starts and ends on such an edge
        // of the file, so the system fills whole large pages of its cache
        // instead of splitting them at the ends of every write. The edge
        // lies past the waiting bytes: either these reach the block's end,
        // itself an edge, or they are at least one edge long.
        const std::size_t waiting = file->blockEnd;
        const std::size_t fromData = (waiting + size) / kWriteAlignment * kWriteAlignment - waiting;
        // The waiting bytes leave the block whether or not the system takes them.
        file->blockEnd = 0;
        if (const int code = WriteAllOf(file->fd, file->block.data(), waiting, data, fromData); code != 0) {
            return code;
        }
        if (file->block.size() < kBlockSize) file->block.resize(kBlockSize);
        std::memcpy(file->block.data(), data + fromData, size - fromData);
        file->blockEnd = size - fromData;
        return 0;
    }

    int Close(FileHandle handle) override {
        const auto entry = FindEntry(handle);
        if (entry == open_.end()) {
            return kInvalidHandle;
        }
        OpenFile file = std::move(*entry);
        open_.erase(entry);
        int code = 0;
        if (file.writing) {
            code = FlushBlock(file);
        } else if (file.regular) {
            code = CheckUnchanged(file);
        }
        if (::close(file.fd) != 0 && errno != EINTR && code == 0) {
            code = ErrorCodeFromErrno(errno);
        }
        if (!file.temporary.empty()) {
            if (code == 0 && ::rename(file.temporary.c_str(), file.final.c_str()) != 0) {
                code = ErrorCodeFromErrno(errno);
            }
            if (code != 0) {
                ::unlink(file.temporary.c_str());
            }
            ForgetTemporary(file.temporary);
        }
        if (file.heldFd >= 0) {
            CloseDescriptor(file.heldFd);
        }
        return code;
    }

    void Discard(FileHandle handle) override {
        const auto entry = FindEntry(handle);
        if (entry == open_.end()) {
            return;
        }
        if (entry->temporary.empty()) {
            // Written in place: what was written stays, as after any close.
            Close(handle);
            return;
        }
        OpenFile file = std::move(*entry);
        open_.erase(entry);
        CloseDescriptor(file.fd);
        ::unlink(file.temporary.c_str());
        ForgetTemporary(file.temporary);
        if (file.heldFd >= 0) {
            CloseDescriptor(file.heldFd);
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
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    // Reads at least this large go straight from the file into the caller's
    // memory, without a copy through the block; writes this large go
    // straight out up to an edge of kWriteAlignment.
    static constexpr std::size_t kDirectSize = std::size_t{64} << 10;
    // The edges in a regular destination that its writes start and end on.
    static constexpr std::size_t kWriteAlignment = std::size_t{64} << 10;
    static_assert(kWriteAlignment <= kDirectSize && kBlockSize % kWriteAlignment == 0,
                  "a write that leaves the block reaches an edge past the waiting bytes");

    struct OpenFile {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        bool writing = false;
        bool regular = false;
        FileKind kind = FileKind::Unknown;
        // A regular source: its size and modification time at the open.
        off_t size = 0;
        timespec modified{};
        // The block beneath a regular file: read ahead, [blockStart, blockEnd)
        // not yet handed out; or written behind, [0, blockEnd) waiting.
        std::vector<std::uint8_t> block;
        std::size_t blockStart = 0;
        std::size_t blockEnd = 0;
        // A destination written beside its place: the temporary file that fd
        // writes, the name it is renamed to, and the destination itself, held
        // open (and locked) while the run writes.
        std::string temporary;
        std::string final;
        int heldFd = -1;
        // The identity of the held destination, which the sharing rule also covers.
        dev_t heldDevice = 0;
        ino_t heldInode = 0;
    };

    static int FlushBlock(OpenFile& file) {
        if (file.blockEnd == 0) {
            return 0;
        }
        // The waiting bytes leave the block whether or not the system takes them.
        const std::size_t count = file.blockEnd;
        file.blockEnd = 0;
        return WriteAll(file.fd, file.block.data(), count);
    }

    // Another program that wrote the source while it was read makes the
    // run's result unreliable: the source's close then fails with 32.
    static int CheckUnchanged(const OpenFile& file) {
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

    std::vector<OpenFile>::iterator FindEntry(FileHandle handle) {
        for (auto entry = open_.begin(); entry != open_.end(); ++entry) {
            if (entry->fd == handle) {
                return entry;
            }
        }
        return open_.end();
    }

    OpenFile* Find(FileHandle handle) {
        const auto entry = FindEntry(handle);
        return entry == open_.end() ? nullptr : &*entry;
    }

    bool IsHeldAgainst(const struct stat& info, bool forWriting) const {
        for (const OpenFile& file : open_) {
            const bool same = (file.regular && file.device == info.st_dev && file.inode == info.st_ino) ||
                              (file.heldFd >= 0 && file.heldDevice == info.st_dev && file.heldInode == info.st_ino);
            if (same && (forWriting || file.writing)) {
                return true;
            }
        }
        return false;
    }

    // Checks a regular file just opened against the sharing rule.
    int CheckSharing(int fd, const struct stat& info, bool forWriting) const {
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

    int Open(const std::string& name, bool forWriting, FileHandle& handle) {
        handle = kNoFile;
        if (name.empty()) {
            return kPathNotFound;
        }
        if (name.find('\0') != std::string::npos) {
            return kInvalidName;
        }
        return forWriting ? OpenDestination(name, handle) : OpenSource(name, handle);
    }

    int OpenSource(const std::string& name, FileHandle& handle) {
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
        OpenFile file;
        file.fd = fd;
        file.device = info.st_dev;
        file.inode = info.st_ino;
        file.regular = S_ISREG(info.st_mode);
        file.kind = KindOfMode(info.st_mode);
        file.size = info.st_size;
        file.modified = info.st_mtim;
        if (file.regular) {
            if (const int code = CheckSharing(fd, info, false); code != 0) {
                CloseDescriptor(fd);
                return code;
            }
        }
        open_.push_back(std::move(file));
        handle = fd;
        return 0;
    }

    // Everything the open decides is decided before a byte changes: the
    // destination is opened without truncating, checked, and only then either
    // emptied (written in place) or given a temporary file beside it.
    int OpenDestination(const std::string& name, FileHandle& handle) {
        std::string final;
        if (const int code = FinalName(name, final); code != 0) {
            return code;
        }
        int fd = -1;
        do {
            fd = ::open(final.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != ENOENT) {
                return OpenErrorCode(errno, final);
            }
            if (!IsDirectory(FolderOf(final))) {
                return kPathNotFound;
            }
            // A new destination: nothing is there until the rename.
            OpenFile file;
            file.writing = true;
            file.regular = true;
            file.kind = FileKind::Disk;
            return OpenBeside(std::move(file), final, nullptr, handle);
        }
        struct stat info {};
        if (const int code = StatOpened(fd, info); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        OpenFile file;
        file.writing = true;
        file.regular = S_ISREG(info.st_mode);
        file.kind = KindOfMode(info.st_mode);
        file.device = info.st_dev;
        file.inode = info.st_ino;
        if (!file.regular) {
            // Devices and pipes are written in place and not shared-checked.
            file.fd = fd;
            open_.push_back(std::move(file));
            handle = fd;
            return 0;
        }
        if (const int code = CheckSharing(fd, info, true); code != 0) {
            CloseDescriptor(fd);
            return code;
        }
        if (info.st_nlink > 1) {
            // The other names of a multiply-linked file must see the new
            // contents, so it is written in place.
            if (const int code = Truncate(fd); code != 0) {
                CloseDescriptor(fd);
                return code;
            }
            file.fd = fd;
            open_.push_back(std::move(file));
            handle = fd;
            return 0;
        }
        file.heldFd = fd;
        file.heldDevice = info.st_dev;
        file.heldInode = info.st_ino;
        return OpenBeside(std::move(file), final, &info, handle);
    }

    // Gives a regular destination its temporary file beside `final`. An
    // existing destination (`existing`, held open in file.heldFd) hands its
    // owner and permission bits on to it; a new one gets the usual ones.
    int OpenBeside(OpenFile file, const std::string& final, const struct stat* existing, FileHandle& handle) {
        int fd = -1;
        int code = CreateTemporaryBeside(final, 0666, file.temporary, fd);
        if (code == 0 && !RememberTemporary(file.temporary)) {
            CloseDescriptor(fd);
            ::unlink(file.temporary.c_str());
            code = kTooManyOpenFiles;
        }
        if (code != 0) {
            if (file.heldFd >= 0) {
                CloseDescriptor(file.heldFd);
            }
            return code;
        }
        if (existing != nullptr) {
            if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
                (void)!::fchown(fd, existing->st_uid, existing->st_gid);
            }
            (void)!::fchmod(fd, existing->st_mode & 07777);
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0) {
            file.device = info.st_dev;
            file.inode = info.st_ino;
        }
        file.fd = fd;
        file.final = final;
        open_.push_back(std::move(file));
        handle = fd;
        return 0;
    }

    static int StatOpened(int fd, struct stat& info) {
        if (::fstat(fd, &info) != 0) {
            return ErrorCodeFromErrno(errno);
        }
        // Linux opens a folder for reading; a folder is never a file here.
        if (S_ISDIR(info.st_mode)) {
            return kAccessDenied;
        }
        return 0;
    }

    static int Truncate(int fd) {
        int result = 0;
        do {
            result = ::ftruncate(fd, 0);
        } while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : ErrorCodeFromErrno(errno);
    }

    std::vector<OpenFile> open_;
};

}  // namespace

int ErrorCodeFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return kAccessDenied;
    case EBADF:
        return kInvalidHandle;
    case ENOMEM:
    case ENOBUFS:
        return kNotEnoughMemory;
#ifdef ENOMEDIUM
    case ENOMEDIUM:
        return kNotReady;
#endif
    case ETXTBSY:
        return kSharingViolation;
    case EAGAIN:
        return kLockViolation;
    case ENXIO:
    case ENODEV:
        return kDeviceMissing;
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ESTALE:
        return kNetworkError;
    case EINVAL:
        return kInvalidParameter;
    case EPIPE:
        return kBrokenPipe;
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EILSEQ:
        return kInvalidName;
    case EBUSY:
        return kBusy;
    case ENAMETOOLONG:
        return kNameTooLong;
    case EFBIG:
        return kFileTooLarge;
    case EIO:
        return kIoDevice;
    case ELOOP:
        return kCannotResolveName;
    default:
        return IsMeaningfulCode(error) ? kIoDevice : error;
    }
}

bool ReadViews(void (*body)(void*), void* context) {
    InstallBusHandler();
    sigjmp_buf reads;
    sigjmp_buf* const outer = tViewReads;
    if (sigsetjmp(reads, 0) != 0) {
        tViewReads = outer;
        return false;
    }
    tViewReads = &reads;
    try {
        body(context);
    } catch (...) {
        tViewReads = outer;
        throw;
    }
    tViewReads = outer;
    return true;
}

FileSystem& SystemFileSystem() {
    // Never destroyed: records held in static objects may still close their
    // files through it while the program ends.
    static PosixFileSystem* const files = new PosixFileSystem();
    return *files;
}

}  // namespace zivore
