/*
 * Answers questions about names on Windows, such as whether two of them lead to one destination
 * and what kind of entry one is, and makes and removes private copies of a source file. UTF-8
 * names are turned into system paths before a file is opened. A private copy is held in two
 * places: PendingFiles, under an id, and a map from its name to that id. MakePrivateCopy fills
 * both and RemovePrivateCopy empties both, with one mutex guarding the map and the id counter.
 */
#include "PlatformFiles.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/TemporaryFiles.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/WindowsApi.h"

namespace zivore::cli {
namespace {

// UTF-16 units kept two bytes each: a key, not a text to show.
std::string KeyOf(const char* kind, const std::wstring& text) {
    // Low byte first: the unit 0x0041 adds the bytes 0x41 and 0x00. The key can thus hold zero
    // bytes and must be compared as a std::string, not as a C string. Lone surrogates stay
    // distinct, which a conversion to UTF-8 would not ensure.
    std::string key = kind;
    for (const wchar_t unit : text) {
        key += static_cast<char>(unit & 0xFF);
        key += static_cast<char>((unit >> 8) & 0xFF);
    }
    return key;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted or written; a failed conversion gives an empty text.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                            nullptr);
    }
    return text;
}

std::string CodeText(int code) { return "system error " + std::to_string(code); }

// The private copies made, by their UTF-8 names, with the id under which the
// interruption's list holds each.
struct Copies {
    std::mutex mutex;
    std::map<std::string, FileHandle> ids;
    // Ids below every handle the file layer gives out.
    FileHandle next = -1000;
};

Copies& MadeCopies() {
    // Never freed, so it can still be used while static objects are being destroyed at exit.
    static Copies* const copies = new Copies();
    return *copies;
}

}  // namespace

// The key's first word keeps its three kinds apart: "file" for an entry identified by volume and
// index, "new" for a full path, "name" for a name that SystemPath refuses. Two hard links to one
// file share a "file" key although their paths differ.
std::string DestinationKey(const std::string& name) {
    std::wstring path;
    if (SystemPath(name, path) != 0) return "name " + name;
    // Only attributes are asked for and all sharing is allowed, so a file in use elsewhere can
    // still be identified. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
        // When the system gives no identity, the path key below is used, as for a name that does
        // not exist.
        if (known) {
            return "file " + std::to_string(info.dwVolumeSerialNumber) + ':' + std::to_string(info.nFileIndexHigh) +
                   ':' + std::to_string(info.nFileIndexLow);
        }
    }
    // A new name: the full path, in the upper case by which the system
    // compares names.
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return KeyOf("new ", path);
}

// A new name's key is its full path, made without looking at its folders:
// there is nothing to look up once.
std::string DestinationKeys::Of(const std::string& name) { return DestinationKey(name); }

EntryKind KindOfEntry(const std::string& name) {
    std::uintmax_t size = 0;
    return KindOfEntry(name, size);
}

EntryKind KindOfEntry(const std::string& name, std::uintmax_t& size) {
    size = 0;
    std::wstring path;
    if (SystemPath(name, path) != 0) return EntryKind::Missing;
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Any failure to open counts as missing, not only a name that is absent.
    if (file == INVALID_HANDLE_VALUE) return EntryKind::Missing;
    EntryKind kind = EntryKind::Special;
    // Devices and pipes are not disk files and stay Special, with size 0.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        const bool folder = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A disk entry whose information cannot be read counts as a file of size 0.
        kind = folder ? EntryKind::Folder : EntryKind::File;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        if (known && !folder) size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    }
    CloseHandle(file);
    return kind;
}

std::filesystem::path PathOf(const std::string& name) {
    std::wstring wide;
    // A name that Widen refuses is passed on byte for byte, read in the library's narrow encoding.
    if (!Widen(name, wide)) return std::filesystem::path(name);
    return std::filesystem::path(wide);
}

std::string NameOf(const std::filesystem::path& path) { return Narrow(path.wstring()); }

// Returns "" on success and otherwise the problem's text. The two early returns leave `copy`
// untouched; after them a failure removes the temporary file again.
std::string MakePrivateCopy(const std::string& source, std::string& copy) {
    std::wstring path;
    if (const int code = SystemPath(source, path); code != 0) return CodeText(code);
    HANDLE to = INVALID_HANDLE_VALUE;
    std::wstring temporary;
    if (const int code = CreateTemporaryBeside(path, to, temporary); code != 0) return CodeText(code);
    FileHandle id = kNoFile;
    {
        const std::lock_guard<std::mutex> lock(MadeCopies().mutex);
        // Counts down, so the copies get -1000, -1001 and so on. The lock is dropped before the
        // copying, which may take long.
        id = MadeCopies().next--;
    }
    // Listed before the first byte is written, so an interruption halfway through the copying
    // finds the file.
    PendingFiles::Instance().Add(id, to, temporary);
    std::string problem;
    // Others may read the source meanwhile but not write to it; the open fails if someone already
    // has it open for writing.
    const HANDLE from = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (from == INVALID_HANDLE_VALUE) {
        problem = CodeText(LastErrorCode());
    } else {
        std::vector<char> block(std::size_t{1} << 20);
        for (;;) {
            DWORD count = 0;
            if (ReadFile(from, block.data(), static_cast<DWORD>(block.size()), &count, nullptr) == 0) {
                problem = CodeText(LastErrorCode());
                break;
            }
            // A successful read of no bytes is the end of the file.
            if (count == 0) break;
            DWORD wrote = 0;
            if (WriteFile(to, block.data(), count, &wrote, nullptr) == 0 || wrote != count) {
                problem = CodeText(LastErrorCode());
                break;
            }
        }
        CloseHandle(from);
    }
    // The run opens the copy again: the handle, which shares nothing, goes;
    // the name stays on the interruption's list.
    PendingFiles::Instance().ForgetHandle(id, to);
    CloseHandle(to);
    copy = Narrow(temporary);
    {
        const std::lock_guard<std::mutex> lock(MadeCopies().mutex);
        // Entered even after a failed copy, since RemovePrivateCopy finds its work by this entry.
        // The block ends first because that function locks the same mutex, which is not recursive.
        MadeCopies().ids[copy] = id;
    }
    if (!problem.empty()) {
        RemovePrivateCopy(copy);
        return problem;
    }
    return "";
}

void RemovePrivateCopy(const std::string& copy) {
    const std::lock_guard<std::mutex> lock(MadeCopies().mutex);
    const auto found = MadeCopies().ids.find(copy);
    // A name that was never a private copy, or is already removed, is left alone, so no other file
    // can be deleted through here.
    if (found == MadeCopies().ids.end()) return;
    std::wstring wide;
    if (Widen(copy, wide)) DeleteFileW(wide.c_str());
    // The file leaves the interruption's list only after the attempt to delete it, so there is no
    // moment at which it exists unlisted before that attempt.
    PendingFiles::Instance().Remove(found->second);
    MadeCopies().ids.erase(found);
}

}  // namespace zivore::cli
