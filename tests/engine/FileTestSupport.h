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
    int OpenForReading(const std::string& name, FileHandle& handle) override {
        const int code = real_.OpenForReading(name, handle);
        if (code == 0 && onOpen) onOpen();
        return code;
    }
    int OpenForWriting(const std::string& name, FileHandle& handle) override {
        return real_.OpenForWriting(name, handle);
    }
    FileKind KindOf(FileHandle handle) override { return real_.KindOf(handle); }
    std::uint64_t SizeOf(FileHandle handle) override { return real_.SizeOf(handle); }
    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        Observe(size);
        return real_.Read(handle, data, size, done);
    }
    bool CanReadAt(FileHandle handle) override { return offerReadAt && real_.CanReadAt(handle); }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        Observe(size);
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
    // Reads at offsets come from several threads at once.
    std::atomic<std::size_t> largestRead{0};

private:
    void Observe(std::size_t size) {
        std::size_t largest = largestRead.load();
        while (size > largest && !largestRead.compare_exchange_weak(largest, size)) {
        }
    }

    FileSystem& real_ = SystemFileSystem();
};

}  // namespace zivore
