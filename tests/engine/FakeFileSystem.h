#pragma once
// An in-memory FileSystem for tests: files are byte strings under flat names.
// It counts every system read and write with its size, holds the same sharing
// rule as the real layer (a held file can be read again but not written; a
// file held for writing cannot be opened again), and injects failures:
// a refused open, read, write or close, and a full disk.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileSystem.h"

namespace zivore {

class FakeFileSystem : public FileSystem {
public:
    static constexpr int kDiskFull = 112;

    // --- Setting up -------------------------------------------------------

    void AddFile(const std::string& name, std::string_view content, FileKind kind = FileKind::Disk) {
        Entry& entry = entries_[name];
        entry.data.assign(content.begin(), content.end());
        entry.directory = false;
        entry.kind = kind;
    }

    void AddFolder(const std::string& name) { entries_[name] = Entry{{}, true, FileKind::Unknown}; }

    // Every open of `name` fails with `code`.
    void RefuseOpen(const std::string& name, int code) { openFailures_[name] = code; }

    // The read (or write) with this number, counted from 1 over all reads
    // (writes) of the fake, fails with `code`; calls before and after work.
    void RefuseRead(int callNumber, int code) { readFailures_[callNumber] = code; }
    void RefuseWrite(int callNumber, int code) { writeFailures_[callNumber] = code; }

    // The next close fails with `code`; the handle is released all the same.
    void RefuseNextClose(int code) { closeFailure_ = code; }

    // All files together may hold at most this many bytes; a write that
    // does not fit stores nothing and fails with 112.
    void SetCapacity(std::size_t bytes) { capacity_ = bytes; }

    // --- Looking at the outcome -------------------------------------------

    bool Exists(const std::string& name) const { return entries_.count(name) != 0; }

    std::string Content(const std::string& name) const {
        const auto found = entries_.find(name);
        if (found == entries_.end()) {
            return {};
        }
        return std::string(found->second.data.begin(), found->second.data.end());
    }

    // The byte counts of the reads and of the attempted writes, in order.
    const std::vector<std::size_t>& Reads() const { return reads_; }
    const std::vector<std::size_t>& Writes() const { return writes_; }
    std::size_t OpenHandles() const { return handles_.size(); }
    // Every name an open was asked for, in order.
    const std::vector<std::string>& OpenedNames() const { return openedNames_; }

    // --- FileSystem ------------------------------------------------------

    int OpenForReading(const std::string& name, FileHandle& handle) override {
        handle = kNoFile;
        openedNames_.push_back(name);
        if (const auto failure = openFailures_.find(name); failure != openFailures_.end()) {
            return failure->second;
        }
        const auto found = entries_.find(name);
        if (found == entries_.end()) {
            return 2;
        }
        if (found->second.directory) {
            return 5;
        }
        if (IsHeld(name, true)) {
            return 32;
        }
        handle = Hold(name, false);
        return 0;
    }

    int OpenForWriting(const std::string& name, FileHandle& handle) override {
        handle = kNoFile;
        openedNames_.push_back(name);
        if (const auto failure = openFailures_.find(name); failure != openFailures_.end()) {
            return failure->second;
        }
        const auto found = entries_.find(name);
        if (found != entries_.end() && found->second.directory) {
            return 5;
        }
        if (IsHeld(name, false)) {
            return 32;
        }
        Entry& entry = entries_[name];
        entry.data.clear();
        handle = Hold(name, true);
        return 0;
    }

    FileKind KindOf(FileHandle handle) override {
        const Handle* held = Find(handle);
        return held == nullptr ? FileKind::Unknown : entries_[held->name].kind;
    }

    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        const int callNumber = static_cast<int>(reads_.size()) + 1;
        Handle* held = Find(handle);
        if (held == nullptr || held->writing) {
            reads_.push_back(0);
            return 6;
        }
        if (const auto failure = readFailures_.find(callNumber); failure != readFailures_.end()) {
            reads_.push_back(0);
            return failure->second;
        }
        const std::vector<std::uint8_t>& content = entries_[held->name].data;
        const std::size_t left = content.size() - held->offset;
        done = left < size ? left : size;
        for (std::size_t i = 0; i < done; ++i) {
            data[i] = content[held->offset + i];
        }
        held->offset += done;
        reads_.push_back(done);
        return 0;
    }

    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
        const int callNumber = static_cast<int>(writes_.size()) + 1;
        writes_.push_back(size);
        Handle* held = Find(handle);
        if (held == nullptr || !held->writing) {
            return 6;
        }
        if (const auto failure = writeFailures_.find(callNumber); failure != writeFailures_.end()) {
            return failure->second;
        }
        if (TotalBytes() + size > capacity_) {
            return kDiskFull;
        }
        std::vector<std::uint8_t>& content = entries_[held->name].data;
        content.insert(content.end(), data, data + size);
        return 0;
    }

    int Close(FileHandle handle) override {
        if (handles_.erase(handle) == 0) {
            return 6;
        }
        const int code = closeFailure_;
        closeFailure_ = 0;
        return code;
    }

    bool IsExistingFile(const std::string& name) override {
        const auto found = entries_.find(name);
        return found != entries_.end() && !found->second.directory;
    }

private:
    struct Entry {
        std::vector<std::uint8_t> data;
        bool directory = false;
        FileKind kind = FileKind::Disk;
    };
    struct Handle {
        std::string name;
        bool writing = false;
        std::size_t offset = 0;
    };

    // A reader may join readers only; a writer may join nobody.
    bool IsHeld(const std::string& name, bool byWriterOnly) const {
        for (const auto& [number, held] : handles_) {
            if (held.name == name && (!byWriterOnly || held.writing)) {
                return true;
            }
        }
        return false;
    }

    FileHandle Hold(const std::string& name, bool writing) {
        const FileHandle handle = nextHandle_++;
        handles_[handle] = Handle{name, writing, 0};
        return handle;
    }

    Handle* Find(FileHandle handle) {
        const auto found = handles_.find(handle);
        return found == handles_.end() ? nullptr : &found->second;
    }

    std::size_t TotalBytes() const {
        std::size_t total = 0;
        for (const auto& [name, entry] : entries_) {
            total += entry.data.size();
        }
        return total;
    }

    std::map<std::string, Entry> entries_;
    std::map<FileHandle, Handle> handles_;
    std::map<std::string, int> openFailures_;
    std::map<int, int> readFailures_;
    std::map<int, int> writeFailures_;
    int closeFailure_ = 0;
    std::size_t capacity_ = static_cast<std::size_t>(-1);
    FileHandle nextHandle_ = 100;
    std::vector<std::size_t> reads_;
    std::vector<std::size_t> writes_;
    std::vector<std::string> openedNames_;
};

}  // namespace zivore
