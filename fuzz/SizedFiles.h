#pragma once
// The in-memory files of the run harnesses, with the source's size known
// once it is open, as the system's layer knows it for a disk file: the
// chunked run needs it. With atOffsets the source can also be read at
// offsets, from several threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "FakeFileSystem.h"

namespace zivore {

class SizedFiles final : public FakeFileSystem {
public:
    int OpenForReading(const std::string& name, FileHandle& handle) override {
        const int code = FakeFileSystem::OpenForReading(name, handle);
        if (code == 0) sources_[handle] = Content(name);
        return code;
    }
    std::uint64_t SizeOf(FileHandle handle) override {
        const auto found = sources_.find(handle);
        return found == sources_.end() ? 0 : found->second.size();
    }
    bool CanReadAt(FileHandle handle) override { return atOffsets && sources_.count(handle) != 0; }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        done = 0;
        const auto found = sources_.find(handle);
        if (found == sources_.end()) return 6;
        const std::string& content = found->second;
        if (offset < content.size()) {
            done = std::min(size, content.size() - static_cast<std::size_t>(offset));
            std::memcpy(data, content.data() + offset, done);
        }
        return 0;
    }

    bool atOffsets = false;

private:
    std::map<FileHandle, std::string> sources_;
};

}  // namespace zivore
