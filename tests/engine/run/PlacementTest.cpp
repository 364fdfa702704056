// Orientation and placement in a run: what the turn, the mirror, the moves
// and the fit write, the faces a mirror reverses, what they refuse, the line
// rule handing a line's coordinates together in pieces of any size, and the
// round trips that give a body back byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "number/ExactDecimal.h"
#include "run/ConversionRun.h"
#include "run/LineRule.h"
#include "run/NumberSteps.h"
#include "run/Placement.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

// Either `error` is set and the other two are empty, or `error` is empty and the output is split
// in two, so a test that expects a body also fails when the run refuses its input.
struct Placed {
    std::string header;
    std::string body;
    std::string error;
};

// Converts `source` with `placement` and the scale value `scale` (Enlarge)
// in memory: the destination's header and body, or the run's error.
// The exact decimal mode of a run: its digits, and Reduce instead of Enlarge.
struct Exact {
    // An `Exact{}` with both defaults still selects the decimal mode, since Place asks whether the
    // optional holds a value, not what the value is.
    int digits = kDefaultDecimalDigits;
    bool reduce = false;
};

// Runs a whole conversion against a fake file system, so the tests below cover the path from
// source bytes to destination bytes, not the placement alone. An exception of the engine becomes
// the `error` text; other exceptions escape and fail the test.
Placed Place(std::string_view source,
             const Placement& placement,
             const std::string& scale = "1",
             FileKind kind = FileKind::Disk,
             std::optional<Exact> exact = std::nullopt) {
    FakeFileSystem files;
    files.AddFile("in.obj", source, kind);
    ConversionState state(files);
    // The date goes into the header line, so it is fixed at 5 March 2001 to let the header tests
    // compare the full text.
    state.today = [] { return CivilDate{2001, 3, 5}; };
    Placed placed;
    try {
        RunInputs inputs{"in.obj", "out.obj", scale, true, false};
        if (exact) {
            inputs.decimal = true;
            inputs.digits = exact->digits;
            // Both flags are written, from one bool, so that exactly one of them is set whatever
            // the initializer above gave them.
            inputs.enlarge = !exact->reduce;
            inputs.reduce = exact->reduce;
        }
        inputs.placement = placement;
        RunConversion(state, inputs, RunCallbacks{});
    } catch (const Exception& e) {
        // Header and body are still empty here, and the destination is not looked at after a
        // failed run.
        placed.error = e.Message();
        return placed;
    }
    const std::string out = files.Content("out.obj");
    // The header is the first line with its line end. If the output had no '\n', npos + 1 would
    // wrap to 0, giving an empty header and the whole output as the body.
    const std::size_t headerEnd = out.find('\n') + 1;
    placed.header = out.substr(0, headerEnd);
    placed.body = out.substr(headerEnd);
    return placed;
}

// Axis flags are indexed x, y, z, the same numbering as `fitAxis`, where 1 is y.
constexpr std::array<bool, 3> kX{true, false, false};
constexpr std::array<bool, 3> kY{false, true, false};
constexpr std::array<bool, 3> kZ{false, false, true};
constexpr std::array<bool, 3> kXZ{true, false, true};
constexpr std::array<bool, 3> kXYZ{true, true, true};

// The order of the steps is fixed by the row that uses them together. Vertex (1, 2, 3) scaled by 2
// is (2, 4, 6), turned (2, 6, -4), mirrored (-2, 6, -4); the other vertex gives (-6, 14, -8). The
// middles are then -4 in x and -6 in z and the floor is 6 in y, which leaves (2, 0, 2) and (-2, 8,
// -2). Moving before the turn would ground the wrong axis.
TEST(Placement, WhatEachOptionWrites) {
    // Unscaled, unmoved coordinates are edited as text: negating "-2" gives "2", "+3" gives "-3"
    // and "0" gives "-0". A scaled zero is a value instead, so negating it prints "0". In the last
    // row "v" followed by a tab is no vertex line, and its -5 must stay out of the extent too: the
    // floor is -1, so the vertices rise by 1 to 0 and 2.
    const struct {
        const char* what;
        Placement placement;
        // Has no effect on the numbers where the placement says `.scales = false`; with a fit the
        // factor comes from the length, for instance 180 over an extent of 2 gives 90.
        const char* scale;
        std::string_view source;
        std::string_view body;
    } cases[] = {
        {"Z-up to Y-up: (x, z, -y), normals too, other lines as they are",
         {.turn = UpTurn::ZToY, .scales = false},
         "1",
         "v 1 2 3\nvn 0 1 0\nvt 0.5 0.5 1\nvp 1 2 3\nf 1 2 3\nl 1 2\n",
         "v 1 3 -2\nvn 0 0 -1\nvt 0.5 0.5 1\nvp 1 2 3\nf 1 2 3\nl 1 2\n"},
        {"Y-up to Z-up: (x, -z, y)",
         {.turn = UpTurn::YToZ, .scales = false},
         "1",
         "v 1 2 3\nvn 0 1 0\n",
         "v 1 -3 2\nvn 0 -0 1\n"},
        {"the separators, later numbers and comments keep their places; signs alone negate",
         {.turn = UpTurn::ZToY, .scales = false},
         "1",
         "v  1\t-2   +3 0.5 # red\r\nv 0 -0 .5e1\r",
         "v  1\t+3   2 0.5 # red\r\nv 0 .5e1 0\r"},
        {"a mirror negates the axis of vertices and normals and reverses the faces",
         {.mirror = kX, .scales = false},
         "1",
         "v 1 -2 3\nvn -0.5 0 1\nf 1 2 3\nvt 1 1\n",
         "v -1 -2 3\nvn 0.5 0 1\nf 3 2 1\nvt 1 1\n"},
        {"a mirror of z, signs as they stand",
         {.mirror = kZ, .scales = false},
         "1",
         "v 1 2 +3\nv 1 2 -3\nv 1 2 0\n",
         "v 1 2 -3\nv 1 2 3\nv 1 2 -0\n"},
        {"scaled, then turned: the scaled values negated",
         {.turn = UpTurn::ZToY},
         "2",
         "v 0.1 2 3\nv 0 0 0\nvn 0 1 0.5\n",
         "v 0.200000000000045 6 -4\nv 0 0 0\nvn 0 0.5 -1\n"},
        {"centred on every axis",
         {.centre = kXYZ, .scales = false},
         "1",
         "v 0 0 0\nv 2 4 -6\nvn 0 1 0\n",
         "v -1 -2 3\nv 1 2 -3\nvn 0 1 0\n"},
        {"centred on x and z, standing on the floor",
         {.centre = kXZ, .ground = true, .scales = false},
         "1",
         "v 0 1 0\nv 2 5 -6\n",
         "v -1 0 3\nv 1 4 -3\n"},
        {"axes that are not moved keep their texts",
         {.centre = kX, .scales = false},
         "1",
         "v 1.50 2.50 3.50\nv 3.5 0 0\n",
         "v -1 2.50 3.50\nv 1 0 0\n"},
        {"a moved value is its six-byte value plus the six-byte offset",
         {.centre = kX, .scales = false},
         "1",
         "v 0.1 0 0\nv 0.4 0 0\n",
         "v -0.150000000000091 0 0\nv 0.150000000000091 0 0\n"},
        {"the offset is rounded to six bytes once, before it is added",
         {.centre = kX, .scales = false},
         "1",
         "v 3.098418 0 0\nv 499.029 0 0\n",
         "v -247.965291000204 0 0\nv 247.965290999971 0 0\n"},
        {"a negative factor turns the extent round before the ground is found",
         {.ground = true},
         "-2",
         "v 0 1 0\nv 0 3 0\n",
         "v 0 4 0\nv 0 0 0\n"},
        {"a fit to a length", {.fitAxis = 1, .fitLength = "180"}, "1", "v 0 0 0\nv 1 2 3\n", "v 0 0 0\nv 90 180 270\n"},
        {"a fit along the axis that the turn makes y",
         {.turn = UpTurn::ZToY, .fitAxis = 1, .fitLength = "10"},
         "1",
         "v 0 0 0\nv 1 2 5\n",
         "v 0 0 0\nv 2 10 -4\n"},
        {"scale, turn, mirror, then centre and ground",
         {.turn = UpTurn::ZToY, .mirror = kX, .centre = kXZ, .ground = true},
         "2",
         "v 1 2 3\nv 3 4 7\nvn 1 0 0\nf 1 2 3\n",
         "v 2 0 2\nv -2 8 -2\nvn -1 0 -0\nf 3 2 1\n"},
        {"normals are never moved, nor lines that are no vertex lines",
         {.ground = true, .scales = false},
         "1",
         "v 0 -1 0\nv 0 1 0\nvn 0 -1 0\nvt 0 -1\nv\t0 -5 0\n",
         "v 0 0 0\nv 0 2 0\nvn 0 -1 0\nvt 0 -1\nv\t0 -5 0\n"},
    };
    for (const auto& c : cases) {
        const Placed placed = Place(c.source, c.placement, c.scale);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; `what`
        // names the row in the report.
        EXPECT_EQ(placed.error, "") << c.what;
        EXPECT_EQ(placed.body, c.body) << c.what;
    }
}

TEST(Placement, TheHeaderShowsTheFactorOfAFitOrOfNoScaling) {
    // The extent along y is 2, so the factor is 180 / 2 = 90, and the header shows that in place
    // of the scale value "1" passed to the run.
    EXPECT_EQ(Place("v 0 0 0\nv 1 2 3\n", {.fitAxis = 1, .fitLength = "180"}).header,
              "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  9.00000000000000E+0001\r\n");
    // The factor is the length over the extent as a 15-digit decimal text,
    // 0.333333333333333, which the six-byte factor holds as the header shows.
    EXPECT_EQ(Place("v 0 0 0\nv 0 3 0\n", {.fitAxis = 1, .fitLength = "1"}).header,
              "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  3.33333333333485E-0001\r\n");
    // With scaling off the header still has its factor field, and it reads 1.
    EXPECT_EQ(Place("v 1 2 3\n", {.turn = UpTurn::ZToY, .scales = false}).header,
              "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  1.00000000000000E+0000\r\n");
}

// Corner texts swap places while the separators between them stay where they are: in the
// five-corner face the double blank remains after the first corner and the tab after the second.
// Only a line starting with "f" and a blank counts, so "fo", "f" with a tab and an indented "f"
// pass unchanged.
TEST(Placement, FacesKeepEveryCornerTextAndReverseTheirOrder) {
    // The line ends are mixed on purpose (LF, CRLF, lone CR, and none after the last face). The
    // vertex line takes 8 bytes here but 9 once turned to "v 1 -3 2", hence the two different
    // substr offsets in the last check, which leave the faces alone to be compared.
    const std::string source =
        "v 1 2 3\n"
        "f 1 2 3\n"
        "f 1/1 2/2 3/3 4/4\r\n"
        "f 1/1/1  2/2/2\t3/3/3 4/4/4 5/5/5 # five\n"
        "f -1//-1 -2//-2 -3//-3\r"
        "f 1 2\n"
        "fo 1 2 3\n"
        "f\t1 2 3\n"
        " f 1 2 3\n"
        "f \n"
        "f 7 8 9 ";
    const std::string mirrored =
        "v 1 -2 3\n"
        "f 3 2 1\n"
        "f 4/4 3/3 2/2 1/1\r\n"
        "f 5/5/5  4/4/4\t3/3/3 2/2/2 1/1/1 # five\n"
        "f -3//-3 -2//-2 -1//-1\r"
        "f 2 1\n"
        "fo 1 2 3\n"
        "f\t1 2 3\n"
        " f 1 2 3\n"
        "f \n"
        "f 9 8 7 ";
    const Placed placed = Place(source, {.mirror = kY, .scales = false});
    EXPECT_EQ(placed.error, "");
    EXPECT_EQ(placed.body, mirrored);
    // Without a mirror, or with a turn only, the faces stay.
    EXPECT_EQ(Place(source, {.turn = UpTurn::YToZ, .scales = false}).body.substr(9), source.substr(8));
}

TEST(Placement, FacesOfManyCornersReverseAlike) {
    // Counts just below, at and just above 32, and one far beyond, so that a face's length does
    // not change how it is reversed.
    for (const int corners : {31, 32, 33, 200}) {
        std::string face = "f";
        std::string reversed = "f";
        // A tab stands before each third corner, which makes the separators uneven enough to show
        // whether they moved along with the corners.
        for (int i = 1; i <= corners; ++i)
            face += (i % 3 == 0 ? "\t" : " ") + std::to_string(i) + "//" + std::to_string(i);
        for (int i = corners; i >= 1; --i) {
            // Corner i lands in position corners + 1 - i, and the separator belongs to the
            // position, not to the corner. With 31 corners, corner 29 comes third and so gets the
            // tab that stood before corner 3.
            reversed += ((corners + 1 - i) % 3 == 0 ? "\t" : " ") + std::to_string(i) + "//" + std::to_string(i);
        }
        // The two blanks before the comment belong to the tail of the line and must stay after the
        // last corner.
        const std::string comment = "  # n-gon\r\n";
        EXPECT_EQ(Place(face + comment, {.mirror = kZ, .scales = false}).body, reversed + comment) << corners;
    }
}

// One mirror flips the winding of a face and a second flips it back, so faces are reversed for an
// odd number of mirrored axes. A turn is a rotation and keeps the winding.
TEST(Placement, AnEvenNumberOfMirroredAxesKeepsTheFaces) {
    EXPECT_FALSE(PlanPlacement({.mirror = {true, true, false}}, nullptr, Real6{}).reversesFaces);
    EXPECT_TRUE(PlanPlacement({.mirror = kXYZ}, nullptr, Real6{}).reversesFaces);
    EXPECT_FALSE(PlanPlacement({.turn = UpTurn::ZToY}, nullptr, Real6{}).reversesFaces);
}

// Most of these rows are refused although the placement could be done on the text alone: a mirror
// only changes the sign of "1e39", yet the number has to be one that the scaling accepts.
TEST(Placement, WhatItRefuses) {
    // 70,003 characters, above the 65,536 bytes a line's numbers may take.
    const std::string longNumber = "0." + std::string(70'000, '0') + "1";
    // The corner text by itself is one byte above the bound of 1,048,576.
    const std::string longFace = "f " + std::string((std::size_t{1} << 20) + 1, '1') + "\n";
    const struct {
        const char* what;
        Placement placement;
        std::string source;
        // Where a line has two bad numbers, the earlier one in the source is reported. The turn
        // writes 5.6.7 into the second slot and 2.3.4 into the third, but the message must name
        // 2.3.4.
        std::string error;
    } cases[] = {
        {"a vertex line with two coordinates",
         {.turn = UpTurn::ZToY, .scales = false},
         "v 1 2 3\nv 1 2\n",
         "A vertex line with fewer than three coordinates cannot be turned, mirrored or moved"},
        {"a normal line with two, under a mirror",
         {.mirror = kX, .scales = false},
         "vn 1 2\n",
         "A normal line with fewer than three coordinates cannot be turned or mirrored"},
        {"a number the scaling cannot read, though only turned",
         {.turn = UpTurn::ZToY, .scales = false},
         "v 1 2 3\nv 1 2.3.4 5\n",
         "'2.3.4' is not a valid floating point value"},
        {"a value beyond the six-byte format, as a scaling by 1 refuses it",
         {.mirror = kX, .scales = false},
         "v 1 2 1e39\n",
         "Floating point overflow"},
        {"the first bad number of the line is the error, whatever the slots",
         {.turn = UpTurn::ZToY, .scales = false},
         "v 1 2.3.4 5.6.7\n",
         "'2.3.4' is not a valid floating point value"},
        {"a face line continued with a backslash",
         {.mirror = kX, .scales = false},
         "f 1 2 \\\n3\n",
         "A face line continued with a backslash cannot be mirrored"},
        {"a continued face line with blanks after the backslash",
         {.mirror = kX, .scales = false},
         "f 1 2 3 \\ \t\r\nf 4 5 6\n",
         "A face line continued with a backslash cannot be mirrored"},
        {"a face line longer than the bound",
         {.mirror = kX, .scales = false},
         longFace,
         "A face line is too long to mirror (more than 1048576 bytes)"},
        {"numbers longer than the bound",
         {.turn = UpTurn::ZToY, .scales = false},
         "v 1 " + longNumber + " 3\n",
         "A vertex line's numbers are too long to turn, mirror or move (more than 65536 bytes)"},
        {"a fit of a model that is flat along the axis",
         {.fitAxis = 1, .fitLength = "1"},
         "v 1 2 3\nv 4 2 6\n",
         "The model has no extent along y to fit"},
        {"a fit of a model without vertices",
         {.fitAxis = 0, .fitLength = "1"},
         "vn 1 2 3\n",
         "The model has no extent along x to fit"},
    };
    for (const auto& c : cases) {
        // A run that wrongly succeeds has an empty error, so it fails this comparison as well.
        EXPECT_EQ(Place(c.source, c.placement).error, c.error) << c.what;
    }
    // A long face line is no matter without a mirror, nor long numbers without a placement.
    EXPECT_EQ(Place(longFace, {.turn = UpTurn::ZToY, .scales = false}).body, longFace);
    EXPECT_EQ(Place("v 1 " + longNumber + " 3\n", {}).error, "");
}

// The moves need the model's extent before the first vertex can be written, so one pass finds it
// and a second one writes. A pipe or a device cannot be read again, and the run has to say so
// instead of writing a partial result.
TEST(Placement, TheMovesReadTheSourceTwiceAndRefuseAPipeOrDevice) {
    const std::string refused =
        "The source is read twice to centre, ground or fit the model, and a pipe, a device or standard input "
        "cannot be";
    for (const FileKind kind : {FileKind::Pipe, FileKind::CharacterDevice}) {
        EXPECT_EQ(Place("v 1 2 3\n", {.centre = kXYZ, .scales = false}, "1", kind).error, refused);
        EXPECT_EQ(Place("v 1 2 3\n", {.ground = true, .scales = false}, "1", kind).error, refused);
        // Scaling stays on here because a fit sets the factor; the extent is needed for that even
        // though nothing is moved.
        EXPECT_EQ(Place("v 1 2 3\nv 2 3 4\n", {.fitAxis = 0, .fitLength = "2"}, "1", kind).error, refused);
        // The turn and the mirror read it once.
        EXPECT_EQ(Place("v 1 2 3\n", {.turn = UpTurn::ZToY, .scales = false}, "1", kind).body, "v 1 3 -2\n");
    }
}

// A sink of the line rule over the placement's step, into a string.
struct TurningSink {
    // Asks the scanner for a line's coordinates together. A turn needs this, because the second
    // number written is the third one read.
    static constexpr bool kWholeLines = true;
    // Normal lines have to come through Coordinates too, since a turn and a mirror change them:
    // "vn 0 1 0" becomes "vn -0 0 -1" in the test below.
    static constexpr bool kActsOnNormals = true;

    // Bytes that are handed on unchanged go to the same string as the rewritten slots, so the
    // order of the calls is the order of the output.
    void Copy(const std::uint8_t* data, std::size_t size) { out.append(reinterpret_cast<const char*>(data), size); }
    // With whole lines asked for, a single coordinate arriving here means the scanner took the
    // wrong way, so the test fails even if the text comes out right.
    void Coordinate(std::string_view /*text*/, int /*axis*/, LineKind /*kind*/) { ADD_FAILURE() << "one by one"; }
    void LineStarts(LineKind /*kind*/) {}
    // The sink passes itself on, so what PutTurned writes lands in `out` between the bytes that
    // were copied before and after.
    void Coordinates(const HeldCoordinates& held) { PutTurned(step, held, *this); }
    bool ReversesFaces() const { return step.ReversesFaces(); }
    // The minus comes apart from the digits, which lets a number be negated without rebuilding its
    // text.
    void PutSlot(const SlotText& slot) {
        if (slot.minus) out += '-';
        out.append(slot.digits);
    }

    // Held by reference, so the step must outlive the sink; the tests build one step and reuse it
    // for a new sink at each piece size.
    const PlaceStep& step;
    std::string out;
};

// Feeds the same bytes in pieces of 1 up to the whole body, so every place where a line can be cut
// is met: inside a number, between CR and LF, after a bare "v". The turn with the mirror makes (1,
// 2, 3) into (-1, 3, -2), and bare or indented lines must come through unchanged.
TEST(Placement, TheLineRuleHandsTheCoordinatesTogetherFromPiecesOfAnySize) {
    const PlacementPlan plan = PlanPlacement({.turn = UpTurn::ZToY, .mirror = kX, .scales = false}, nullptr, Real6{});
    Real6 scratch;
    const PlaceStep step(plan, Real6{}, scratch);
    const std::string body =
        "v 1 2 3\r\nvn 0 1 0\nf 1 2 3\nv 12.5e+2  -3\t4 5 # e\nfo 1\nf\nv\nvn\n v 1 2 3\nvt 1 2 3\n"
        "f 1/2/3 4/5/6 7/8/9 # c\r\rv  -1 -2 -3";
    const std::string expected =
        "v -1 3 -2\r\nvn -0 0 -1\nf 3 2 1\nv -12.5e+2  4\t3 5 # e\nfo 1\nf\nv\nvn\n v 1 2 3\nvt 1 2 3\n"
        "f 7/8/9 4/5/6 1/2/3 # c\r\rv  1 -3 2";
    for (std::size_t piece = 1; piece <= body.size(); ++piece) {
        // Sink, flags and scanner are made anew for each piece size, so that nothing held from one
        // pass reaches the next.
        TurningSink sink{step, {}};
        bool collecting = false;
        std::string text;
        LineScanner<TurningSink> scanner(sink, collecting, text);
        for (std::size_t at = 0; at < body.size(); at += piece) {
            // substr shortens the last piece when the body is no multiple of `piece`.
            const std::string_view part = std::string_view(body).substr(at, piece);
            scanner.Scan(reinterpret_cast<const std::uint8_t*>(part.data()),
                         reinterpret_cast<const std::uint8_t*>(part.data()) + part.size());
        }
        // The body ends in "-3" with no line end, so that number could still go on in a next
        // piece; Finish tells the scanner that the input is over.
        scanner.Finish();
        // ASSERT stops at the smallest piece size that fails, as the larger ones would mostly
        // repeat the same long difference.
        ASSERT_EQ(sink.out, expected) << "pieces of " << piece;
    }
}

// The error of a coordinate taken with its line has the place of that
// coordinate, whichever slot it goes to, whole or in pieces.
TEST(Placement, AnErrorTakesThePlaceOfItsCoordinate) {
    const PlacementPlan plan = PlanPlacement({.turn = UpTurn::ZToY, .mirror = kX, .scales = false}, nullptr, Real6{});
    Real6 scratch;
    const PlaceStep step(plan, Real6{}, scratch);
    const struct {
        std::string_view body;
        // Counted from the start of the body, not of the piece or the line. In the first row the
        // first line takes bytes 0 to 7, the second "v" is byte 8 and 6.6.6 starts at byte 15. In
        // the last row it is the place of 1e39, byte 15, and not of x2 at byte 12.
        std::uint64_t offset;
    } cases[] = {
        {"v 1 2 3\nv 4  5 6.6.6 # c\n", 15},
        {"v 1.2.3 2 3\n", 2},
        {"f 1 2\nvn 0 1e9999 0\n", 11},
        {"v 1 2 3\rv 1 x2 1e39", 15},
    };
    for (const auto& c : cases) {
        for (std::size_t piece = 1; piece <= c.body.size(); ++piece) {
            SCOPED_TRACE(testing::Message() << '"' << c.body << "\" in pieces of " << piece);
            TurningSink sink{step, {}};
            bool collecting = false;
            std::string text;
            LineScanner<TurningSink> scanner(sink, collecting, text);
            // Stays empty if nothing throws, which keeps a missing error apart from an error at
            // offset 0.
            std::optional<SourcePlace> place;
            try {
                for (std::size_t at = 0; at < c.body.size(); at += piece) {
                    const std::string_view part = c.body.substr(at, piece);
                    scanner.Scan(reinterpret_cast<const std::uint8_t*>(part.data()),
                                 reinterpret_cast<const std::uint8_t*>(part.data()) + part.size());
                }
                // Inside the try because the last row has no line end, so its error may come only
                // when the input is finished.
                scanner.Finish();
            } catch (const Exception& e) {
                place = e.Place();
            }
            // Must be an ASSERT, since the next line reads through the optional.
            ASSERT_TRUE(place.has_value());
            EXPECT_EQ(place->offset, c.offset);
        }
    }
}

// Binary mode keeps CR, LF and Ctrl-Z bytes as they are in the file, which a byte for byte
// comparison needs. A file that cannot be opened gives an empty string.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The models of the golden tests that convert: a turn and its inverse, and
// a mirror twice, give back the body byte for byte.
TEST(Placement, RoundTripsGiveTheBodyBack) {
    // Counts the models really compared; without the check at the end, an empty folder or a
    // refusal of every model would pass.
    int models = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZIVORE_FIXTURES) / "golden")) {
        if (entry.path().extension() != ".obj") continue;
        const std::string source = ReadWhole(entry.path());
        // The body a run reads: up to a Ctrl-Z.
        const std::string body = source.substr(0, source.find('\x1a'));
        const Placed there = Place(source, {.turn = UpTurn::ZToY, .scales = false});
        // Some models may be refused by the turn, and those have no body to bring back.
        if (!there.error.empty()) continue;
        ++models;
        SCOPED_TRACE(entry.path().filename().string());
        // Place has split off the header, so the second run starts from the converted body and
        // does not meet a header line from the first.
        EXPECT_EQ(Place(there.body, {.turn = UpTurn::YToZ, .scales = false}).body, body);
        const Placed mirrored = Place(source, {.mirror = kX, .scales = false});
        ASSERT_EQ(mirrored.error, "");
        // The second mirror also reverses the faces again, so their corner order is covered by the
        // same comparison.
        EXPECT_EQ(Place(mirrored.body, {.mirror = kX, .scales = false}).body, body);
        // The exact decimal mode turns texts alike.
        const Placed exact = Place(source, {.turn = UpTurn::ZToY, .scales = false}, "1", FileKind::Disk, Exact{});
        ASSERT_EQ(exact.error, "");
        EXPECT_EQ(Place(exact.body, {.turn = UpTurn::YToZ, .scales = false}, "1", FileKind::Disk, Exact{}).body, body);
    }
    EXPECT_GE(models, 8);
}

// In the exact decimal mode a moved coordinate is its exact value less the
// exact move, scaled exactly and rounded once; the others are scaled and
// negated, or kept as text.
TEST(DecimalPlacement, WhatEachOptionWrites) {
    // Rounding once, at the end, is what the 2.54 row checks. The middle of 1.001 and 3 is 2.0005;
    // 2.2 less that is 0.1995, times 2.54 is 0.50673, or 0.507 to three digits. Rounding before
    // the move would give 5.59 - 5.08 = 0.51. Likewise the fitted 3 has to become exactly 1, where
    // the header's 0.333333333333333 times 3 would fall short.
    const struct {
        const char* what;
        Placement placement;
        const char* scale;
        // `{}` leaves the default number of digits and Enlarge; a row sets digits where the
        // rounding itself is to be seen.
        Exact exact;
        std::string_view source;
        std::string_view body;
    } cases[] = {
        {"turned without a scale: texts kept, negated by their sign",
         {.turn = UpTurn::ZToY, .scales = false},
         "1",
         {},
         "v 1.50 -2 +3e0\nvn 0 1 0\nvt 0.5 0.5\n",
         "v 1.50 +3e0 2\nvn 0 0 -1\nvt 0.5 0.5\n"},
        {"centred, not scaled whatever the scale value: the exact middle, where six bytes would leave binary digits",
         {.centre = kX, .scales = false},
         "100",
         {},
         "v 0.1 7 8\nv 0.2 -7 8.0\n",
         "v -0.05 7 8\nv 0.05 -7 8.0\n"},
        {"scaled, then moved, rounded once",
         {.centre = kX},
         "2.54",
         {.digits = 3},
         "v 1.001 0 0\nv 3 0 0\nv 2.2 0 0\n",
         "v -2.54 0 0\nv 2.54 0 0\nv 0.507 0 0\n"},
        {"a mirrored axis moved: the middle of the negated values",
         {.mirror = kX, .centre = kX, .scales = false},
         "1",
         {},
         "v 1 0 0\nv 4 0 0\nv 2 0 0\nf 1 2 3\n",
         "v 1.5 0 0\nv -1.5 0 0\nv 0.5 0 0\nf 3 2 1\n"},
        {"grounded under a negative factor: the largest value becomes 0",
         {.ground = true},
         "-2",
         {},
         "v 1 1 0\nv 1 3 0\n",
         "v -2 4 0\nv -2 0 0\n"},
        {"reduced and centred, rounded to the digits",
         {.centre = kY},
         "3",
         {.digits = 5, .reduce = true},
         "v 0 1 0\nv 0 2 0\n",
         "v 0 -0.16667 0\nv 0 0.16667 0\n"},
        {"fitted and grounded: exactly the length",
         {.ground = true, .fitAxis = 1, .fitLength = "1"},
         "1",
         {},
         "v 0 0 0\nv 1 3 2\n",
         "v 0 0 0\nv 0.333333333333333 1 0.666666666666667\n"},
        {"values beyond the six-byte range",
         {.centre = kX, .scales = false},
         "1",
         {},
         "v 1e300 0 0\nv 3e300 0 0\n",
         "v -1E300 0 0\nv 1E300 0 0\n"},
        {"numbers of more digits than a word holds",
         {.centre = kX, .scales = false},
         "1",
         {.digits = 30},
         "v 1.2345678901234567890123 0 0\nv 0 0 0\n",
         "v 0.61728394506172839450615 0 0\nv -0.61728394506172839450615 0 0\n"},
    };
    for (const auto& c : cases) {
        const Placed placed = Place(c.source, c.placement, c.scale, FileKind::Disk, c.exact);
        EXPECT_EQ(placed.error, "") << c.what;
        EXPECT_EQ(placed.body, c.body) << c.what;
    }
    // The header shows the fit's factor, the length over the extent.
    EXPECT_EQ(Place("v 0 0 0\nv 1 3 2\n", {.fitAxis = 1, .fitLength = "1"}, "1", FileKind::Disk, Exact{}).header,
              "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  3.33333333333333E-0001\r\n");
}

// A model already centred, run with --centre, keeps every number: moving
// by exactly 0 and rounding texts of no more digits than the results have.
TEST(DecimalPlacement, AModelAlreadyCentredChangesNoNumber) {
    // The extents are symmetric on each axis (1.5, 2 and 0.25 either way), so the middle is
    // exactly 0. The small number is written "1E-7", with the capital E that results have, so a
    // rewritten text can equal the original.
    const std::string centred = "v -1.5 2 -0.25\nv 1.5 -2 0.25\nv 0.3 0 1E-7\nvn 0 1 0\nf 1 2 3\n";
    EXPECT_EQ(Place(centred, {.centre = kXYZ, .scales = false}, "1", FileKind::Disk, Exact{}).body, centred);
    // The models of the golden tests, once centred, stay as they are.
    int models = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZIVORE_FIXTURES) / "golden")) {
        if (entry.path().extension() != ".obj") continue;
        SCOPED_TRACE(entry.path().filename().string());
        // The first run may change how numbers are written, so its result, not the source, is what
        // the second run is compared with.
        const Placed once =
            Place(ReadWhole(entry.path()), {.centre = kXYZ, .scales = false}, "1", FileKind::Disk, Exact{});
        if (!once.error.empty()) continue;
        ++models;
        EXPECT_EQ(Place(once.body, {.centre = kXYZ, .scales = false}, "1", FileKind::Disk, Exact{}).body, once.body);
    }
    EXPECT_GE(models, 8);
}

// The limits differ by stage: the extent pass keeps 34 digits of a smallest or largest value,
// while a sum with the move may take 128. In the row with 0, 1 and 1e-140 the middle is a short
// 0.5, but 1e-140 less 0.5 needs 140 digits. In the tie row the true smallest value is 1, yet the
// longer number rounds to 1 as well, so the pass cannot tell which is smaller and refuses.
TEST(DecimalPlacement, WhatItRefuses) {
    // A 1 with 34 decimals, one digit more than the extent pass keeps.
    const std::string digits35 = "1.0000000000000000000000000000000001";
    const struct {
        const char* what;
        Placement placement;
        std::string source;
        std::string error;
    } cases[] = {
        {"a smallest value of more digits than the first pass keeps",
         {.centre = kX, .scales = false},
         "v " + digits35 + " 0 0\nv 2 0 0\n",
         "The exact decimal mode cannot centre, ground or fit along x: its smallest or largest coordinate has more "
         "than 34 significant digits"},
        {"a value of 34 digits that ties with a rounded one",
         {.ground = true, .scales = false},
         "v 0 1 0\nv 0 " + digits35 + " 0\nv 0 5 0\n",
         "The exact decimal mode cannot centre, ground or fit along y: its smallest or largest coordinate has more "
         "than 34 significant digits"},
        {"a middle of more digits than a sum holds",
         {.centre = kX, .scales = false},
         "v 1e-200 0 0\nv 1e200 0 0\n",
         "The exact decimal mode cannot move the model along x: the middle of its extent needs more than 128 "
         "significant digits"},
        {"a coordinate whose sum with the move needs more digits",
         {.centre = kX, .scales = false},
         "v 0 0 0\nv 1 0 0\nv 1e-140 0 0\n",
         "The exact sum of a coordinate and the move needs more than 128 significant digits"},
        {"a coordinate of more digits than a sum holds",
         {.centre = kX, .scales = false},
         "v -1 0 0\nv 1 0 0\nv 0.5" + std::string(150, '0') + "1 0 0\n",
         "The exact sum of a coordinate and the move needs more than 128 significant digits"},
        {"a fit along a flat axis",
         {.fitAxis = 2, .fitLength = "1"},
         "v 0 0 5\nv 1 1 5\n",
         "The model has no extent along z to fit"},
        {"a moved value beyond the range", {.centre = kX}, "v 0 0 0\nv 2e4930 0 0\n", "Floating point overflow"},
        {"a normal that is no number, under a turn",
         {.turn = UpTurn::YToZ, .scales = false},
         "vn 0 1.2.3 0\n",
         "'1.2.3' is not a valid floating point value"},
    };
    for (const auto& c : cases) {
        // The scale value matters to the row that scales: 2e4930 centred is 1e4930, and times 1e5
        // that leaves the range. The rows with scaling off show that their refusal does not depend
        // on it.
        EXPECT_EQ(Place(c.source, c.placement, "1e5", FileKind::Disk, Exact{}).error, c.error) << c.what;
    }
    // Digits beyond 34 are no matter on an axis that is not moved.
    const std::string kept = "v " + digits35 + " 0 0\nv 2 0 0\n";
    // x is mirrored but not moved, so its 35 digits stay as text and gain a minus, while centring
    // y, which is 0 throughout, changes nothing.
    EXPECT_EQ(Place(kept, {.mirror = kX, .centre = kY, .scales = false}, "1", FileKind::Disk, Exact{}).body,
              "v -" + digits35 + " 0 0\nv -2 0 0\n");
}

}  // namespace
}  // namespace zivore
