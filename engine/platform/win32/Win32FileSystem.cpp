// The file layer on Windows: CreateFileW and its share modes, the system's own
// error codes (GetLastError), names in UTF-8 turned into UTF-16 long paths.
//
// - The source is held with FILE_SHARE_READ: others may read it, nobody may
//   write, rename or delete it. A destination is held without sharing. So the
//   system itself refuses a second writer (32), and the layer also compares
//   file identities (volume serial number and file index), which catches the
//   source under another name or a hard link wherever share modes do not.
// - A destination that is a disk file with one link, or new, is written into
//   a hidden temporary file beside it, ".NAME.zivore-XXXXXX.tmp"
//   (TemporaryFiles.h), that Close moves over the destination, after flushing
//   it to the disk when it replaces an existing file; Discard deletes it, and
//   Ctrl-C, Ctrl-Break and closing the console delete it too. The destination
//   itself is held open the whole time, neither truncated nor changed until
//   that move. A destination whose folder takes no new file is refused (5).
//   Devices, pipes and files with several links are written in place.
// - A source whose size or last write time has changed at its Close fails
//   that Close with 32.
// - Disk files move through a BlockBuffer; devices and pipes get one system
//   call per call.
// - The table of open files is locked, so that calls on different handles
//   run side by side; opens are made one at a time.

#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/BlockBuffer.h"
#include "files/ErrorCodes.h"
#include "files/FileSystem.h"
#include "files/OpenFileTable.h"
#include "platform/win32/TemporaryFiles.h"
#include "platform/win32/WidePaths.h"

namespace zivore {

namespace {

using namespace codes;

// ReadFile and WriteFile take at most this many bytes at once.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

FileKind KindOfHandle(HANDLE handle) {
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return FileKind::Disk;
    case FILE_TYPE_CHAR:
        return FileKind::CharacterDevice;
    case FILE_TYPE_PIPE:
        return FileKind::Pipe;
    default:
        return FileKind::Unknown;
    }
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::uint64_t SizeOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

int ReadOnce(HANDLE handle, std::uint8_t* data, std::size_t size, std::size_t& done) {
    DWORD count = 0;
    if (ReadFile(handle, data, static_cast<DWORD>(std::min(size, kLargestCall)), &count, nullptr) == 0) {
        done = 0;
        return LastErrorCode();
    }
    done = count;
    return 0;
}

int WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        DWORD count = 0;
        if (WriteFile(handle, data, static_cast<DWORD>(std::min(size, kLargestCall)), &count, nullptr) == 0) {
            return LastErrorCode();
        }
        if (count == 0) {
            return kWriteFault;
        }
        data += count;
        size -= count;
    }
    return 0;
}

// A disk file's handle as the block buffer uses it.
class DiskHandle final : public BlockFile {
public:
    explicit DiskHandle(HANDLE handle) : handle_(handle) {}
    int ReadSome(std::uint8_t* data, std::size_t size, std::size_t& done) override {
        return ReadOnce(handle_, data, size, done);
    }
    int WriteAll(const std::uint8_t* first,
                 std::size_t firstSize,
                 const std::uint8_t* second,
                 std::size_t secondSize) override {
        const int code = zivore::WriteAll(handle_, first, firstSize);
        return code != 0 ? code : zivore::WriteAll(handle_, second, secondSize);
    }

private:
    HANDLE handle_;
};

class Win32FileSystem final : public FileSystem {
public:
    int OpenForReading(const std::string& name, FileHandle& handle) override;
    int OpenForWriting(const std::string& name, FileHandle& handle) override;

    FileKind KindOf(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file == nullptr ? FileKind::Unknown : file->kind;
    }

    std::uint64_t SizeOf(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && !file->writing && file->kind == FileKind::Disk && !file->streamed ? file->size : 0;
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override;
    bool Changed(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && !file->writing && file->identified && CheckUnchanged(*file) == kSharingViolation;
    }
    bool CanReadAt(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && !file->writing && file->kind == FileKind::Disk && !file->streamed;
    }
    bool CanReadAgain(FileHandle handle) override { return CanReadAt(handle); }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override;
    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
    int Close(FileHandle handle) override;
    void Discard(FileHandle handle) override;
    bool IsExistingFile(const std::string& name) override;

private:
    struct OpenFile {
        explicit OpenFile(BlockStore& blocks) : block(&blocks) {}
        FileHandle Handle() const { return id; }

        FileHandle id = kNoFile;
        bool writing = false;
        FileKind kind = FileKind::Unknown;
        // What is read or written: the source, a destination written in
        // place, or the temporary file of one that is not.
        HANDLE handle = INVALID_HANDLE_VALUE;
        bool identified = false;
        FileIdentity identity;
        // The source as it was opened.
        std::uint64_t size = 0;
        FILETIME lastWrite{};
        // A standard stream of the program: used from where it stands, never
        // read at offsets, of no size.
        bool streamed = false;
        // Beneath a disk file.
        bool blocked = false;
        BlockBuffer block;
        // A destination written beside itself: the destination, held without
        // sharing, whether this layer created it, the attributes it is to
        // get, and the temporary file's name.
        HANDLE destination = INVALID_HANDLE_VALUE;
        bool created = false;
        DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
        std::wstring destinationPath;
        std::wstring temporaryPath;

        bool Replacing() const { return destination != INVALID_HANDLE_VALUE; }
    };

    // Opens are made one at a time (opening_), so that the sharing check and
    // the entry it admits are one step for every other open.
    OpenFile* Find(FileHandle handle) { return open_.Find(handle); }
    std::unique_ptr<OpenFile> Take(FileHandle handle) { return open_.Take(handle); }

    bool IsHeldAgainst(const FileIdentity& identity, bool forWriting) {
        return open_.Any([&](const OpenFile& file) {
            return file.identified && file.identity == identity && (forWriting || file.writing);
        });
    }

    FileHandle Keep(std::unique_ptr<OpenFile> file) {
        FileHandle id = kNoFile;
        open_.Add(std::move(file), [&](OpenFile& entry) { id = entry.id = nextId_++; });
        return id;
    }

    int OpenStandardStream(DWORD which, bool writing, FileHandle& handle);
    static int OpenDestination(const std::wstring& path, HANDLE& handle, bool& created);
    static int FlushBlock(OpenFile& file);
    static void DropTemporary(OpenFile& file);
    static void ReleaseDestination(OpenFile& file);
    static int Publish(OpenFile& file);
    static int CheckUnchanged(const OpenFile& file);

    std::mutex opening_;
    // The blocks of closed files, for the next ones.
    BlockStore blocks_;
    OpenFileTable<OpenFile> open_;
    // The next handle, given out under the table's lock.
    FileHandle nextId_ = 1;
};

// Angle brackets are in no file's name: these name the standard streams.
constexpr const char* kStandardInput = "<stdin>";
constexpr const char* kStandardOutput = "<stdout>";

// A duplicate of the program's own standard input or output, which shares
// its position. A disk file behind it is identified, so that the sharing
// rule holds for it as for any source or destination.
int Win32FileSystem::OpenStandardStream(DWORD which, bool writing, FileHandle& handle) {
    const HANDLE stream = GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) {
        return kInvalidHandle;
    }
    HANDLE duplicate = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), stream, GetCurrentProcess(), &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return LastErrorCode();
    }
    const std::lock_guard<std::mutex> lock(opening_);
    auto file = std::make_unique<OpenFile>(blocks_);
    file->writing = writing;
    file->handle = duplicate;
    file->kind = KindOfHandle(duplicate);
    file->streamed = true;
    if (file->kind == FileKind::Disk) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(duplicate, &info) != 0) {
            file->identity = IdentityOf(info);
            if (IsHeldAgainst(file->identity, writing)) {
                CloseHandle(duplicate);
                return kSharingViolation;
            }
            file->identified = true;
            file->size = SizeOfInfo(info);
            file->lastWrite = info.ftLastWriteTime;
        }
        file->blocked = true;
    }
    handle = Keep(std::move(file));
    return 0;
}

int Win32FileSystem::OpenForReading(const std::string& name, FileHandle& handle) {
    handle = kNoFile;
    if (name == kStandardInput) {
        return OpenStandardStream(STD_INPUT_HANDLE, false, handle);
    }
    std::wstring path;
    if (const int code = SystemPath(name, path); code != 0) {
        return code;
    }
    const std::lock_guard<std::mutex> lock(opening_);
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: 5.
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastErrorCode();
    }
    auto file = std::make_unique<OpenFile>(blocks_);
    file->handle = opened;
    file->kind = KindOfHandle(opened);
    if (file->kind == FileKind::Disk) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(opened, &info) == 0) {
            const int code = LastErrorCode();
            CloseHandle(opened);
            return code;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            CloseHandle(opened);
            return kAccessDenied;
        }
        file->identity = IdentityOf(info);
        if (IsHeldAgainst(file->identity, false)) {
            CloseHandle(opened);
            return kSharingViolation;
        }
        file->identified = true;
        file->size = SizeOfInfo(info);
        file->lastWrite = info.ftLastWriteTime;
        file->blocked = true;
        file->block.SizeForReading(file->size);
    }
    handle = Keep(std::move(file));
    return 0;
}

// Opens the destination itself for writing, without sharing and without
// changing it; a missing one is created, with the right to delete it again.
int Win32FileSystem::OpenDestination(const std::wstring& path, HANDLE& handle, bool& created) {
    created = false;
    // Someone else may create or delete the name between the two tries.
    for (int attempt = 0; attempt < 8; ++attempt) {
        handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return 0;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return LastErrorCode();
        }
        handle =
            CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            created = true;
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return LastErrorCode();
        }
    }
    return kSharingViolation;
}

int Win32FileSystem::OpenForWriting(const std::string& name, FileHandle& handle) {
    handle = kNoFile;
    if (name == kStandardOutput) {
        return OpenStandardStream(STD_OUTPUT_HANDLE, true, handle);
    }
    std::wstring path;
    if (const int code = SystemPath(name, path); code != 0) {
        return code;
    }
    const std::lock_guard<std::mutex> lock(opening_);
    HANDLE opened = INVALID_HANDLE_VALUE;
    bool created = false;
    if (const int code = OpenDestination(path, opened, created); code != 0) {
        return code;
    }
    auto file = std::make_unique<OpenFile>(blocks_);
    file->writing = true;
    file->handle = opened;
    file->created = created;
    file->kind = KindOfHandle(opened);
    // A refusal from here on gives the destination back as it was.
    auto refuse = [&](int code) {
        if (created) {
            MarkForDeletion(opened);
        }
        CloseHandle(opened);
        return code;
    };
    if (file->kind != FileKind::Disk) {
        handle = Keep(std::move(file));
        return 0;
    }

    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(opened, &info) == 0) {
        return refuse(LastErrorCode());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return refuse(kAccessDenied);
    }
    file->identity = IdentityOf(info);
    if (IsHeldAgainst(file->identity, true)) {
        return refuse(kSharingViolation);
    }
    file->identified = true;

    if (info.nNumberOfLinks > 1) {
        // The other names of a multiply-linked file must see the new
        // contents, so it is written in place.
        FILE_END_OF_FILE_INFO end{};
        if (SetFileInformationByHandle(opened, FileEndOfFileInfo, &end, sizeof end) == 0) {
            return refuse(LastErrorCode());
        }
    } else {
        // A destination reached through a symbolic link is replaced where the
        // link leads, and the link stays a link.
        std::wstring finalPath = path;
        if (!created && !FinalPathOf(opened, finalPath)) {
            finalPath = path;
        }
        // A folder that lets its files be written but takes no new ones
        // refuses the destination (5): written in place, a failed run would
        // leave it damaged.
        HANDLE temporary = INVALID_HANDLE_VALUE;
        std::wstring temporaryPath;
        if (const int code = CreateTemporaryBeside(finalPath, temporary, temporaryPath); code != 0) {
            return refuse(code);
        }
        file->destination = opened;
        file->handle = temporary;
        file->destinationPath = finalPath;
        file->temporaryPath = temporaryPath;
        if (!created) {
            // What the destination's attributes were, less read-only, which
            // an open for writing would not have passed.
            const DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
            file->attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
        }
    }
    file->blocked = true;
    OpenFile& kept = *file;
    handle = Keep(std::move(file));
    if (kept.Replacing()) {
        PendingFiles::Instance().Add(handle, kept.handle, kept.temporaryPath);
        if (kept.created) {
            PendingFiles::Instance().Add(handle, kept.destination, kept.destinationPath);
        }
    }
    return 0;
}

int Win32FileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) {
    done = 0;
    OpenFile* file = Find(handle);
    if (file == nullptr || file->writing) {
        return kInvalidHandle;
    }
    if (!file->blocked) {
        return ReadOnce(file->handle, data, size, done);
    }
    DiskHandle disk(file->handle);
    return file->block.Read(disk, data, size, done);
}

int Win32FileSystem::ReadAt(
    FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) {
    done = 0;
    const OpenFile* file = Find(handle);
    if (file == nullptr) {
        return kInvalidHandle;
    }
    if (file->writing || file->kind != FileKind::Disk) {
        return kReadAtUnsupported;
    }
    // On a handle opened for synchronous access the offset in OVERLAPPED
    // says where to read; the call still waits for its bytes.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (ReadFile(file->handle, data, static_cast<DWORD>(std::min(size, kLargestCall)), &count, &at) == 0) {
        // Reading from the end on gives this error instead of 0 bytes.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : LastErrorCode();
    }
    done = count;
    return 0;
}

int Win32FileSystem::FlushBlock(OpenFile& file) {
    DiskHandle disk(file.handle);
    return file.block.Flush(disk);
}

int Win32FileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    OpenFile* file = Find(handle);
    if (file == nullptr || !file->writing) {
        return kInvalidHandle;
    }
    if (!file->blocked) {
        return WriteAll(file->handle, data, size);
    }
    DiskHandle disk(file->handle);
    return file->block.Write(disk, data, size);
}

void Win32FileSystem::DropTemporary(OpenFile& file) {
    PendingFiles::Instance().ForgetHandle(file.id, file.handle);
    MarkForDeletion(file.handle);
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
}

// Lets the held destination go; one this layer created goes with it.
void Win32FileSystem::ReleaseDestination(OpenFile& file) {
    PendingFiles::Instance().ForgetHandle(file.id, file.destination);
    if (file.created) {
        MarkForDeletion(file.destination);
    }
    CloseHandle(file.destination);
    file.destination = INVALID_HANDLE_VALUE;
}

// Writes out what waits, then moves the complete temporary file over the
// destination, after flushing it to the disk when it replaces an existing
// file, so that a crash leaves the old contents or the new ones. Only the
// move changes the destination; every failure before it leaves the
// destination as it was and removes the temporary file, and so does an
// earlier failed write, which left the new contents incomplete.
int Win32FileSystem::Publish(OpenFile& file) {
    int code = FlushBlock(file);
    if (code == 0) {
        code = file.block.FailedWrite();
    }
    if (code == 0 && !file.created && FlushFileBuffers(file.handle) == 0) {
        code = LastErrorCode();
    }
    if (code == 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = file.attributes;
        if (SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic) == 0) {
            code = LastErrorCode();
        }
    }
    if (code != 0) {
        DropTemporary(file);
        ReleaseDestination(file);
        return code;
    }
    // The temporary file's name stays pending until it has been moved.
    PendingFiles::Instance().ForgetHandle(file.id, file.handle);
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    // The destination must be let go before it can be replaced. One that
    // this layer created goes first, and the move then takes a free name
    // only: a file someone else put there meanwhile is not replaced.
    const bool created = file.created;
    ReleaseDestination(file);
    const DWORD flags = created ? 0 : MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(file.temporaryPath.c_str(), file.destinationPath.c_str(), flags) == 0) {
        code = LastErrorCode();
        DeleteFileW(file.temporaryPath.c_str());
    }
    return code;
}

// Nobody can write the source while it is held, but a change that came past
// the share modes is no longer the file the run began with: 32.
int Win32FileSystem::CheckUnchanged(const OpenFile& file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.handle, &info) == 0) {
        return LastErrorCode();
    }
    if (SizeOfInfo(info) != file.size || CompareFileTime(&info.ftLastWriteTime, &file.lastWrite) != 0) {
        return kSharingViolation;
    }
    return 0;
}

int Win32FileSystem::Close(FileHandle handle) {
    const std::unique_ptr<OpenFile> file = Take(handle);
    if (file == nullptr) {
        return kInvalidHandle;
    }
    int code = 0;
    if (file->writing) {
        if (file->Replacing()) {
            code = Publish(*file);
            PendingFiles::Instance().Remove(handle);
            return code;
        }
        code = FlushBlock(*file);
    } else if (file->identified) {
        code = CheckUnchanged(*file);
    }
    if (CloseHandle(file->handle) == 0 && code == 0) {
        code = LastErrorCode();
    }
    return code;
}

void Win32FileSystem::Discard(FileHandle handle) {
    const std::unique_ptr<OpenFile> file = Take(handle);
    if (file == nullptr) {
        return;
    }
    if (file->Replacing()) {
        DropTemporary(*file);
        ReleaseDestination(*file);
        PendingFiles::Instance().Remove(handle);
        return;
    }
    // A destination written in place keeps what was put before the failure.
    if (file->writing) {
        FlushBlock(*file);
    }
    CloseHandle(file->handle);
}

bool Win32FileSystem::IsExistingFile(const std::string& name) {
    std::wstring path;
    if (SystemPath(name, path) != 0) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A symbolic link or junction: what it leads to decides.
        const HANDLE target = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) {
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(target, &info) != 0;
        CloseHandle(target);
        if (!known) {
            return false;
        }
        attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::string StandardInputName() { return kStandardInput; }
std::string StandardOutputName() { return kStandardOutput; }

// New files take their access from the folder on Windows: there is no umask.
void KeepFirstUmask() {}

// The Windows layer starts no thread of its own.
void KeepToOneThread() {}

FileSystem& SystemFileSystem() {
    // Never destroyed: records held in static objects may still close their
    // files through it while the program ends.
    static Win32FileSystem* const files = new Win32FileSystem();
    return *files;
}

}  // namespace zivore
