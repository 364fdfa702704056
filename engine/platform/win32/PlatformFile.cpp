// The file layer on Windows: CreateFileW and its share modes, the system's own
// error codes (GetLastError), names in UTF-8 turned into UTF-16 long paths.
//
// - The source is held with FILE_SHARE_READ: others may read it, nobody may
//   write, rename or delete it. A destination is held without sharing. So the
//   system itself refuses a second writer (32), and the layer also compares
//   file identities (volume serial number and file index), which catches the
//   source under another name or a hard link wherever share modes do not.
// - A destination that is a disk file with one link, or new, is written into
//   a hidden temporary file beside it, ".NAME.zivore-XXXXXX.tmp", that Close
//   moves over the destination; Discard deletes it, and Ctrl-C, Ctrl-Break and
//   closing the console delete it too. The destination itself is held open
//   the whole time, neither truncated nor changed until that move. Devices,
//   pipes and files with several links are written in place.
// - A source whose size or last write time has changed at its Close fails
//   that Close with 32.
// - Disk files are read and written in blocks of 1 MiB; devices and pipes
//   get one system call per call.

#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/ErrorCodes.h"
#include "files/FileSystem.h"

namespace zivore {

namespace {

using namespace codes;

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Reads and writes at least this large go straight between the caller's
// memory and the file, without a copy through the block.
constexpr std::size_t kDirectSize = std::size_t{64} << 10;
// ReadFile and WriteFile take at most this many bytes at once.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

int LastErrorCode() {
    const DWORD error = GetLastError();
    // A failure the system gives no reason for is reported as a device error.
    return error == ERROR_SUCCESS ? kIoDevice : static_cast<int>(error);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool Widen(const std::string& text, std::wstring& wide) {
    wide.clear();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), units) == units;
}

// True when an entry of the path is longer than 255 UTF-16 units, more than
// any file system takes.
bool HasOverlongEntry(const std::wstring& path) {
    constexpr std::size_t kLongestEntry = 255;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        if (end - start > kLongestEntry) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The name in the form the system takes at any length: made absolute against
// the current folder by the system's own rules (which also resolve "." and
// "..", turn "/" into "\" and drop trailing dots and blanks), then written as
// \\?\C:\... or \\?\UNC\server\share\... A device name such as NUL or CON
// (whose full form is \\.\NUL) is passed on as it was given.
// An entry longer than 255 units is refused with 206, the code of a name
// too long, whatever the file system beneath would have said.
int SystemPath(const std::string& name, std::wstring& path) {
    path.clear();
    if (name.empty()) {
        return kPathNotFound;
    }
    std::wstring given;
    if (name.find('\0') != std::string::npos || !Widen(name, given)) {
        return kInvalidName;
    }
    if (StartsWith(given, L"\\\\?\\") || StartsWith(given, L"\\\\.\\")) {
        path = given;
        return HasOverlongEntry(path) ? kNameTooLong : 0;
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return LastErrorCode();
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);  // the size needed, its NUL included
    }
    if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) {
        path = given;
    } else if (StartsWith(full, L"\\\\")) {
        path = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        path = L"\\\\?\\" + full;
    }
    return HasOverlongEntry(path) ? kNameTooLong : 0;
}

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

// The name the system itself has for an open file, symbolic links and
// junctions followed: \\?\C:\... or \\?\UNC\...; false when it gives none.
bool FinalPathOf(HANDLE handle, std::wstring& path) {
    std::wstring final(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return false;
        }
        if (length < final.size()) {
            final.resize(length);
            path = final;
            return true;
        }
        final.resize(length);  // the size needed, its NUL included
    }
    return false;
}

// Marks a file opened with DELETE access to go when its last handle closes.
bool MarkForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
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

// The temporary files of this process and the destinations it created, which
// an interruption (Ctrl-C, Ctrl-Break, the console closed) must remove before
// the process ends. The console's handler runs on a thread of its own, so
// every change and the handler itself take the lock.
class PendingFiles {
public:
    static PendingFiles& Instance() {
        // Never destroyed: the handler may run while the process ends.
        static PendingFiles* const pending = new PendingFiles();
        return *pending;
    }

    void Add(FileHandle id, HANDLE handle, const std::wstring& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!handlerSet_) {
            handlerSet_ = SetConsoleCtrlHandler(&PendingFiles::OnConsoleControl, TRUE) != 0;
        }
        entries_.push_back(Entry{id, handle, path});
    }

    // The entry's handle is about to be closed; its name stays pending.
    void ForgetHandle(FileHandle id, HANDLE handle) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& entry : entries_) {
            if (entry.id == id && entry.handle == handle) {
                entry.handle = INVALID_HANDLE_VALUE;
            }
        }
    }

    void Remove(FileHandle id) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
    }

private:
    struct Entry {
        FileHandle id;
        HANDLE handle;  // INVALID_HANDLE_VALUE once closed
        std::wstring path;
    };

    static BOOL WINAPI OnConsoleControl(DWORD /*event*/) {
        PendingFiles& pending = Instance();
        const std::lock_guard<std::mutex> lock(pending.mutex_);
        for (const Entry& entry : pending.entries_) {
            // An open file goes when the ending process closes its handle.
            if (entry.handle != INVALID_HANDLE_VALUE) {
                MarkForDeletion(entry.handle);
            } else {
                DeleteFileW(entry.path.c_str());
            }
        }
        // Not handled here: the system's own handler ends the process.
        return FALSE;
    }

    std::mutex mutex_;
    bool handlerSet_ = false;
    std::vector<Entry> entries_;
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
        return file != nullptr && !file->writing && file->kind == FileKind::Disk ? file->size : 0;
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override;
    bool CanReadAt(FileHandle handle) override {
        const OpenFile* file = Find(handle);
        return file != nullptr && !file->writing && file->kind == FileKind::Disk;
    }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override;
    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
    int Close(FileHandle handle) override;
    void Discard(FileHandle handle) override;
    bool IsExistingFile(const std::string& name) override;

private:
    struct OpenFile {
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
        // Disk files: the block read ahead (block[position, fill) still to
        // hand out) or the bytes gathered for the next write (block[0, fill)).
        std::vector<std::uint8_t> block;
        std::size_t position = 0;
        std::size_t fill = 0;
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

    OpenFile* Find(FileHandle handle) {
        for (const std::unique_ptr<OpenFile>& file : open_) {
            if (file->id == handle) {
                return file.get();
            }
        }
        return nullptr;
    }

    std::unique_ptr<OpenFile> Take(FileHandle handle) {
        for (auto entry = open_.begin(); entry != open_.end(); ++entry) {
            if ((*entry)->id == handle) {
                std::unique_ptr<OpenFile> file = std::move(*entry);
                open_.erase(entry);
                return file;
            }
        }
        return nullptr;
    }

    bool IsHeldAgainst(const FileIdentity& identity, bool forWriting) const {
        for (const std::unique_ptr<OpenFile>& file : open_) {
            if (file->identified && file->identity == identity && (forWriting || file->writing)) {
                return true;
            }
        }
        return false;
    }

    FileHandle Keep(std::unique_ptr<OpenFile> file) {
        file->id = nextId_++;
        const FileHandle id = file->id;
        open_.push_back(std::move(file));
        return id;
    }

    static int OpenDestination(const std::wstring& path, HANDLE& handle, bool& created);
    static int CreateTemporary(const std::wstring& destinationPath, HANDLE& handle, std::wstring& temporaryPath);
    static int FlushBlock(OpenFile& file);
    static void DropTemporary(OpenFile& file);
    static void ReleaseDestination(OpenFile& file);
    static int Publish(OpenFile& file);

    std::vector<std::unique_ptr<OpenFile>> open_;
    FileHandle nextId_ = 1;
};

int Win32FileSystem::OpenForReading(const std::string& name, FileHandle& handle) {
    handle = kNoFile;
    std::wstring path;
    if (const int code = SystemPath(name, path); code != 0) {
        return code;
    }
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: 5.
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return LastErrorCode();
    }
    auto file = std::make_unique<OpenFile>();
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
        file->block.resize(kBlockSize);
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

// Creates ".NAME.zivore-XXXXXX.tmp" in the destination's folder, hidden,
// open for writing with the right to delete it and without sharing.
int Win32FileSystem::CreateTemporary(const std::wstring& destinationPath, HANDLE& handle, std::wstring& temporaryPath) {
    const std::size_t slash = destinationPath.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : destinationPath.substr(0, slash + 1);
    std::wstring name = slash == std::wstring::npos ? destinationPath : destinationPath.substr(slash + 1);
    // A folder entry holds at most 255 UTF-16 units: a long name is cut
    // (never inside a surrogate pair) to leave room for the rest.
    constexpr std::size_t kRoom = 255 - std::char_traits<wchar_t>::length(L"..zivore-XXXXXX.tmp");
    if (name.size() > kRoom) {
        std::size_t cut = kRoom;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) {
            --cut;
        }
        name.resize(cut);
    }

    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static std::uint64_t state = 0;
    if (state == 0) {
        state = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32) ^ 0x9E3779B97F4A7C15u;
    }
    int code = kSharingViolation;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64: different letters for every try.
        state += 0x9E3779B97F4A7C15u;
        std::uint64_t bits = state;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
        bits ^= bits >> 31;
        std::wstring letters(6, L'x');
        for (wchar_t& letter : letters) {
            letter = kLetters[bits % 36];
            bits /= 36;
        }
        temporaryPath = folder;
        temporaryPath += L'.';
        temporaryPath += name;
        temporaryPath += L".zivore-";
        temporaryPath += letters;
        temporaryPath += L".tmp";
        handle = CreateFileW(temporaryPath.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return 0;
        }
        code = LastErrorCode();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    temporaryPath.clear();
    return code;
}

int Win32FileSystem::OpenForWriting(const std::string& name, FileHandle& handle) {
    handle = kNoFile;
    std::wstring path;
    if (const int code = SystemPath(name, path); code != 0) {
        return code;
    }
    HANDLE opened = INVALID_HANDLE_VALUE;
    bool created = false;
    if (const int code = OpenDestination(path, opened, created); code != 0) {
        return code;
    }
    auto file = std::make_unique<OpenFile>();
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

    bool inPlace = info.nNumberOfLinks > 1;
    if (!inPlace) {
        // A destination reached through a symbolic link is replaced where the
        // link leads, and the link stays a link.
        std::wstring finalPath = path;
        if (!created && !FinalPathOf(opened, finalPath)) {
            finalPath = path;
        }
        HANDLE temporary = INVALID_HANDLE_VALUE;
        std::wstring temporaryPath;
        const int code = CreateTemporary(finalPath, temporary, temporaryPath);
        if (code == kAccessDenied) {
            // A folder that lets its files be written but takes no new ones.
            inPlace = true;
        } else if (code != 0) {
            return refuse(code);
        } else {
            file->destination = opened;
            file->handle = temporary;
            file->destinationPath = finalPath;
            file->temporaryPath = temporaryPath;
            if (!created) {
                // What the destination's attributes were, less read-only,
                // which an open for writing would not have passed.
                const DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
                file->attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
            }
        }
    }
    if (inPlace && !created) {
        FILE_END_OF_FILE_INFO end{};
        if (SetFileInformationByHandle(opened, FileEndOfFileInfo, &end, sizeof end) == 0) {
            return refuse(LastErrorCode());
        }
    }
    file->block.resize(kBlockSize);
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
    if (file->block.empty()) {
        return ReadOnce(file->handle, data, size, done);
    }
    if (file->position == file->fill) {
        // A large request bypasses the block.
        if (size >= kDirectSize) {
            return ReadOnce(file->handle, data, size, done);
        }
        file->position = 0;
        file->fill = 0;
        std::size_t count = 0;
        if (const int code = ReadOnce(file->handle, file->block.data(), kBlockSize, count); code != 0) {
            return code;
        }
        file->fill = count;
    }
    done = std::min(size, file->fill - file->position);
    std::memcpy(data, file->block.data() + file->position, done);
    file->position += done;
    return 0;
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
    // The gathered bytes leave the block whether or not the system takes them.
    const std::size_t count = file.fill;
    file.fill = 0;
    return count == 0 ? 0 : WriteAll(file.handle, file.block.data(), count);
}

int Win32FileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    OpenFile* file = Find(handle);
    if (file == nullptr || !file->writing) {
        return kInvalidHandle;
    }
    if (file->block.empty()) {
        return WriteAll(file->handle, data, size);
    }
    if (size >= kDirectSize) {
        // What waits goes first, then the large piece without a copy.
        if (const int code = FlushBlock(*file); code != 0) {
            return code;
        }
        return WriteAll(file->handle, data, size);
    }
    while (size > 0) {
        const std::size_t room = std::min(size, kBlockSize - file->fill);
        std::memcpy(file->block.data() + file->fill, data, room);
        file->fill += room;
        data += room;
        size -= room;
        if (file->fill == kBlockSize) {
            if (const int code = FlushBlock(*file); code != 0) {
                return code;
            }
        }
    }
    return 0;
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
// destination. Only the move changes the destination; every failure before
// it leaves the destination as it was and removes the temporary file.
int Win32FileSystem::Publish(OpenFile& file) {
    int code = FlushBlock(file);
    if (code == 0 && FlushFileBuffers(file.handle) == 0) {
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
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (created ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (MoveFileExW(file.temporaryPath.c_str(), file.destinationPath.c_str(), flags) == 0) {
        code = LastErrorCode();
        DeleteFileW(file.temporaryPath.c_str());
    }
    return code;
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
        // Nobody can write the source while it is held, but a change that
        // came past the share modes is no longer the file the run began with.
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file->handle, &info) == 0) {
            code = LastErrorCode();
        } else if (SizeOfInfo(info) != file->size || CompareFileTime(&info.ftLastWriteTime, &file->lastWrite) != 0) {
            code = kSharingViolation;
        }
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

FileSystem& SystemFileSystem() {
    // Never destroyed: records held in static objects may still close their
    // files through it while the program ends.
    static Win32FileSystem* const files = new Win32FileSystem();
    return *files;
}

}  // namespace zivore
