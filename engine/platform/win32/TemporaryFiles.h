#pragma once
// The temporary files that regular destinations are written to beside their
// final names, and their removal when the program is interrupted (Ctrl-C,
// Ctrl-Break, the console closed). For Windows builds only.

#include <mutex>
#include <string>
#include <vector>

#include "files/FileSystem.h"
#include "platform/win32/WindowsApi.h"

namespace zivore {

// Creates ".NAME.zivore-XXXXXX.tmp" in the destination's folder, hidden, open
// for writing with the right to delete it and without sharing. A long NAME is
// cut (never inside a surrogate pair) so that the entry stays within 255
// units.
int CreateTemporaryBeside(const std::wstring& destinationPath, HANDLE& handle, std::wstring& temporaryPath);

// Marks a file opened with DELETE access to go when its last handle closes.
bool MarkForDeletion(HANDLE handle);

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

    static BOOL WINAPI OnConsoleControl(DWORD event);

    std::mutex mutex_;
    bool handlerSet_ = false;
    std::vector<Entry> entries_;
};

}  // namespace zivore
