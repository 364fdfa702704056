#pragma once
// The read-ahead and write-behind of up to 1 MiB beneath a regular file of
// the system layers, the same on every system: the layer gives it the
// system's calls for the file (BlockFile), and the buffer decides when they
// are made and how large.
//
// Reading: a read finds its bytes in the block, or refills the block with one
// system read of 1 MiB, or of the file's size (rounded up to 64 KiB) for a
// smaller file; a read of at least kDirectSize that finds the block empty
// goes straight into the caller's memory.
//
// Writing: bytes gather in the block until a write would reach 1 MiB or is
// at least kDirectSize long. The waiting bytes and the new ones then go out in
// one call up to the last edge of kWriteAlignment in the file that they reach,
// the new ones straight from the caller's memory, and the rest of them waits.
// So every write but the last one at the flush starts and ends on such an
// edge, and the system fills whole large pages of its cache instead of
// splitting them at the ends of every write. The block grows with the bytes
// that wait, so a small file's is small.
//
// A failed write drops what waited with it and the rest of its own bytes: the
// caller learns of the failure once, and no byte is written twice.
//
// The blocks are not zeroed, and a layer keeps them in a BlockStore from one
// file to the next: a batch of files allocates them with the first ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zivore {

// The system calls of one open regular file.
class BlockFile {
public:
    // Reads up to `size` bytes at the file's position; `done` is the count
    // read, 0 at the end.
    virtual int ReadSome(std::uint8_t* data, std::size_t size, std::size_t& done) = 0;
    // Writes `firstSize` bytes from `first`, then `secondSize` from `second`
    // (either may be 0), all of them or fails.
    virtual int WriteAll(const std::uint8_t* first,
                         std::size_t firstSize,
                         const std::uint8_t* second,
                         std::size_t secondSize) = 0;

protected:
    ~BlockFile() = default;
};

// Storage of a block buffer.
struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The blocks of a layer's buffers that no open file holds, kept for the
// next files: at most kKept, the larger ones. Any thread may take and give.
class BlockStore {
public:
    static constexpr std::size_t kKept = 4;

    // A block of at least `size` bytes: the smallest kept one that large,
    // or a new one.
    Block Take(std::size_t size);
    void Give(Block block);

private:
    std::mutex lock_;
    std::vector<Block> kept_;
};

class BlockBuffer {
public:
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
    // Reads at least this large that find the block empty, and writes at
    // least this large, go between the file and the caller's memory
    // without a copy through the block.
    static constexpr std::size_t kDirectSize = std::size_t{64} << 10;
    // The edges in the file that writes start and end on.
    static constexpr std::size_t kWriteAlignment = std::size_t{64} << 10;
    static_assert(kWriteAlignment <= kDirectSize && kBlockSize % kWriteAlignment == 0,
                  "a write that leaves the block reaches an edge past the waiting bytes");

    // The blocks come from `store` and go back to it (without one, they are
    // allocated and freed).
    explicit BlockBuffer(BlockStore* store = nullptr) : store_(store) {}
    ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    // The file read holds `size` bytes (it may grow): its block need be no
    // larger, rounded up to kWriteAlignment.
    void SizeForReading(std::uint64_t size);

    // Reads up to `size` bytes; `done` is the count read, 0 at the end.
    int Read(BlockFile& file, std::uint8_t* data, std::size_t size, std::size_t& done);
    int Write(BlockFile& file, const std::uint8_t* data, std::size_t size);
    // Writes out what waits; the bytes leave the block whether or not the
    // system takes them.
    int Flush(BlockFile& file);
    // The bytes written but not yet handed to the system.
    std::size_t Waiting() const { return waiting_; }
    // The code of the first Write that failed, or 0: the file then lacks
    // bytes, which a layer must not publish as complete.
    int FailedWrite() const { return failedWrite_; }

private:
    // The block, of at least `size` bytes, holding the waiting bytes.
    std::uint8_t* BlockOf(std::size_t size);

    BlockStore* const store_;
    // Taken at the first use, so that a file never read or written through
    // the block costs no memory.
    Block block_;
    // Reading: the size of one system read.
    std::size_t readSize_ = kBlockSize;
    // Reading: block_[start_, end_) not yet handed out.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // Writing: block_[0, waiting_) not yet written.
    std::size_t waiting_ = 0;
    int failedWrite_ = 0;
};

}  // namespace zivore
