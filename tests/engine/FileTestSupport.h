#pragma once
// Small helpers shared by the tests that touch files.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "Errors.h"
#include "PortableMkdtemp.h"
#include "files/FileSystem.h"

namespace zivore {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// `size` bytes that differ from one offset to the next, as from offset
// `from` on, so that a byte out of place or twice shows.
inline std::string Pattern(std::size_t from, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t at = from + i;
        bytes[i] = static_cast<char>((at * 131 + at / 251) % 256);
    }
    return bytes;
}

// The code of the EInOutError that `action` raises, or 0 when it raises none.
template <class Action>
int CodeOf(Action&& action) {
    try {
        action();
    } catch (const EInOutError& error) {
        return error.Code();
    }
    return 0;
}

// The system's file layer, remembering the largest read asked of it: one of
// a whole chunk shows that the chunked path ran. With offerReadAt false it
// hides its reads at offsets, as a layer without them would, so that the
// chunked path reads the source one block after another. It keeps no table
// of its own and counts with an atomic, so it holds to the threading rule of
// FileSystem.h as the system's layer does.
class ObservedFiles final : public FileSystem {
public:
    // From now on the reads of every file opened for reading fail from
    // `offset` on with `code`, by Read and by ReadAt alike: a read that
    // would reach past the offset stops there, returning the bytes before
    // it, and one that starts at it or later fails, returning nothing.
    void FailReadsFrom(std::uint64_t offset, int code) {
        readFaultAt_ = offset;
        readFaultCode_ = code;
    }
    void ReadsWork() { readFaultAt_ = kNoReadFault; }
    // From now on every read, by Read and by ReadAt, returns at most `most`
    // bytes, as from a pipe or a network file; 0 lifts the bound.
    void ReadInPiecesOf(std::size_t most) { readPiece_ = most; }

    int OpenForReading(const std::string& name, FileHandle& handle) override {
        const int code = real_.OpenForReading(name, handle);
        if (code == 0) SetReadPosition(handle, 0);
        if (code == 0 && onOpen) onOpen();
        return code;
    }
    int OpenForWriting(const std::string& name, FileHandle& handle) override {
        return real_.OpenForWriting(name, handle);
    }
    FileKind KindOf(FileHandle handle) override { return real_.KindOf(handle); }
    std::uint64_t SizeOf(FileHandle handle) override { return real_.SizeOf(handle); }
    bool Changed(FileHandle handle) override { return real_.Changed(handle); }
    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        Observe(size);
        const std::uint64_t position = ReadPosition(handle);
        if (const int fault = CutAtReadFault(position, size); fault != 0) {
            done = 0;
            return fault;
        }
        const int code = real_.Read(handle, data, size, done);
        SetReadPosition(handle, position + done);
        return code;
    }
    bool CanReadAt(FileHandle handle) override { return offerReadAt && real_.CanReadAt(handle); }
    bool CanReadAgain(FileHandle handle) override { return real_.CanReadAgain(handle); }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        Observe(size);
        if (onReadAt) onReadAt(size);
        if (const int fault = CutAtReadFault(offset, size); fault != 0) {
            done = 0;
            return fault;
        }
        return real_.ReadAt(handle, offset, data, size, done);
    }
    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
        return real_.Write(handle, data, size);
    }
    int Close(FileHandle handle) override { return real_.Close(handle); }
    void Discard(FileHandle handle) override { real_.Discard(handle); }
    bool IsExistingFile(const std::string& name) override { return real_.IsExistingFile(name); }

    bool offerReadAt = true;
    // Called after each open for reading.
    std::function<void()> onOpen;
    // Called before each read at an offset, with its size, on the thread
    // that reads; set while no file is read.
    std::function<void(std::size_t size)> onReadAt;
    // Reads at offsets come from several threads at once.
    std::atomic<std::size_t> largestRead{0};

private:
    void Observe(std::size_t size) {
        std::size_t largest = largestRead.load();
        while (size > largest && !largestRead.compare_exchange_weak(largest, size)) {
        }
    }

    // Cuts a read of `size` bytes from `offset` to a piece, and short of the
    // read fault; the fault's code when the read starts at it or past it,
    // otherwise 0.
    int CutAtReadFault(std::uint64_t offset, std::size_t& size) const {
        if (readPiece_ != 0 && size > readPiece_) size = readPiece_;
        if (offset >= readFaultAt_) return readFaultCode_;
        if (size > readFaultAt_ - offset) size = static_cast<std::size_t>(readFaultAt_ - offset);
        return 0;
    }

    // Where Read goes on in each file opened for reading.
    std::uint64_t ReadPosition(FileHandle handle) {
        const std::lock_guard lock(positionsMutex_);
        return readPositions_[handle];
    }
    void SetReadPosition(FileHandle handle, std::uint64_t position) {
        const std::lock_guard lock(positionsMutex_);
        readPositions_[handle] = position;
    }

    static constexpr std::uint64_t kNoReadFault = ~std::uint64_t{0};

    FileSystem& real_ = SystemFileSystem();
    std::uint64_t readFaultAt_ = kNoReadFault;
    int readFaultCode_ = 0;
    std::size_t readPiece_ = 0;
    std::mutex positionsMutex_;
    std::map<FileHandle, std::uint64_t> readPositions_;
};

}  // namespace zivore
