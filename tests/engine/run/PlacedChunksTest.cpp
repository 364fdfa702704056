// Orientation and placement in chunks: the run in chunks, on the calling
// thread and on workers, writes what the plain stream writes, with lines,
// numbers and faces across the chunk edges and face lines longer than a
// chunk, whose corners a mirror reverses as a whole. Lines longer than a
// chunk and the first bytes of a line cut at an edge go through the writer,
// which turns their coordinates and reverses their corners across the
// chunks, while the workers go on with the chunks after them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ChunkedRunFixture.h"
#include "run/LineRule.h"

namespace zivore {
namespace {

// The run in chunks on one, two, four and fifteen threads.
constexpr Way kThreadCounts[] = {
    {"one thread", 1, true},
    {"two threads, reads in turn", 2, false},
    {"four threads", 4, true},
    {"fifteen threads", 15, true},
};

class PlacedChunks : public ChunkedRunTest {
protected:
    // The run in chunks on every count of kThreadCounts gives what the plain
    // stream gives, and a completed one converts the body of every chunk
    // whole on the workers. Returns the plain stream's result.
    Result ExpectSameOnEveryThreadCount(const std::string& source, std::int32_t columnLimit = 0, bool inPlace = false) {
        const Result plain = Convert(source, kPlain, inPlace, columnLimit);
        const ChunkCount chunks = ChunksUpToTheEnd(source);
        for (const Way& way : kThreadCounts) {
            SCOPED_TRACE(way.what);
            const Result chunked = Convert(source, way, inPlace, columnLimit);
            ExpectSameResult(chunked, plain);
            if (plain.completed) {
                EXPECT_GE(chunked.chunksConverted, chunks.least);
                EXPECT_LE(chunked.chunksConverted, chunks.most);
            }
        }
        return plain;
    }
};

// A mixed model with faces of every form among its lines.
std::string ModelWithFaces(std::size_t size, unsigned seed) {
    std::string model = MixedModel(size, seed);
    const char* const faces[] = {"f 1 2 3\n", "f 1/1 2/2 3/3 4/4\r\n", "f -1//-1 -2//-2 -3//-3 # tri\n",
                                 "f 5/5/5  6/6/6\t7/7/7 8/8/8 9/9/9\r"};
    std::string mixed;
    std::size_t at = 0;
    for (unsigned i = 0; at < model.size(); ++i) {
        const std::size_t next = std::min(model.find('\n', at + 200), model.size());
        mixed += model.substr(at, next - at);
        mixed += faces[i % std::size(faces)];
        at = next;
    }
    return mixed;
}

TEST_F(PlacedChunks, SameBytesAsOneThread) {
    const struct {
        const char* what;
        const char* scale;
        Placement placement;
    } cases[] = {
        {"turned", "1", {.turn = UpTurn::ZToY, .scales = false}},
        {"mirrored", "1", {.mirror = {false, true, false}, .scales = false}},
        {"scaled, turned and mirrored", "2.54", {.turn = UpTurn::YToZ, .mirror = {true, false, false}}},
        {"centred and grounded", "100", {.centre = {true, true, true}, .ground = true}},
        {"fitted", "1", {.fitAxis = 2, .fitLength = "180"}},
    };
    const std::string model = ModelWithFaces(12 * kChunk, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inputs_.scaleText = c.scale;
        inputs_.placement = c.placement;
        const Result plain = ExpectSameAsOneThread(model, 0, {false});
        EXPECT_TRUE(plain.completed) << plain.error;
    }
}

// The exact decimal mode: the workers get the exact offsets and the fit's
// factor, and the first pass merges the exact extremes of its parts.
TEST_F(PlacedChunks, TheExactDecimalModeWritesTheSameBytes) {
    const struct {
        const char* what;
        const char* scale;
        bool reduce;
        int digits;
        Placement placement;
    } cases[] = {
        {"turned and mirrored",
         "1",
         false,
         15,
         {.turn = UpTurn::ZToY, .mirror = {true, false, false}, .scales = false}},
        {"scaled and centred", "2.54", false, 7, {.centre = {true, true, true}}},
        {"reduced by a negative factor and grounded", "-3", true, 20, {.mirror = {false, false, true}, .ground = true}},
        {"fitted, centred and grounded",
         "1",
         false,
         15,
         {.turn = UpTurn::YToZ, .centre = {true, false, true}, .ground = true, .fitAxis = 1, .fitLength = "1.8"}},
    };
    const std::string model = ModelWithFaces(12 * kChunk, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inputs_.scaleText = c.scale;
        inputs_.enlarge = !c.reduce;
        inputs_.reduce = c.reduce;
        inputs_.decimal = true;
        inputs_.digits = c.digits;
        inputs_.placement = c.placement;
        const Result plain = ExpectSameAsOneThread(model, 0, {false});
        EXPECT_TRUE(plain.completed) << plain.error;
        ExpectSameResult(Convert(model, Way{"two threads", 2, true}, false), plain);
    }
}

TEST_F(PlacedChunks, FaceLinesLongerThanAChunkAreReversedWhole) {
    std::string corners;
    std::string reversed;
    for (int i = 1; i <= 1500; ++i) corners += " " + std::to_string(i) + "/" + std::to_string(i);
    for (int i = 1500; i >= 1; --i) reversed += " " + std::to_string(i) + "/" + std::to_string(i);
    const std::string lines = "v 1 2 3\nf" + corners + "\n";
    std::string model;
    while (model.size() < 8 * kChunk) model += lines;
    inputs_.scaleText = "1";
    inputs_.placement = {.mirror = {true, false, false}, .scales = false};
    const Result plain = ExpectSameAsOneThread(model, 0, {false});
    ASSERT_TRUE(plain.completed) << plain.error;
    std::string expected = plain.destination.substr(0, plain.destination.find('\n') + 1);
    while (expected.size() < plain.destination.size()) expected += "v -1 2 3\nf" + reversed + "\n";
    EXPECT_TRUE(plain.destination == expected);
}

// The first pass of a move reads the parts of the source on the workers:
// its first error in file order, a Ctrl-Z that ends the source, a failed
// read, all as the plain stream has them.
TEST_F(PlacedChunks, TheFirstPassEndsAsThePlainStreamDoes) {
    inputs_.scaleText = "100";
    inputs_.placement = {.centre = {true, true, true}, .ground = true};
    const std::string model = ModelWithFaces(10 * kChunk, 3);
    for (const std::size_t at : {std::size_t{0}, kChunk - 3, 3 * kChunk, 3 * kChunk + 1, 7 * kChunk + 100}) {
        SCOPED_TRACE(at);
        const std::size_t lineStart = model.find('\n', at) + 1;
        const Result bad =
            ExpectSameAsOneThread(model.substr(0, lineStart) + "v 1 1.2.3 4\n" + model.substr(lineStart), 0, {false});
        EXPECT_EQ(bad.error, kBadNumber);
        // After a Ctrl-Z nothing counts, bad numbers included.
        const Result ended = ExpectSameAsOneThread(
            model.substr(0, lineStart) + "\x1a" + "v 1 1.2.3 4\n" + model.substr(lineStart), 0, {false});
        EXPECT_TRUE(ended.completed) << ended.error;
    }
    files_.FailReadsFrom(5 * kChunk + 17, 5);
    const Result failed = ExpectSameAsOneThread(model, 0, {false});
    files_.ReadsWork();
    EXPECT_EQ(failed.code, 5);
    // A bad number before the failed read, in the same part, comes first.
    const std::size_t lineStart = model.find('\n', 5 * kChunk) + 1;
    const std::string bad = model.substr(0, lineStart) + "v 1 1.2.3 4\n" + model.substr(lineStart);
    files_.FailReadsFrom(lineStart + 100, 5);
    const Result badFirst = ExpectSameAsOneThread(bad, 0, {false});
    files_.ReadsWork();
    EXPECT_EQ(badFirst.error, kBadNumber);
}

// The column limit holds in the first pass as in the conversion: the byte
// past it is the error, after any bad number before it, on every way.
TEST_F(PlacedChunks, TheFirstPassKeepsTheColumnLimit) {
    inputs_.scaleText = "100";
    inputs_.placement = {.centre = {true, true, true}};
    const std::string model = ModelWithFaces(8 * kChunk, 11);
    const std::string longLine = "# " + std::string(3 * kChunk, 'x') + "\n";
    for (const std::size_t at : {std::size_t{100}, 2 * kChunk + 5, 6 * kChunk}) {
        SCOPED_TRACE(at);
        const std::size_t lineStart = model.find('\n', at) + 1;
        const std::string source = model.substr(0, lineStart) + longLine + model.substr(lineStart);
        const Result overflow = ExpectSameAsOneThread(source, 2 * kChunk, {false});
        EXPECT_EQ(overflow.error, "Integer overflow");
        const Result fits = ExpectSameAsOneThread(source, 4 * kChunk, {false});
        EXPECT_TRUE(fits.completed) << fits.error;
        const std::string bad = model.substr(0, lineStart) + "v 1 1.2.3 4\n" + longLine + model.substr(lineStart);
        EXPECT_EQ(ExpectSameAsOneThread(bad, 2 * kChunk, {false}).error, kBadNumber);
    }
}

// The placements that hold a line's coordinates together or its corners:
// a turn alone, an odd mirror (faces reversed) with the scaling, a turn
// with an even mirror (faces kept, normals turned), and a move; a mirror
// and a move in the exact decimal mode too.
const struct {
    const char* what;
    const char* scale;
    Placement placement;
    bool decimal = false;
} kHoldingPlacements[] = {
    {"--up z:y", "1", {.turn = UpTurn::ZToY, .scales = false}},
    {"--mirror x, scaled", "2.54", {.mirror = {true, false, false}}},
    {"--up y:z --mirror x,y", "1", {.turn = UpTurn::YToZ, .mirror = {true, true, false}, .scales = false}},
    {"--centre, scaled", "100", {.centre = {true, true, true}}},
    {"--decimal --mirror z, scaled", "2.54", {.mirror = {false, false, true}}, true},
    {"--decimal --up z:y --centre", "1", {.turn = UpTurn::ZToY, .centre = {true, true, true}, .scales = false}, true},
};

// `start`, then `unit` again and again, cut to `size` bytes.
std::string Repeated(const std::string& start, const std::string& unit, std::size_t size) {
    std::string line = start;
    while (line.size() < size) line += unit;
    line.resize(size);
    return line;
}

// A vertex or normal line of `size` bytes whose three coordinates lie a
// third of it apart, then more numbers.
std::string CoordinatesApart(const std::string& kind, std::size_t size) {
    const std::size_t gap = size / 3;
    return Repeated(kind + " 1.5" + std::string(gap, '\t') + "-0.25" + std::string(gap, ' ') + "3e2", " 7", size);
}

// Lines of `size` bytes, without their line end, that a placement holds or
// turns across the chunks they cross.
const struct {
    const char* what;
    std::string (*make)(std::size_t size);
    // Its first number has thousands of digits: the exact decimal mode
    // refuses to move it.
    bool longNumber = false;
} kLongPlacedLines[] = {
    {"a face of many corners", [](std::size_t size) { return Repeated("f", " 12/34/56", size); }},
    {"a face, then a long comment",
     [](std::size_t size) { return Repeated("f 1/1 2//2\t3/3/3 -4 # ", "f 5 6 7 ", size); }},
    {"a vertex line, its coordinates apart", [](std::size_t size) { return CoordinatesApart("v", size); }},
    {"a normal line, its coordinates apart", [](std::size_t size) { return CoordinatesApart("vn", size); }},
    {"a vertex line, then a long comment",
     [](std::size_t size) { return Repeated("v 1.5 -2.25 3e2 # ", " v 1 2 3 f 1 2 3", size); }},
    {"a vertex line, its first number longer than a chunk",
     [](std::size_t size) { return Repeated("v -0.", "0", size - 6) + "5 2 -3"; }, true},
    {"a texture line", [](std::size_t size) { return Repeated("vt", " 0.5", size); }},
};

// A model with faces up to `start`, then `line`, then a model of two chunks.
std::string WithPlacedLineAt(std::size_t start, const std::string& line, unsigned seed) {
    return LinesOfSize(ModelWithFaces(start + kChunk, seed), start) + line + ModelWithFaces(2 * kChunk, seed + 1);
}

TEST_F(PlacedChunks, LongLinesAcrossChunksOnAnyNumberOfThreads) {
    const std::size_t edge = 2 * kChunk;
    const char* const ends[] = {"\n", "\r", "\r\n"};
    unsigned k = 0;
    for (const auto& c : kHoldingPlacements) {
        inputs_.scaleText = c.scale;
        inputs_.placement = c.placement;
        inputs_.decimal = c.decimal;
        for (const auto& kind : kLongPlacedLines) {
            // From an edge, or one or two bytes before it (the first bytes
            // of the line's kind in the chunk before), or half a chunk before
            // it, across the chunk after the edge whole, to one byte before
            // the edge after that (a CR LF across it) or one byte after it.
            for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kChunk / 2}) {
                for (const std::size_t after : {2 * kChunk - 1, 2 * kChunk + 1}) {
                    ++k;
                    const std::size_t start = edge - before;
                    const std::string end = ends[k % 3];
                    SCOPED_TRACE(testing::Message() << c.what << ", " << kind.what << ", " << before
                                                    << " bytes before an edge to " << after << " after it");
                    const Result plain =
                        ExpectSameOnEveryThreadCount(WithPlacedLineAt(start, kind.make(edge + after - start) + end, k));
                    if (c.decimal && c.placement.NeedsExtents() && kind.longNumber) {
                        EXPECT_EQ(plain.error,
                                  "The exact sum of a coordinate and the move needs more than 128 significant digits");
                    } else {
                        EXPECT_TRUE(plain.completed) << plain.error;
                    }
                }
            }
        }
    }
}

// A model with a short line that starts one, two or three bytes before
// every chunk edge: "f", "f ", "vn" or "v" in one chunk, the rest of the
// line in the next; and lines that only begin like those.
std::string LinesCutAtEveryEdge(std::size_t chunks, unsigned seed) {
    const char* const cut[] = {"f 1 2 3 4 5\n", "vn 0.6 0 -0.8\r\n", "v 1 -2 3.5\n", "f 7//7 8//8 9//9\r",
                               "f\t1 2 3\n",    "fo 1 2 3\n",        "vt 1 2\n",     "v\t1 2 3\r\n"};
    std::string text;
    for (std::size_t k = 1; k <= chunks; ++k) {
        text = LinesOfSize(text + ModelWithFaces(kChunk, seed + static_cast<unsigned>(k)), k * kChunk - 1 - k % 3);
        text += cut[k % std::size(cut)];
    }
    return text;
}

TEST_F(PlacedChunks, LinesCutRightAfterTheirFirstBytes) {
    const std::string source = LinesCutAtEveryEdge(24, 5);
    for (const auto& c : kHoldingPlacements) {
        SCOPED_TRACE(c.what);
        inputs_.scaleText = c.scale;
        inputs_.placement = c.placement;
        inputs_.decimal = c.decimal;
        const Result plain = ExpectSameOnEveryThreadCount(source);
        EXPECT_TRUE(plain.completed) << plain.error;
    }
    // The mirror reverses the face cut after its "f" as a whole.
    inputs_.decimal = false;
    inputs_.scaleText = "1";
    inputs_.placement = {.mirror = {false, false, true}, .scales = false};
    const Result mirrored = ExpectSameOnEveryThreadCount(source);
    EXPECT_NE(mirrored.destination.find("f 5 4 3 2 1\n"), std::string::npos);
    EXPECT_NE(mirrored.destination.find("f 9//9 8//8 7//7\r"), std::string::npos);
}

// The errors of the lines the writer holds across chunks: each is raised
// as the plain stream raises it, with its place and the bytes before it,
// also into a destination written in place.
TEST_F(PlacedChunks, ErrorsOfLinesHeldAcrossChunks) {
    const Placement up{.turn = UpTurn::ZToY, .scales = false};
    const Placement mirror{.mirror = {true, false, false}, .scales = false};
    const std::string longFace = Repeated("f", " 12/34/56", 2 * kChunk);
    const struct {
        const char* what;
        Placement placement;
        std::string line;
        std::string error;
    } cases[] = {
        {"a bad number among coordinates apart", up, "v 1" + std::string(kChunk, '\t') + "1.2.3 4\n", kBadNumber},
        {"a bad third coordinate past two edges", mirror, "v 1 2" + std::string(2 * kChunk, ' ') + "1.2.3\n",
         kBadNumber},
        {"a vertex line with two coordinates", up, "v 1" + std::string(kChunk, ' ') + "2 x\n",
         "A vertex line with fewer than three coordinates cannot be turned, mirrored or moved"},
        {"a mirrored face continued with a backslash", mirror, longFace + " \\\n 5 6\n",
         "A face line continued with a backslash cannot be mirrored"},
        {"coordinates held past their bound", up, "v 1" + std::string(kMostHeldCoordinates, ' ') + "2 3\n",
         "A vertex line's numbers are too long to turn, mirror or move (more than 65536 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inputs_.scaleText = "1";
        inputs_.placement = c.placement;
        for (const bool inPlace : {false, true}) {
            const Result plain = ExpectSameOnEveryThreadCount(WithPlacedLineAt(kChunk + 9, c.line, 21), 0, inPlace);
            EXPECT_EQ(plain.error, c.error);
        }
    }
    // A bad number on a short line in a chunk's body, which the writer
    // converts again from the start of the worker's piece.
    inputs_.placement = up;
    const std::string model = ModelWithFaces(8 * kChunk, 23);
    const std::size_t lineStart = model.find('\n', 5 * kChunk + 1000) + 1;
    const Result bad =
        ExpectSameOnEveryThreadCount(model.substr(0, lineStart) + "v 1 2 1.2.3\n" + model.substr(lineStart), 0, true);
    EXPECT_EQ(bad.error, kBadNumber);
    EXPECT_TRUE(bad.place.has_value());
}

// Inside a face line and a vertex line that cross two chunks whole, under
// a mirror and a turn: a Ctrl-Z ends the source (the corners held so far
// reversed; the vertex line cut before its third coordinate), and a failed
// read raises its error, on every byte around the edges inside them.
TEST_F(PlacedChunks, CtrlZAndFailedReadsInsideHeldLines) {
    const std::size_t start = 2 * kChunk - 10;
    const struct {
        const char* what;
        Placement placement;
        std::string line;
        // What a Ctrl-Z there ends with.
        std::string ended;
    } cases[] = {
        {"a mirrored face",
         {.mirror = {true, false, false}, .scales = false},
         Repeated("f", " 12/34/56", 3 * kChunk),
         ""},
        {"a turned vertex line",
         {.turn = UpTurn::ZToY, .scales = false},
         CoordinatesApart("v", 3 * kChunk),
         "A vertex line with fewer than three coordinates cannot be turned, mirrored or moved"},
    };
    for (const auto& c : cases) {
        inputs_.scaleText = "1";
        inputs_.placement = c.placement;
        const std::string source = WithPlacedLineAt(start, c.line + "\r\n", 31);
        for (const std::size_t edge : {2 * kChunk, 3 * kChunk}) {
            for (std::size_t at = edge - 1; at <= edge + 1; ++at) {
                SCOPED_TRACE(testing::Message() << c.what << ", at " << at);
                std::string cut = source;
                cut[at] = '\x1a';
                EXPECT_EQ(ExpectSameOnEveryThreadCount(cut).error, c.ended);
                files_.FailReadsFrom(at, 1117);
                EXPECT_EQ(ExpectSameOnEveryThreadCount(source, 0, true).code, 1117);
                files_.ReadsWork();
            }
        }
    }
}

// The column limit counts across the chunks a mirrored face line crosses:
// one a byte short of it is reversed whole, one that reaches it fails with
// "Integer overflow" after the same bytes as on one thread.
TEST_F(PlacedChunks, ColumnLimitInsideAMirroredFace) {
    inputs_.scaleText = "1";
    inputs_.placement = {.mirror = {true, false, false}, .scales = false};
    const std::int32_t limit = 2 * kChunk + 100;
    for (const std::int32_t length : {limit - 1, limit, limit + 1}) {
        SCOPED_TRACE(length);
        const std::string source = WithPlacedLineAt(
            kChunk + 7, Repeated("f", " 1/2/3", static_cast<std::size_t>(length)) + "\n" + std::string(150, '#') + "\n",
            41);
        const Result plain = ExpectSameOnEveryThreadCount(source, limit, true);
        EXPECT_EQ(plain.completed, length < limit) << plain.error;
    }
}

// Turned lines whose numbers grow more than fourfold: the workers keep at
// most their output's bound, the writer turns the rest of each body.
TEST_F(PlacedChunks, TurnedBodiesThatGrowPastTheWorkersOutput) {
    std::string source;
    while (source.size() < 6 * kChunk) source += "v .3 .3 .3\n";
    source += "v 1 2 3\n";
    inputs_.scaleText = "100";
    inputs_.placement = {.turn = UpTurn::ZToY, .mirror = {true, false, false}};
    const Result plain = Convert(source, kPlain, false);
    ASSERT_TRUE(plain.completed) << plain.error;
    ASSERT_GT(plain.destination.size(), 4 * source.size());
    for (const Way& way : kThreadCounts) {
        SCOPED_TRACE(way.what);
        const Result chunked = Convert(source, way, false);
        ExpectSameResult(chunked, plain);
        EXPECT_LT(chunked.chunksConverted, 6u) << "a worker kept more than its output";
    }
}

}  // namespace
}  // namespace zivore
