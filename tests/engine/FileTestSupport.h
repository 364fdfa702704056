#pragma once
// Small helpers shared by the tests that touch files.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../PortableMkdtemp.h"
#include "Errors.h"
#include "PlatformFile.h"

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

// The system's file layer, remembering the largest read asked of it: a read
// of a whole chunk shows that the chunked path ran.
class ObservedFiles final : public FileSystem {
public:
    int OpenForReading(const std::string& name, FileHandle& handle) override {
        return real_.OpenForReading(name, handle);
    }
    int OpenForWriting(const std::string& name, FileHandle& handle) override {
        return real_.OpenForWriting(name, handle);
    }
    FileKind KindOf(FileHandle handle) override { return real_.KindOf(handle); }
    std::uint64_t SizeOf(FileHandle handle) override { return real_.SizeOf(handle); }
    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        largestRead = std::max(largestRead, size);
        return real_.Read(handle, data, size, done);
    }
    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
        return real_.Write(handle, data, size);
    }
    int Close(FileHandle handle) override { return real_.Close(handle); }
    void Discard(FileHandle handle) override { real_.Discard(handle); }
    bool IsExistingFile(const std::string& name) override { return real_.IsExistingFile(name); }

    std::size_t largestRead = 0;

private:
    FileSystem& real_ = SystemFileSystem();
};

}  // namespace zivore
