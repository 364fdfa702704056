// Orientation and placement in chunks: the run in chunks, on the calling
// thread and on workers, writes what the plain stream writes, with lines,
// numbers and faces across the chunk edges and face lines longer than a
// chunk, whose corners a mirror reverses as a whole.

#include <string>

#include "ChunkedRunFixture.h"

namespace zivore {
namespace {

using PlacedChunks = ChunkedRunTest;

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
        const Result plain = ExpectSameAsOneThread(model, 0, std::nullopt, {false});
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
        const Result plain = ExpectSameAsOneThread(model, 0, std::nullopt, {false});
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
    const Result plain = ExpectSameAsOneThread(model, 0, ChunkCount{0, model.size() / kChunk + 1}, {false});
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
        const Result bad = ExpectSameAsOneThread(model.substr(0, lineStart) + "v 1 1.2.3 4\n" + model.substr(lineStart),
                                                 0, std::nullopt, {false});
        EXPECT_EQ(bad.error, kBadNumber);
        // After a Ctrl-Z nothing counts, bad numbers included.
        const Result ended = ExpectSameAsOneThread(
            model.substr(0, lineStart) + "\x1a" + "v 1 1.2.3 4\n" + model.substr(lineStart), 0, std::nullopt, {false});
        EXPECT_TRUE(ended.completed) << ended.error;
    }
    files_.FailReadsFrom(5 * kChunk + 17, 5);
    const Result failed = ExpectSameAsOneThread(model, 0, std::nullopt, {false});
    files_.ReadsWork();
    EXPECT_EQ(failed.code, 5);
    // A bad number before the failed read, in the same part, comes first.
    const std::size_t lineStart = model.find('\n', 5 * kChunk) + 1;
    const std::string bad = model.substr(0, lineStart) + "v 1 1.2.3 4\n" + model.substr(lineStart);
    files_.FailReadsFrom(lineStart + 100, 5);
    const Result badFirst = ExpectSameAsOneThread(bad, 0, std::nullopt, {false});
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
        const Result overflow = ExpectSameAsOneThread(source, 2 * kChunk, ChunkCount{0, 12}, {false});
        EXPECT_EQ(overflow.error, "Integer overflow");
        const Result fits = ExpectSameAsOneThread(source, 4 * kChunk, ChunkCount{0, 12}, {false});
        EXPECT_TRUE(fits.completed) << fits.error;
        const std::string bad = model.substr(0, lineStart) + "v 1 1.2.3 4\n" + longLine + model.substr(lineStart);
        EXPECT_EQ(ExpectSameAsOneThread(bad, 2 * kChunk, ChunkCount{0, 12}, {false}).error, kBadNumber);
    }
}

}  // namespace
}  // namespace zivore
