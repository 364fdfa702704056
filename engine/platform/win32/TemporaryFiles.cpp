#include "platform/win32/TemporaryFiles.h"

#include <atomic>
#include <cstdint>

#include "files/ErrorCodes.h"
#include "platform/win32/WidePaths.h"

namespace zivore {

using namespace codes;

bool MarkForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

int CreateTemporaryBeside(const std::wstring& destinationPath, HANDLE& handle, std::wstring& temporaryPath) {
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
    // splitmix64 over a counter that every try, on any thread, moves on.
    static std::atomic<std::uint64_t> state{GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32)};
    int code = kSharingViolation;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t bits = state.fetch_add(0x9E3779B97F4A7C15u) + 0x9E3779B97F4A7C15u;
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

BOOL WINAPI PendingFiles::OnConsoleControl(DWORD /*event*/) {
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

}  // namespace zivore
