// The chunked run against the plain stream with bad numbers, overflows and
// a cut vertex line on every byte around a chunk edge.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ChunkedRunFixture.h"

namespace zivore {
namespace {

// Something placed at each offset around a chunk edge: bytes before the
// edge, on it, and after it.
TEST_F(ChunkedRunTest, EveryEndingAndErrorAroundAChunkEdge) {
    const struct {
        const char* what;
        std::string insert;
        const char* error;
    } cases[] = {
        {"a bad number", "v 1 1.2.3 3\n", "'1.2.3' is not a valid floating point value"},
        {"a number of two signs", "v --1 2 3\n", "'--1' is not a valid floating point value"},
        {"an exponent without digits before a letter", "v 1 2 1e5e\n", "'1e5e' is not a valid floating point value"},
        {"a number beyond the extended range", "v 1e4933 1 1\n", "'1e4933' is not a valid floating point value"},
        {"an overflowing number", "v 1e39 1 1\n", "Floating point overflow"},
        {"an overflowing product", "v 1 2e37 1\n", "Floating point overflow"},
        {"a vertex line cut by the end", "v 1 2", ""},
    };
    const std::string before = MixedModel(3 * kChunk, 5);
    for (const auto& c : cases) {
        for (std::size_t offset = 3 * kChunk - 5; offset <= 3 * kChunk + 4; ++offset) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(offset));
            // Up to the offset, a line end, then the insert; for the end
            // case nothing comes after it.
            std::string source = before.substr(0, offset) + "\n" + c.insert;
            if (c.insert.back() == '\n') source += MixedModel(kChunk, 6);
            // Written in place, the destination keeps the bytes before an error.
            EXPECT_EQ(ExpectSameAsOneThread(source, 0, {true}).error, c.error);
        }
    }
}

}  // namespace
}  // namespace zivore
