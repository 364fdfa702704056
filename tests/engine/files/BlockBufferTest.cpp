// The block buffer beneath both systems' regular files, over a file in memory
// that records every system call: which bytes reach the file, in how many
// calls, on which edges, and what a failed call leaves behind.

#include "files/BlockBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileTestSupport.h"

namespace zivore {
namespace {

constexpr std::size_t kBlock = BlockBuffer::kBlockSize;
constexpr std::size_t kEdge = BlockBuffer::kWriteAlignment;

// A file in memory. Its writes can be made to fail from the n-th call on,
// after taking some of their bytes, as a system call that fills the disk.
class MemoryFile final : public BlockFile {
public:
    int ReadSome(std::uint8_t* data, std::size_t size, std::size_t& done) override {
        readSizes.push_back(size);
        if (failRead) {
            done = 0;
            return 1117;
        }
        done = std::min(size, content.size() - position);
        std::copy_n(content.data() + position, done, data);
        position += done;
        return 0;
    }

    int WriteAll(const std::uint8_t* first,
                 std::size_t firstSize,
                 const std::uint8_t* second,
                 std::size_t secondSize) override {
        writes.push_back({content.size(), firstSize + secondSize});
        if (firstSize > 0) blocks.push_back(first);
        if (failFromWrite != 0 && writes.size() >= failFromWrite) {
            // A part of the bytes goes in before the failure.
            const std::size_t taken = std::min(firstSize, std::size_t{1000});
            content.append(reinterpret_cast<const char*>(first), taken);
            return 112;
        }
        content.append(reinterpret_cast<const char*>(first), firstSize);
        content.append(reinterpret_cast<const char*>(second), secondSize);
        return 0;
    }

    struct Call {
        std::size_t offset;
        std::size_t size;
    };
    std::string content;
    std::size_t position = 0;
    bool failRead = false;
    std::size_t failFromWrite = 0;  // the number of the first failing call, from 1; 0 for none
    std::vector<std::size_t> readSizes;
    std::vector<Call> writes;
    // The blocks that waiting bytes were written from.
    std::vector<const std::uint8_t*> blocks;
};

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// The mixes of write sizes a run makes: small puts, pieces that reach the
// block's end, large ones around the edges and beyond the block.
const std::vector<std::vector<std::size_t>> kWriteMixes = {
    {128, 128, 5, 1},
    {1, 127, 65535, 65536, 65537, 1},
    {300000, 128, 300000, 5, 200000},
    {128, 128, 1048575, 1, 1048576, 3 << 20, 7},
    {65536, 65536, 131072, 100},
    {1048000, 1000, 1000, 70000},
    {kBlock - 1, 1, kBlock, kBlock + 1},
};

// With blocks from a store, which a buffer grows as bytes wait, and without.
TEST(BlockBuffer, WritesKeepEveryByteInOrderAndEndOnTheEdges) {
    BlockStore store;
    for (const std::vector<std::size_t>& sizes : kWriteMixes) {
        for (BlockStore* const blocks : {static_cast<BlockStore*>(nullptr), &store}) {
            MemoryFile file;
            BlockBuffer buffer(blocks);
            std::string expected;
            for (const std::size_t size : sizes) {
                const std::string piece = Pattern(expected.size(), size);
                ASSERT_EQ(buffer.Write(file, Bytes(piece), size), 0);
                expected += piece;
                EXPECT_LT(buffer.Waiting(), kBlock) << "a full block waits for nothing";
                EXPECT_EQ(file.content.size() + buffer.Waiting(), expected.size());
            }
            const std::size_t beforeFlush = file.writes.size();
            ASSERT_EQ(buffer.Flush(file), 0);
            EXPECT_EQ(buffer.Waiting(), 0u);
            ASSERT_EQ(file.content.size(), expected.size());
            EXPECT_TRUE(file.content == expected) << "the bytes differ";
            // Every write before the flush starts and ends on an edge.
            for (std::size_t i = 0; i < beforeFlush; ++i) {
                EXPECT_EQ(file.writes[i].offset % kEdge, 0u) << "write " << i;
                EXPECT_EQ(file.writes[i].size % kEdge, 0u) << "write " << i;
            }
            // Small writes gather: never more system writes than one per edge
            // reached, plus the flush.
            EXPECT_LE(file.writes.size(), expected.size() / kEdge + 1);
        }
    }
}

TEST(BlockBuffer, SmallWritesWaitUntilTheBlockIsFull) {
    MemoryFile file;
    BlockBuffer buffer;
    const std::string piece = Pattern(0, 128);
    for (std::size_t written = 0; written + 128 < kBlock; written += 128) {
        ASSERT_EQ(buffer.Write(file, Bytes(piece), 128), 0);
    }
    EXPECT_TRUE(file.writes.empty());
    ASSERT_EQ(buffer.Write(file, Bytes(piece), 128), 0);
    ASSERT_EQ(file.writes.size(), 1u);
    EXPECT_EQ(file.writes[0].size, kBlock);
    EXPECT_EQ(buffer.Flush(file), 0);
    EXPECT_EQ(file.writes.size(), 1u) << "a flush with nothing waiting writes nothing";
}

// A failed write reports its code once: neither what waited nor the rest of
// its own bytes stay behind to be written again by a later write or the flush.
TEST(BlockBuffer, FailedWriteLeavesNothingToWriteAgain) {
    const struct {
        const char* what;
        std::size_t waiting;  // gathered before the failing write
        std::size_t size;     // the failing write
    } cases[] = {
        {"a large write after small ones", 1000, 3 << 20},
        {"a write that fills the block", kBlock - 10, 100},
        {"a large write with nothing waiting", 0, kBlock + 77},
    };
    for (const auto& c : cases) {
        MemoryFile file;
        BlockBuffer buffer;
        // Gathered in pieces that wait in the block.
        const std::string before = Pattern(0, c.waiting);
        for (std::size_t at = 0; at < before.size(); at += 60000) {
            const std::size_t size = std::min<std::size_t>(60000, before.size() - at);
            ASSERT_EQ(buffer.Write(file, Bytes(before) + at, size), 0) << c.what;
        }
        ASSERT_EQ(buffer.Waiting(), c.waiting) << c.what;
        file.failFromWrite = file.writes.size() + 1;
        const std::string failing = Pattern(c.waiting, c.size);
        EXPECT_EQ(buffer.Write(file, Bytes(failing), failing.size()), 112) << c.what;
        EXPECT_EQ(buffer.Waiting(), 0u) << c.what;
        const std::string taken = file.content;
        file.failFromWrite = 0;
        EXPECT_EQ(buffer.Flush(file), 0) << c.what;
        EXPECT_TRUE(file.content == taken) << c.what << ": the flush wrote bytes again";
        EXPECT_TRUE(file.content == (before + failing).substr(0, taken.size())) << c.what;
    }
}

TEST(BlockBuffer, FailedFlushDropsWhatWaited) {
    MemoryFile file;
    BlockBuffer buffer;
    const std::string piece = Pattern(0, 5000);
    ASSERT_EQ(buffer.Write(file, Bytes(piece), piece.size()), 0);
    file.failFromWrite = 1;
    EXPECT_EQ(buffer.Flush(file), 112);
    EXPECT_EQ(buffer.Waiting(), 0u);
    const std::size_t calls = file.writes.size();
    EXPECT_EQ(buffer.Flush(file), 0);
    EXPECT_EQ(file.writes.size(), calls);
}

// A large read takes what the block holds; only one that finds the block
// empty goes straight to the caller.
TEST(BlockBuffer, ReadsComeFromWholeBlocksAndLargeOnesGoStraight) {
    MemoryFile file;
    file.content = Pattern(0, 3 * kBlock + 12345);
    BlockBuffer buffer;
    std::string got;
    std::vector<std::uint8_t> data(kBlock);
    const std::size_t sizes[] = {128, 128, 5};
    std::size_t round = 0;
    std::size_t done = 0;
    do {
        // No read crosses the block's end, so one lands on it exactly.
        const bool large = got.size() == 128 || got.size() == kBlock;
        const std::size_t size = large ? 200000 : sizes[round++ % 3];
        ASSERT_EQ(buffer.Read(file, data.data(), size, done), 0);
        got.append(reinterpret_cast<const char*>(data.data()), done);
    } while (done != 0);
    EXPECT_TRUE(got == file.content) << "the bytes differ";
    // 1 MiB at a time, except the large read at the block's end.
    ASSERT_GE(file.readSizes.size(), 2u);
    EXPECT_EQ(file.readSizes[0], kBlock);
    EXPECT_EQ(file.readSizes[1], 200000u);
    for (std::size_t i = 2; i < file.readSizes.size(); ++i) {
        EXPECT_EQ(file.readSizes[i], kBlock) << "read " << i;
    }
}

// A file known to be small is read in one system read of its size rounded
// up to an edge, with room for the byte past its end, and the read that
// finds the end; one that has grown meanwhile is read on to its new end.
TEST(BlockBuffer, ASmallFileIsReadInBlocksOfItsSize) {
    const struct {
        std::size_t known;  // the size the layer tells the buffer
        std::size_t size;   // the size of the file when read
        std::size_t read;   // the size of each system read
    } cases[] = {
        {0, 0, kEdge},
        {4000, 4000, kEdge},
        {kEdge - 1, kEdge - 1, kEdge},
        {kEdge, kEdge, 2 * kEdge},
        {kBlock, kBlock, kBlock},
        {4000, 3 * kEdge + 5, kEdge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.known << " known");
        MemoryFile file;
        file.content = Pattern(0, c.size);
        BlockBuffer buffer;
        buffer.SizeForReading(c.known);
        std::string got;
        std::uint8_t data[128];
        std::size_t done = 0;
        do {
            ASSERT_EQ(buffer.Read(file, data, sizeof data, done), 0);
            got.append(reinterpret_cast<const char*>(data), done);
        } while (done != 0);
        EXPECT_TRUE(got == file.content) << "the bytes differ";
        // The reads that bring bytes, and the one that finds the end.
        const std::size_t reads = (c.size + c.read - 1) / c.read + 1;
        EXPECT_EQ(file.readSizes, std::vector<std::size_t>(reads, c.read));
    }
}

// A file's block goes back to the store at its end, and the next file's
// comes from there: a batch of files allocates blocks for the first only.
TEST(BlockBuffer, TheNextFileTakesTheBlockOfTheLastOne) {
    BlockStore store;
    const std::string piece = Pattern(0, 5000);
    std::vector<const std::uint8_t*> blocks;
    for (int files = 0; files < 3; ++files) {
        MemoryFile file;
        BlockBuffer buffer(&store);
        ASSERT_EQ(buffer.Write(file, Bytes(piece), piece.size()), 0);
        ASSERT_EQ(buffer.Flush(file), 0);
        ASSERT_EQ(file.blocks.size(), 1u);
        blocks.push_back(file.blocks[0]);
    }
    EXPECT_EQ(blocks[1], blocks[0]);
    EXPECT_EQ(blocks[2], blocks[0]);
}

// The store keeps the larger blocks, at most kKept, and hands out the
// smallest that is large enough.
TEST(BlockBuffer, TheStoreKeepsTheLargerBlocks) {
    BlockStore store;
    std::vector<const std::uint8_t*> given;
    for (std::size_t size = 1; size <= BlockStore::kKept + 1; ++size) {
        Block block = store.Take(size * kEdge);
        given.push_back(block.bytes.get());
        store.Give(std::move(block));
        // Each new size is larger than every kept block: a new block.
        Block larger = store.Take((size + 1) * kEdge);
        EXPECT_NE(larger.bytes.get(), given.back());
        store.Give(std::move(larger));
    }
    Block block = store.Take(kEdge);
    EXPECT_GE(block.size, 2 * kEdge) << "the smallest block was not the one dropped";
    EXPECT_LE(block.size, 3 * kEdge) << "not the smallest block large enough";
}

TEST(BlockBuffer, FailedReadGivesItsCodeAndNoBytes) {
    MemoryFile file;
    file.content = Pattern(0, 300);
    file.failRead = true;
    BlockBuffer buffer;
    std::uint8_t data[16] = {};
    std::size_t done = 7;
    EXPECT_EQ(buffer.Read(file, data, sizeof data, done), 1117);
    EXPECT_EQ(done, 0u);
    file.failRead = false;
    ASSERT_EQ(buffer.Read(file, data, sizeof data, done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), done), file.content.substr(0, 16));
}

}  // namespace
}  // namespace zivore
