/*
 * Turns errnos into the program's file codes, mostly through one fixed switch. OpenErrorCode first
 * settles the errnos whose meaning depends on the name, asking the file system where it must, and
 * hands the rest to ErrorCodeFromErrno. The errno comes in as an argument, so the stat calls made
 * here, which may overwrite errno itself, cannot change the answer.
 */
#include "platform/posix/ErrnoCodes.h"

#include <sys/stat.h>

#include <cerrno>

#include "files/ErrorCodes.h"

namespace zivore {

using namespace codes;

namespace {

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

bool IsDirectory(const std::string& name) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as one; a failed stat, for
    // whatever reason, counts as no folder.
    return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    // The slash is kept so that the root survives: "/b" gives "/", "a/b" gives "a/", and a bare
    // "b" gives ".".
    return slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
}

}  // namespace

int MissingEntryCode(const std::string& name) { return IsDirectory(FolderOf(name)) ? kFileNotFound : kPathNotFound; }

int OpenErrorCode(int error, const std::string& name) {
    switch (error) {
    case ENOENT:
        return MissingEntryCode(name);
    case EINVAL:  // a name the file system does not allow
    case EILSEQ:
        // The general mapping would turn EINVAL into kInvalidParameter.
        return kInvalidName;
    case ENXIO: {
        // A socket opens as nothing at all: an object of no file kind.
        struct stat info {};
        // Other objects, or a stat that fails, get the general answer for ENXIO, kDeviceMissing.
        if (::stat(name.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return kNotForWriting;
        }
        return ErrorCodeFromErrno(error);
    }
    default:
        return ErrorCodeFromErrno(error);
    }
}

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
    // EWOULDBLOCK has this same number on Linux, where a second label for it would not compile.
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
        // The cases above come first: EPIPE, 32 on Linux, has already become kBrokenPipe and is
        // not mistaken for kSharingViolation, also 32.
        return IsMeaningfulCode(error) ? kIoDevice : error;
    }
}

}  // namespace zivore
