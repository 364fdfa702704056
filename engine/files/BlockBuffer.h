#pragma once
// The read-ahead and write-behind of 1 MiB beneath a regular file of the
// system layers, the same on every system: the layer gives it the system's
// calls for the file (BlockFile), and the buffer decides when they are made
// and how large.
//
// Reading: a read finds its bytes in the block, or refills the block with one
// system read of 1 MiB; a read of at least kDirectSize that finds the block
// empty goes straight into the caller's memory.
//
// Writing: bytes gather in the block until a write would reach its end or is
// at least kDirectSize long. The waiting bytes and the new ones then go out in
// one call up to the last edge of kWriteAlignment in the file that they reach,
// the new ones straight from the caller's memory, and the rest of them waits.
// So every write but the last one at the flush starts and ends on such an
// edge, and the system fills whole large pages of its cache instead of
// splitting them at the ends of every write.
//
// A failed write drops what waited with it and the rest of its own bytes: the
// caller learns of the failure once, and no byte is written twice.

#include <cstddef>
#include <cstdint>
#include <memory>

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
    std::uint8_t* Block();

    // Made at the first use, so that a file never read or written through
    // the block costs no memory.
    std::unique_ptr<std::uint8_t[]> block_;
    // Reading: block_[start_, end_) not yet handed out.
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    // Writing: block_[0, waiting_) not yet written.
    std::size_t waiting_ = 0;
    int failedWrite_ = 0;
};

}  // namespace zivore
