#include "PlatformFiles.h"

#include <string>

#include "platform/win32/WidePaths.h"
#include "platform/win32/WindowsApi.h"

namespace zivore::cli {
namespace {

// UTF-16 units kept two bytes each: a key, not a text to show.
std::string KeyOf(const char* kind, const std::wstring& text) {
    std::string key = kind;
    for (const wchar_t unit : text) {
        key += static_cast<char>(unit & 0xFF);
        key += static_cast<char>((unit >> 8) & 0xFF);
    }
    return key;
}

}  // namespace

std::string DestinationKey(const std::string& name) {
    std::wstring path;
    if (SystemPath(name, path) != 0) return "name " + name;
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(file, &info) != 0;
        CloseHandle(file);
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

bool IsFolder(const std::string& name) {
    std::wstring path;
    if (SystemPath(name, path) != 0) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zivore::cli
