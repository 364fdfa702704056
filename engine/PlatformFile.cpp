#include "PlatformFile.h"

#include "ErrorCodes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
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

// ENOENT names a missing file when the folder it lies in exists, and a
// missing folder otherwise.
int MissingEntryCode(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
    return IsDirectory(folder) ? kFileNotFound : kPathNotFound;
}

int OpenErrorCode(int error, const std::string& name) {
    switch (error) {
    case ENOENT:
        return MissingEntryCode(name);
    case EINVAL:  // a name the file system does not allow
    case EILSEQ:
        return kInvalidName;
    default:
        return ErrorCodeFromErrno(error);
    }
}

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close is interrupted, so it is
    // never retried.
    ::close(fd);
}

int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrorCodeFromErrno(errno);
        }
        if (written == 0) {
            return kWriteFault;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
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

// The POSIX file layer. The system has no share modes, so the layer keeps
// the identity of every file it holds open and refuses what the sharing
// rules refuse: while a file is held for reading it may be read again but
// not written, and while it is held for writing it may be neither read nor
// written again. The identity (device, inode) catches the same file under
// another path, a hard link or a symbolic link. An advisory lock of the same
// kind (shared for reading, exclusive for writing) extends the rule to other
// processes that lock the same way.
class PosixFileSystem final : public FileSystem {
public:
    int OpenForReading(const std::string& name, FileHandle& handle) override { return Open(name, false, handle); }
    int OpenForWriting(const std::string& name, FileHandle& handle) override { return Open(name, true, handle); }

    FileKind KindOf(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file == nullptr ? FileKind::Unknown : file->kind;
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        const OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        for (;;) {
            const ssize_t count = ::read(file->fd, data, size);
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
        const OpenFile* file = Find(handle);
        if (file == nullptr) {
            return kInvalidHandle;
        }
        if (file->kind == FileKind::Pipe) {
            return WriteToPipe(file->fd, data, size);
        }
        return WriteAll(file->fd, data, size);
    }

    int Close(FileHandle handle) override {
        for (auto entry = open_.begin(); entry != open_.end(); ++entry) {
            if (entry->fd == handle) {
                const int fd = entry->fd;
                open_.erase(entry);
                if (::close(fd) != 0 && errno != EINTR) {
                    return ErrorCodeFromErrno(errno);
                }
                return 0;
            }
        }
        return kInvalidHandle;
    }

    bool IsExistingFile(const std::string& name) override {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return false;
        }
        struct stat info {};
        return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    }

private:
    struct OpenFile {
        int fd;
        dev_t device;
        ino_t inode;
        bool writing;
        bool regular;
        FileKind kind;
    };

    const OpenFile* Find(FileHandle handle) const {
        for (const OpenFile& file : open_) {
            if (file.fd == handle) {
                return &file;
            }
        }
        return nullptr;
    }

    bool IsHeldAgainst(const struct stat& info, bool forWriting) const {
        for (const OpenFile& file : open_) {
            if (file.regular && file.device == info.st_dev && file.inode == info.st_ino &&
                (forWriting || file.writing)) {
                return true;
            }
        }
        return false;
    }

    int Open(const std::string& name, bool forWriting, FileHandle& handle) {
        handle = kNoFile;
        if (name.empty()) {
            return kPathNotFound;
        }
        if (name.find('\0') != std::string::npos) {
            return kInvalidName;
        }
        // No O_TRUNC: an existing file is emptied only once it is known
        // not to be one this layer holds.
        const int flags = (forWriting ? (O_WRONLY | O_CREAT) : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
        int fd = -1;
        do {
            fd = ::open(name.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return OpenErrorCode(errno, name);
        }

        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int code = ErrorCodeFromErrno(errno);
            CloseDescriptor(fd);
            return code;
        }
        // Linux opens a folder for reading; a folder is never a file here.
        if (S_ISDIR(info.st_mode)) {
            CloseDescriptor(fd);
            return kAccessDenied;
        }
        const bool regular = S_ISREG(info.st_mode);
        if (regular) {
            if (IsHeldAgainst(info, forWriting)) {
                CloseDescriptor(fd);
                return kSharingViolation;
            }
            // Other processes that lock alike; a file system without locks
            // only loses this extra protection.
            if (::flock(fd, (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                CloseDescriptor(fd);
                return kSharingViolation;
            }
            if (forWriting) {
                int result = 0;
                do {
                    result = ::ftruncate(fd, 0);
                } while (result != 0 && errno == EINTR);
                if (result != 0) {
                    const int code = ErrorCodeFromErrno(errno);
                    CloseDescriptor(fd);
                    return code;
                }
            }
        }
        open_.push_back(OpenFile{fd, info.st_dev, info.st_ino, forWriting, regular, KindOfMode(info.st_mode)});
        handle = fd;
        return 0;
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

FileSystem& SystemFileSystem() {
    // Never destroyed: records held in static objects may still close their
    // files through it while the program ends.
    static PosixFileSystem* const files = new PosixFileSystem();
    return *files;
}

}  // namespace zivore
