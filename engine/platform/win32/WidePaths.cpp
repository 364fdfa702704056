#include "platform/win32/WidePaths.h"

#include <climits>
#include <cstring>
#include <cwchar>

#include "files/ErrorCodes.h"

namespace zivore {

using namespace codes;

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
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
        // Without a further backslash this steps past the end and stops the loop; doubled
        // backslashes give entries of length 0.
        start = end + 1;
    }
    return false;
}

}  // namespace

int LastErrorCode() {
    const DWORD error = GetLastError();
    // Callers take 0 as success, so a failure must never come back as 0.
    return error == ERROR_SUCCESS ? kIoDevice : static_cast<int>(error);
}

bool Widen(const std::string& text, std::wstring& wide) {
    wide.clear();
    // The system call takes an int length, and -1 would mean NUL-terminated text.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    // Empty text also gives 0 units, so it fails here.
    if (units <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(units));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), units) == units;
}

int SystemPath(const std::string& name, std::wstring& path) {
    path.clear();
    if (name.empty()) {
        return kPathNotFound;
    }
    std::wstring given;
    if (name.find('\0') != std::string::npos || !Widen(name, given)) {
        return kInvalidName;
    }
    // An already prefixed name skips the system's resolving, so "." and ".." stay in it as
    // written.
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
        // Success returns the length without the NUL, a short buffer the size with it. A 300-unit
        // path returns 301 against 260, then 300 against 301.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);  // the size needed, its NUL included
    }
    // Devices are tested before shares, because both begin with two backslashes.
    if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) {
        path = given;
    } else if (StartsWith(full, L"\\\\")) {
        // \\server\share\a becomes \\?\UNC\server\share\a.
        path = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        path = L"\\\\?\\" + full;
    }
    return HasOverlongEntry(path) ? kNameTooLong : 0;
}

bool FinalPathOf(HANDLE handle, std::wstring& path) {
    std::wstring final(MAX_PATH, L'\0');
    // The second try uses the reported size; path is assigned only on success.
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

}  // namespace zivore
