// The chunked run against the plain stream with lines longer than a chunk,
// which the writer converts across the chunks while the workers go on: every
// kind of line, cut by chunk edges anywhere, crossing whole chunks; its line
// end, a Ctrl-Z or a failed read on and around the cuts; the column limit
// inside it; and bodies whose lines grow past the output a worker keeps.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "ChunkedRunFixture.h"

namespace zivore {
namespace {

// `start`, then `unit` again and again, cut to `size` bytes.
std::string Repeated(const std::string& start, const std::string& unit, std::size_t size) {
    std::string line = start;
    while (line.size() < size) line += unit;
    line.resize(size);
    return line;
}

// Lines of `size` bytes without their line end, of each kind the line rule
// tells apart.
const struct {
    const char* what;
    std::string (*make)(std::size_t size);
} kLongLines[] = {
    {"a comment", [](std::size_t size) { return Repeated("#", " v 1 2 3", size); }},
    {"a face line", [](std::size_t size) { return Repeated("f", " 12/34/56", size); }},
    {"a vertex line, its numbers first", [](std::size_t size) { return Repeated("v 1.5 -2.25 3e2", " 0.25", size); }},
    {"a vertex line, its numbers last",
     [](std::size_t size) { return Repeated("v", "\t ", size - 13) + "1.5 -2.25 3e2"; }},
    {"a vertex line, its first number longer than a chunk",
     [](std::size_t size) { return Repeated("v 0.", "0", size - 5) + "5 2 3"; }},
    {"a normal line", [](std::size_t size) { return Repeated("vn", " 0.5", size); }},
    {"a line of v and a tab", [](std::size_t size) { return Repeated("v\t1 2 3", " 4", size); }},
};

// A model up to `start`, then `line`, then a model of two chunks.
std::string WithLineAt(std::size_t start, const std::string& line, unsigned seed) {
    return LinesOfSize(MixedModel(start + kChunk, seed), start) + line + MixedModel(2 * kChunk, seed + 1);
}

TEST_F(ChunkedRunTest, LongLinesOfEveryKindCutAnywhere) {
    const std::size_t edge = 2 * kChunk;
    const char* const ends[] = {"\n", "\r", "\r\n"};
    unsigned k = 0;
    for (const auto& kind : kLongLines) {
        // From an edge, one or two bytes before it (the v of a vertex line
        // before it, its blank after), or half a chunk before it...
        for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kChunk / 2}) {
            // ...across the chunk after the edge whole, to its line end one
            // byte before the edge after that chunk (a CR LF across it), on
            // it, or one byte after it.
            for (const std::size_t after : {2 * kChunk - 1, 2 * kChunk, 2 * kChunk + 1}) {
                ++k;
                const std::size_t start = edge - before;
                const std::string end = ends[k % 3];
                const std::string line = kind.make(edge + after - start) + end;
                SCOPED_TRACE(testing::Message() << kind.what << ", " << before << " bytes before an edge to " << after
                                                << " after it, line end of " << end.size() << " bytes");
                const Result plain = ExpectSameAsOneThread(WithLineAt(start, line, k), 0, {k % 2 == 0});
                EXPECT_TRUE(plain.completed) << plain.error;
            }
        }
    }
}

// Inside a line that crosses two chunks whole: a Ctrl-Z ends the source,
// and a failed read raises its error, on every byte around the three edges
// inside it, after the bytes the plain stream puts before it.
TEST_F(ChunkedRunTest, CtrlZAndFailedReadsInsideALongLine) {
    const std::size_t start = 2 * kChunk - 10;
    const std::size_t length = 3 * kChunk;
    for (const auto& kind : {kLongLines[0], kLongLines[3], kLongLines[4]}) {
        const std::string source = WithLineAt(start, kind.make(length) + "\r\n", 40);
        for (const std::size_t edge : {2 * kChunk, 3 * kChunk, 4 * kChunk}) {
            for (std::size_t at = edge - 1; at <= edge + 1; ++at) {
                SCOPED_TRACE(testing::Message() << kind.what << ", at " << at);
                std::string cut = source;
                cut[at] = '\x1a';
                EXPECT_TRUE(ExpectSameAsOneThread(cut, 0, {false}).completed);
                files_.FailReadsFrom(at, 1117);
                EXPECT_EQ(ExpectSameAsOneThread(source, 0, {true}).code, 1117);
                files_.ReadsWork();
            }
        }
    }
}

// The column limit counts across the chunks a long line crosses: a line
// one byte short of it completes, one that reaches it fails with "Integer
// overflow" at the same byte as on one thread. So too when a read fails
// after it in the chunk where it ends, whose bytes the writer converts, and
// the short lines after it count from their own start.
TEST_F(ChunkedRunTest, ColumnLimitInsideALongLine) {
    const std::int32_t limit = 2 * kChunk + 100;
    for (const auto& kind : {kLongLines[0], kLongLines[2], kLongLines[3]}) {
        for (const std::int32_t length : {limit - 1, limit, limit + 1}) {
            SCOPED_TRACE(testing::Message() << kind.what << " of " << length << " bytes");
            const std::size_t start = kChunk + 7;
            // And after it a line longer than what the long line left of the limit.
            const std::string source = WithLineAt(
                start, kind.make(static_cast<std::size_t>(length)) + "\n" + std::string(150, '#') + "\n", 50);
            const Result plain = ExpectSameAsOneThread(source, limit, {true});
            EXPECT_EQ(plain.completed, length < limit) << plain.error;
            files_.FailReadsFrom(start + static_cast<std::size_t>(length) + 1000, 1117);
            const Result failed = ExpectSameAsOneThread(source, limit, {true});
            EXPECT_EQ(failed.code, length < limit ? 1117 : 0) << failed.error;
            files_.ReadsWork();
        }
    }
}

// Lines whose numbers grow more than fourfold: the workers keep at most
// twice a chunk's worth of output (16 KiB for chunks this small), and the
// writer converts the rest of each body.
TEST_F(ChunkedRunTest, BodiesThatGrowPastTheWorkersOutput) {
    // Six chunks of such lines, and a seventh of a few bytes.
    std::string source;
    while (source.size() < 6 * kChunk) source += "v .3 .3 .3\n";
    source += "v 1 2 3\n";
    for (const bool inPlace : {false, true}) {
        const Result plain = Convert(source, kPlain, inPlace);
        ASSERT_TRUE(plain.completed) << plain.error;
        ASSERT_GT(plain.destination.size(), 4 * source.size());
        for (const Way& way : kChunkedWays) {
            SCOPED_TRACE(way.what);
            const Result chunked = Convert(source, way, inPlace);
            ExpectSameResult(chunked, plain);
            EXPECT_EQ(chunked.chunksConverted, 1u) << "a worker kept more than its output";
        }
        // A bad number in such a body is raised after the bytes before it.
        std::string bad = source;
        bad.insert(bad.find('\n', 4 * kChunk + 100) + 1, "v .3 1.2.3 .3\n");
        EXPECT_EQ(ExpectSameAsOneThread(bad, 0, {inPlace}).error, kBadNumber);
    }
}

}  // namespace
}  // namespace zivore
