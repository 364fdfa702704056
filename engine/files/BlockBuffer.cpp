#include "files/BlockBuffer.h"

#include <algorithm>
#include <cstring>

namespace zivore {

std::uint8_t* BlockBuffer::Block() {
    if (!block_) {
        block_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
    }
    return block_.get();
}

int BlockBuffer::Read(BlockFile& file, std::uint8_t* data, std::size_t size, std::size_t& done) {
    done = 0;
    if (size == 0) {
        return 0;
    }
    if (start_ == end_) {
        if (size >= kDirectSize) {
            return file.ReadSome(data, size, done);
        }
        start_ = 0;
        end_ = 0;
        std::size_t got = 0;
        if (const int code = file.ReadSome(Block(), kBlockSize, got); code != 0) {
            return code;
        }
        end_ = got;
    }
    done = std::min(size, end_ - start_);
    std::memcpy(data, block_.get() + start_, done);
    start_ += done;
    return 0;
}

int BlockBuffer::Write(BlockFile& file, const std::uint8_t* data, std::size_t size) {
    if (waiting_ + size < kBlockSize && size < kDirectSize) {
        std::memcpy(Block() + waiting_, data, size);
        waiting_ += size;
        return 0;
    }
    // The edge lies past the waiting bytes: either these reach the block's
    // end, itself an edge, or they are at least one edge long.
    const std::size_t waiting = waiting_;
    const std::size_t fromData = (waiting + size) / kWriteAlignment * kWriteAlignment - waiting;
    waiting_ = 0;
    if (const int code = file.WriteAll(block_.get(), waiting, data, fromData); code != 0) {
        if (failedWrite_ == 0) failedWrite_ = code;
        return code;
    }
    if (fromData < size) {
        std::memcpy(Block(), data + fromData, size - fromData);
        waiting_ = size - fromData;
    }
    return 0;
}

int BlockBuffer::Flush(BlockFile& file) {
    const std::size_t waiting = waiting_;
    waiting_ = 0;
    return waiting == 0 ? 0 : file.WriteAll(block_.get(), waiting, nullptr, 0);
}

}  // namespace zivore
