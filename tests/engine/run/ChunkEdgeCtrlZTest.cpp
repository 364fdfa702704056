// The chunked run against the plain stream with a Ctrl-Z on every byte
// around a chunk edge.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ChunkedRunFixture.h"

namespace zivore {
namespace {

// A Ctrl-Z on every byte from three before a chunk edge to three after it,
// in every place of a line: the source ends there, on every path, and the
// chunks up to it are converted in memory, also after a line longer than a
// chunk.
TEST_F(ChunkedRunTest, CtrlZOnEveryByteAroundAChunkEdge) {
    const std::size_t edge = 3 * kChunk;
    const struct {
        const char* what;
        std::string before;  // the start of a line, up to the Ctrl-Z
        std::string after;   // what follows the Ctrl-Z
    } places[] = {
        {"inside a number", "v 1 -12.3", "4e2 5\n"},
        {"right after the v of a vertex line", "v", " 1 2 3\n"},
        {"right after the blank of a vertex line", "v ", "1 2 3\n"},
        {"right after a number", "v 1 2", " 3\n"},
        {"on a line end", "v 1 2 3", "\nv 4 5 6\n"},
        {"between CR and LF", "v 1 2 3\r", "\nv 4 5 6\n"},
        {"right after a line end", "v 1 2 3\n", "v 4 5 6\n"},
        {"inside a line that is no vertex line", "f 1/1", "/1 2 3\n"},
        {"as the last byte", "v 1 2 3\n", ""},
        {"as the last byte, inside a number", "v 1 2.5", ""},
    };
    // The chunks of short lines, or of short lines after a line longer than
    // a chunk near the start.
    const std::string longLine = "v 5 5 5\n" + std::string(2 * kChunk, '#') + "\n";
    const std::string filler = MixedModel(edge, 14);
    // Nothing after the Ctrl-Z is read, not even a bad number.
    const std::string unread = "v 1.2.3\n" + MixedModel(kChunk, 15);
    for (const bool afterLongLine : {false, true}) {
        const std::string start = afterLongLine ? longLine : "";
        for (const auto& place : places) {
            for (std::size_t at = edge - 3; at <= edge + 3; ++at) {
                SCOPED_TRACE(std::string(place.what) + " at " + std::to_string(at) +
                             (afterLongLine ? " after a long line" : ""));
                const std::string body =
                    start + LinesOfSize(filler, at - start.size() - place.before.size()) + place.before;
                std::string source = body + '\x1a' + place.after;
                if (!place.after.empty()) source += unread;
                const Result plain = ExpectSameAsOneThread(source, 0, {false});
                // The plain stream ends there as at the end of the file.
                EXPECT_TRUE(plain.completed);
                EXPECT_TRUE(plain.destination == Convert(body, kPlain, false).destination);
            }
        }
    }
}

}  // namespace
}  // namespace zivore
