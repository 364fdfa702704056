/*
 * Turns small reads and writes of a file into large system calls, through one block of memory.
 * Reads hand out the span from start_ to end_ and refill it once it is used up; writes collect in
 * the first waiting_ bytes until enough are there to send. Both get their memory through BlockOf,
 * which draws on the store when there is one. Flush must come before destruction, since the
 * destructor gives the block back without writing what still waits.
 */
#include "files/BlockBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zivore {

namespace {

Block NewBlock(std::size_t size) { return Block{std::make_unique_for_overwrite<std::uint8_t[]>(size), size}; }

}  // namespace

Block BlockStore::Take(std::size_t size) {
    {
        // The lock ends with this scope, so a new block is allocated without holding up other
        // threads.
        const std::lock_guard<std::mutex> lock(lock_);
        auto best = kept_.end();
        for (auto at = kept_.begin(); at != kept_.end(); ++at) {
            if (at->size >= size && (best == kept_.end() || at->size < best->size)) best = at;
        }
        if (best != kept_.end()) {
            Block block = std::move(*best);
            kept_.erase(best);
            return block;
        }
    }
    return NewBlock(size);
}

void BlockStore::Give(Block block) {
    if (!block.bytes) return;
    const std::lock_guard<std::mutex> lock(lock_);
    if (kept_.size() < kKept) {
        kept_.push_back(std::move(block));
        return;
    }
    const auto smallest =
        std::min_element(kept_.begin(), kept_.end(), [](const Block& a, const Block& b) { return a.size < b.size; });
    // After the swap the parameter holds the smaller block, which is freed with it.
    if (smallest->size < block.size) std::swap(*smallest, block);
}

BlockBuffer::~BlockBuffer() {
    if (store_ != nullptr) store_->Give(std::move(block_));
}

void BlockBuffer::SizeForReading(std::uint64_t size) {
    // Room for one byte more, so that the read that finds the end is the
    // second, as with a full block.
    const std::uint64_t rounded = (size / kWriteAlignment + 1) * kWriteAlignment;
    // A size of 65,536 gives 131,072, and 0 gives 65,536.
    readSize_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, rounded));
}

std::uint8_t* BlockBuffer::BlockOf(std::size_t size) {
    if (block_.size < size) {
        const std::size_t grown = std::min(kBlockSize, std::max({size, 2 * block_.size, kWriteAlignment}));
        Block larger = store_ != nullptr ? store_->Take(grown) : NewBlock(grown);
        // The old block is given back only after this copy. A refill has nothing to save, as its
        // span is already used up.
        if (waiting_ > 0) std::memcpy(larger.bytes.get(), block_.bytes.get(), waiting_);
        if (store_ != nullptr) store_->Give(std::move(block_));
        block_ = std::move(larger);
    }
    return block_.bytes.get();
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
        if (const int code = file.ReadSome(BlockOf(readSize_), readSize_, got); code != 0) {
            return code;
        }
        end_ = got;
    }
    // A request larger than the rest of the span gets a short count, which does not mean the end.
    done = std::min(size, end_ - start_);
    std::memcpy(data, block_.bytes.get() + start_, done);
    start_ += done;
    return 0;
}

int BlockBuffer::Write(BlockFile& file, const std::uint8_t* data, std::size_t size) {
    if (waiting_ + size < kBlockSize && size < kDirectSize) {
        std::memcpy(BlockOf(waiting_ + size) + waiting_, data, size);
        waiting_ += size;
        return 0;
    }
    // The edge lies past the waiting bytes: either these reach the block's
    // end, itself an edge, or they are at least one edge long.
    const std::size_t waiting = waiting_;
    // With 1,000,000 bytes waiting and 50,000 new ones, 48,576 go out to reach 1,048,576 and 1,424
    // wait.
    const std::size_t fromData = (waiting + size) / kWriteAlignment * kWriteAlignment - waiting;
    // Cleared before the call, so that after a failure Flush has nothing to send again.
    waiting_ = 0;
    if (const int code = file.WriteAll(block_.bytes.get(), waiting, data, fromData); code != 0) {
        if (failedWrite_ == 0) failedWrite_ = code;
        return code;
    }
    if (fromData < size) {
        std::memcpy(BlockOf(size - fromData), data + fromData, size - fromData);
        waiting_ = size - fromData;
    }
    return 0;
}

int BlockBuffer::Flush(BlockFile& file) {
    const std::size_t waiting = waiting_;
    waiting_ = 0;
    return waiting == 0 ? 0 : file.WriteAll(block_.bytes.get(), waiting, nullptr, 0);
}

}  // namespace zivore
