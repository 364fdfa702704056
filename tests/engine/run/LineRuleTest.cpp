// The line rule on its own: which lines are which, which runs of a line are
// its coordinates, and that a body scanned in pieces of any size gives what
// the whole body gives, also where a piece ends inside a line's first bytes
// or inside a number.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Errors.h"
#include "number/DecimalText.h"
#include "run/LineRule.h"

namespace zivore {
namespace {

const std::uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

TEST(KindOfLine, FromTheFirstBytes) {
    const struct {
        std::string_view line;
        LineKind kind;
    } cases[] = {
        {"v 1 2 3", LineKind::Vertex}, {"v ", LineKind::Vertex},      {"vn 0 1 0", LineKind::Normal},
        {"vn ", LineKind::Normal},     {"f 1 2 3", LineKind::Face},   {"f ", LineKind::Face},
        {"vt 0 1", LineKind::Other},   {"v\t1 2 3", LineKind::Other}, {"vn\t0", LineKind::Other},
        {"V 1 2 3", LineKind::Other},  {" v 1 2 3", LineKind::Other}, {"fo", LineKind::Other},
        {"v", LineKind::Other},        {"vn", LineKind::Other},       {"", LineKind::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOfLine(Bytes(c.line), c.line.size()), c.kind) << '"' << c.line << '"';
    }
}

// Writes what the scanner hands on: copied bytes as they are, each
// coordinate as [axis kind text].
template <bool kNormals>
struct RecordingSink {
    static constexpr bool kActsOnNormals = kNormals;

    void Copy(const std::uint8_t* data, std::size_t size) { out.append(reinterpret_cast<const char*>(data), size); }
    void Coordinate(std::string_view text, int axis, LineKind kind) {
        if (text == failOn) throw std::runtime_error("no number");
        out += '[';
        out += static_cast<char>('0' + axis);
        out += kind == LineKind::Vertex ? 'v' : kind == LineKind::Normal ? 'n' : '?';
        out.append(text);
        out += ']';
    }
    // A long number read as it came: its quote, marked.
    void Coordinate(const NumberReader& number, int axis, LineKind kind) {
        Coordinate(std::string_view("read " + number.Quoted()), axis, kind);
    }
    void LineStarts(LineKind kind) { lines += kind == LineKind::Vertex ? 'v' : 'n'; }

    std::string out;
    std::string lines;
    std::string_view failOn;
};

// The same, with the vertex lines that lie whole in the bytes at hand
// written by the scanner into room it asks for. The room is a fresh block
// of exactly the size asked for, so that a write past it is caught (under
// the address sanitizer), and what grew is checked to fit in it.
template <bool kNormals>
struct InPlaceSink : RecordingSink<kNormals> {
    std::uint8_t* Room(std::size_t count) {
        room = std::make_unique<std::uint8_t[]>(count);
        roomSize = count;
        ++rooms;
        return room.get();
    }
    void Grew(std::size_t count) {
        EXPECT_LE(count, roomSize);
        this->out.append(reinterpret_cast<const char*>(room.get()), std::min(count, roomSize));
        roomSize = 0;
    }
    std::size_t Put(std::string_view text, int axis, LineKind kind, char* into) {
        EXPECT_GT(roomSize, 0u) << "a coordinate put without room";
        if (text == this->failOn) throw std::runtime_error("no number");
        std::string put;
        std::swap(put, this->out);
        this->Coordinate(text, axis, kind);
        std::swap(put, this->out);
        EXPECT_LE(put.size(), kMaxPutText);
        put.copy(into, put.size());
        return put.size();
    }

    std::unique_ptr<std::uint8_t[]> room;
    std::size_t roomSize = 0;
    int rooms = 0;
};
static_assert(WritesInPlace<InPlaceSink<false>>);
static_assert(!WritesInPlace<RecordingSink<false>>);

// Scans `body` cut into pieces of `piece` bytes (0: whole); `withinLines`
// cuts each piece again at its line ends, and scans the bytes between them
// as bytes within a line.
template <bool kNormals, template <bool> class Sink = RecordingSink>
Sink<kNormals> ScanInPieces(std::string_view body, std::size_t piece, bool withinLines = false) {
    Sink<kNormals> sink;
    bool collecting = false;
    std::string text;
    LineScanner<Sink<kNormals>> scanner(sink, collecting, text);
    if (piece == 0) piece = body.size() + 1;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string_view part = body.substr(at, piece);
        if (!withinLines) {
            scanner.Scan(Bytes(part), Bytes(part) + part.size());
            continue;
        }
        for (std::size_t from = 0; from < part.size();) {
            const std::size_t lineEnd = std::min(part.find_first_of("\r\n", from), part.size());
            scanner.ScanWithinLine(Bytes(part) + from, Bytes(part) + lineEnd);
            if (lineEnd < part.size()) scanner.Scan(Bytes(part) + lineEnd, Bytes(part) + lineEnd + 1);
            from = lineEnd + 1;
        }
    }
    scanner.Finish();
    EXPECT_FALSE(collecting);
    EXPECT_TRUE(text.empty());
    return sink;
}

struct BodyCase {
    std::string_view body;
    std::string_view vertices;  // what a sink that acts on vertex lines only gets
    std::string_view normals;   // what one that acts on normal lines too gets
};

const BodyCase kBodies[] = {
    {"v 1 2 3\n", "v [0v1] [1v2] [2v3]\n", "v [0v1] [1v2] [2v3]\n"},
    // Only x, y and z: w and colours stay as they are.
    {"v 1 2 3 4 0.5 0.25\n", "v [0v1] [1v2] [2v3] 4 0.5 0.25\n", "v [0v1] [1v2] [2v3] 4 0.5 0.25\n"},
    // Every line end: LF, CR LF, a lone CR, and none at the end.
    {"v 1 2 3\r\nv 4 5 6\rv 7 8 9", "v [0v1] [1v2] [2v3]\r\nv [0v4] [1v5] [2v6]\rv [0v7] [1v8] [2v9]",
     "v [0v1] [1v2] [2v3]\r\nv [0v4] [1v5] [2v6]\rv [0v7] [1v8] [2v9]"},
    // A number is a run of 0-9 + - . e, and E after its first character.
    {"v -1.5e+2 1.5E-3 +.5\n", "v [0v-1.5e+2] [1v1.5E-3] [2v+.5]\n", "v [0v-1.5e+2] [1v1.5E-3] [2v+.5]\n"},
    {"v E1 x2,3;4\n", "v E[0v1] x[1v2],[2v3];4\n", "v E[0v1] x[1v2],[2v3];4\n"},
    {"v 1..2 --3 e\n", "v [0v1..2] [1v--3] [2ve]\n", "v [0v1..2] [1v--3] [2ve]\n"},
    // Fewer than three numbers, none, a line of "v" alone.
    {"v 1\nv\nv \nv\r\n", "v [0v1]\nv\nv \nv\r\n", "v [0v1]\nv\nv \nv\r\n"},
    // Normal lines only for a sink that acts on them; faces, texture
    // coordinates and look-alikes never.
    {"vn 0 1 0 1\nf 1 2 3\nvt 0.5 0.5\n", "vn 0 1 0 1\nf 1 2 3\nvt 0.5 0.5\n",
     "vn [0n0] [1n1] [2n0] 1\nf 1 2 3\nvt 0.5 0.5\n"},
    {"# v 1 2 3\n v 1 2 3\nv\t1 2 3\nvn\t1\nV 1\nvv 1\n", "# v 1 2 3\n v 1 2 3\nv\t1 2 3\nvn\t1\nV 1\nvv 1\n",
     "# v 1 2 3\n v 1 2 3\nv\t1 2 3\nvn\t1\nV 1\nvv 1\n"},
    // A vertex line after lines of every other kind, and at the very end.
    {"g a\nvt 1 2\nv 1 2 3\n\n\nv", "g a\nvt 1 2\nv [0v1] [1v2] [2v3]\n\n\nv",
     "g a\nvt 1 2\nv [0v1] [1v2] [2v3]\n\n\nv"},
    {"mtllib a.mtl\r\nv 7", "mtllib a.mtl\r\nv [0v7]", "mtllib a.mtl\r\nv [0v7]"},
    {"vn 1", "vn 1", "vn [0n1]"},
};

TEST(LineScanner, HandsOnTheCoordinatesOfEveryBodyInPiecesOfAnySize) {
    for (const BodyCase& c : kBodies) {
        for (std::size_t piece = 0; piece <= c.body.size(); ++piece) {
            SCOPED_TRACE(testing::Message() << '"' << c.body << "\" in pieces of " << piece);
            EXPECT_EQ(ScanInPieces<false>(c.body, piece).out, c.vertices);
            EXPECT_EQ(ScanInPieces<true>(c.body, piece).out, c.normals);
            EXPECT_EQ((ScanInPieces<false, InPlaceSink>(c.body, piece).out), c.vertices);
            EXPECT_EQ((ScanInPieces<true, InPlaceSink>(c.body, piece).out), c.normals);
        }
    }
}

// Bytes without a line end scanned as within a line give what the scan of
// the bytes gives: every body in pieces of any size, each cut again at its
// line ends, so that the bytes within a line come at every phase of it.
TEST(LineScanner, BytesWithinALineGiveWhatTheScanGives) {
    for (const BodyCase& c : kBodies) {
        for (std::size_t piece = 0; piece <= c.body.size(); ++piece) {
            SCOPED_TRACE(testing::Message() << '"' << c.body << "\" in pieces of " << piece);
            EXPECT_EQ(ScanInPieces<false>(c.body, piece, true).out, c.vertices);
            EXPECT_EQ(ScanInPieces<true>(c.body, piece, true).out, c.normals);
            EXPECT_EQ((ScanInPieces<false, InPlaceSink>(c.body, piece, true).out), c.vertices);
        }
    }
}

// Vertex lines written in place give what the copies give, in pieces of
// any size: blanks and tabs of any length between the numbers, lines that
// end before their third number, long tails, lines longer than the room of
// a line, a CR LF split between pieces, and a number at a piece's end.
TEST(LineScanner, VertexLinesWrittenInPlaceGiveWhatTheCopiesGive) {
    const std::string longBlanks(300, ' ');
    const std::string longTail = " 1 " + std::string(400, 'x') + " 2";
    const std::string bodies[] = {
        "v 1 2 3\nv 4 5 6\nv 7 8 9\n",
        "v  1\t2 \t 3  # w\r\nv 4 5 6\r\nv\t4\nv 1\r\nv \r\nv 1 2\rv 1 2 3\r",
        "v 1" + longBlanks + "2 3\nv 4 5" + longBlanks + "\nv " + longBlanks + "6\n",
        "v 1 2 3" + longTail + "\nv 4 5 6" + longTail + "\r\nv 7 8 9\n",
        "v 1 2 3\nvt 1 2\nv 4 5 6\nvn 1 2 3\nv 7 8 9\nf 1 2 3\nv -1.5e+2 1.5E-3 +.5",
        "v " + std::string(40, '1') + " 2 3\nv 1 2 " + std::string(40, '3') + "\n",
        "v x 1 y 2 z 3 ab\nv ,1/2,3\nv E1 x2,3;4\nv 1..2 --3 e\n",
    };
    for (const std::string& body : bodies) {
        for (std::size_t piece = 0; piece <= body.size(); piece += piece < 40 ? 1 : 17) {
            SCOPED_TRACE(testing::Message() << '"' << body << "\" in pieces of " << piece);
            const auto copied = ScanInPieces<false>(body, piece);
            const auto inPlace = ScanInPieces<false, InPlaceSink>(body, piece);
            EXPECT_EQ(inPlace.out, copied.out);
            EXPECT_EQ(inPlace.lines, copied.lines);
            EXPECT_EQ((ScanInPieces<false, InPlaceSink>(body, piece, true).out), copied.out);
            EXPECT_EQ((ScanInPieces<true, InPlaceSink>(body, piece).out), ScanInPieces<true>(body, piece).out);
        }
    }
    // Whole lines in one piece go in place, one room each.
    EXPECT_EQ((ScanInPieces<false, InPlaceSink>("v 1 2 3\nv 4 5 6\r\nv 7 8 9\n", 0).rooms), 3);
}

TEST(LineScanner, CutAnywhereInTwoGivesWhatTheWholeGives) {
    for (const BodyCase& c : kBodies) {
        for (std::size_t cut = 0; cut <= c.body.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << '"' << c.body << "\" cut at " << cut);
            RecordingSink<false> sink;
            bool collecting = false;
            std::string text;
            LineScanner<RecordingSink<false>> scanner(sink, collecting, text);
            scanner.Scan(Bytes(c.body), Bytes(c.body) + cut);
            scanner.Scan(Bytes(c.body) + cut, Bytes(c.body) + c.body.size());
            scanner.Finish();
            EXPECT_EQ(sink.out, c.vertices);
        }
    }
}

TEST(LineScanner, TellsTheSinkOfEachLineItActsOn) {
    EXPECT_EQ(ScanInPieces<false>("v 1\nvn 1\nf 1\nv\nv 2\n", 1).lines, "vv");
    EXPECT_EQ(ScanInPieces<true>("v 1\nvn 1\nf 1\nv\nv 2\n", 1).lines, "vnv");
}

// A coordinate whose step fails is left collected, whether it lay whole in
// the bytes at hand or came in pieces, with what came before it handed on.
template <class Sink>
void ExpectFailingCoordinateLeftCollected() {
    const std::string_view body = "v 1 2\nv 3 1.2.3 4\n";
    for (std::size_t piece = 0; piece <= body.size(); ++piece) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        Sink sink;
        sink.failOn = "1.2.3";
        bool collecting = false;
        std::string text;
        LineScanner<Sink> scanner(sink, collecting, text);
        const std::size_t step = piece == 0 ? body.size() : piece;
        EXPECT_THROW(
            {
                for (std::size_t at = 0; at < body.size(); at += step) {
                    const std::string_view part = body.substr(at, step);
                    scanner.Scan(Bytes(part), Bytes(part) + part.size());
                }
                scanner.Finish();
            },
            std::runtime_error);
        EXPECT_TRUE(collecting);
        EXPECT_EQ(text, "1.2.3");
        EXPECT_EQ(sink.out, "v [0v1] [1v2]\nv [0v3] ");
    }
}

TEST(LineScanner, ACoordinateThatFailsIsLeftCollected) {
    ExpectFailingCoordinateLeftCollected<RecordingSink<false>>();
    ExpectFailingCoordinateLeftCollected<InPlaceSink<false>>();
}

// Writes the value of each coordinate (or the message of its error), and
// counts those that came read.
struct ValueSink {
    static constexpr bool kActsOnNormals = false;

    void Copy(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
    void Coordinate(std::string_view text, int /*axis*/, LineKind /*kind*/) { Write(ParseNumber(text, '.')); }
    void Coordinate(const NumberReader& number, int /*axis*/, LineKind /*kind*/) {
        ++read;
        Write(number.Value());
    }
    void LineStarts(LineKind /*kind*/) {}
    void Write(Extended value) { values += FormatGeneral(value, '.') + ' '; }

    std::string values;
    int read = 0;
};

// A number that goes on from one piece into the next and passes
// kQuotedWhole characters is read as it comes, to the same value, and the
// text collected is its quote, also when it is no number.
TEST(LineScanner, ALongNumberInPiecesIsReadToTheValueOfItsText) {
    const std::string zeros(70, '0');
    const std::string bad = "1." + zeros + "2.5";
    const std::string body = "v 0." + zeros + "1 -2" + zeros + "e-70 3" + zeros + "\nv 1 " + bad + " 2\n";
    // 1e-71, -2 and 3e70: the accumulator keeps them exact.
    const std::string values = "1E-71 -2 3E70 1 ";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{49}, std::size_t{50}, std::size_t{51},
                                    std::size_t{80}, body.size()}) {
        SCOPED_TRACE(testing::Message() << "pieces of " << piece);
        ValueSink sink;
        bool collecting = false;
        std::string text;
        LineScanner<ValueSink> scanner(sink, collecting, text);
        try {
            for (std::size_t at = 0; at < body.size(); at += piece) {
                const std::string_view part = std::string_view(body).substr(at, piece);
                scanner.Scan(Bytes(part), Bytes(part) + part.size());
            }
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + QuoteNumberText(bad) + "' is not a valid floating point value");
        }
        EXPECT_EQ(sink.values, values);
        EXPECT_TRUE(collecting);
        EXPECT_EQ(text, QuoteNumberText(bad));
        // Pieces shorter than a number leave most numbers to the reader.
        if (piece <= 50) {
            EXPECT_GE(sink.read, 3);
        }
        if (piece == body.size()) {
            EXPECT_EQ(sink.read, 0);
        }
    }
}

// A sink whose coordinate step fails for "1.2.3" as the number steps do.
struct FailingSink {
    static constexpr bool kActsOnNormals = false;
    void Copy(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
    void Coordinate(std::string_view text, int /*axis*/, LineKind /*kind*/) {
        if (text == "1.2.3") throw EConvertError("'1.2.3' is not a valid floating point value");
    }
    void Coordinate(const NumberReader& /*number*/, int /*axis*/, LineKind /*kind*/) {}
    void LineStarts(LineKind /*kind*/) {}
};

// The same, with the vertex lines written in place.
struct FailingInPlaceSink : FailingSink {
    std::uint8_t* Room(std::size_t count) {
        room.resize(count);
        return room.data();
    }
    void Grew(std::size_t /*count*/) {}
    std::size_t Put(std::string_view text, int axis, LineKind kind, char* /*into*/) {
        Coordinate(text, axis, kind);
        return 0;
    }
    std::vector<std::uint8_t> room;
};

// The offset of the error that scanning `body` in pieces of `piece` bytes
// with this sink raises.
template <class Sink>
std::uint64_t FailingOffset(std::string_view body, std::size_t piece) {
    Sink sink;
    bool collecting = false;
    std::string text;
    LineScanner<Sink> scanner(sink, collecting, text);
    std::optional<SourcePlace> place;
    try {
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::string_view part = body.substr(at, piece);
            scanner.Scan(Bytes(part), Bytes(part) + part.size());
        }
        scanner.Finish();
    } catch (const EConvertError& e) {
        place = e.Place();
    }
    if (!place) {
        ADD_FAILURE() << "no error";
        return ~std::uint64_t{0};
    }
    EXPECT_EQ(place->line, 0u);
    return place->offset;
}

// The engine error of a coordinate carries the offset of its first byte
// from the first byte scanned, in pieces of any size: whole in a piece,
// across pieces, and taken at the end of the body.
TEST(LineScanner, AFailingCoordinateCarriesItsOffset) {
    const struct {
        std::string_view body;
        std::uint64_t offset;
    } cases[] = {
        {"v 1 2\nv 3 1.2.3 4\n", 10},
        {"v 1.2.3", 2},
        {"f 1\r\nvt 1 2\rv 0 0 1.2.3", 18},
        {"v 1 2 3\nv 0 0 1.2.3\n", 14},
    };
    for (const auto& c : cases) {
        for (std::size_t piece = 1; piece <= c.body.size(); ++piece) {
            SCOPED_TRACE(testing::Message() << '"' << c.body << "\" in pieces of " << piece);
            EXPECT_EQ(FailingOffset<FailingSink>(c.body, piece), c.offset);
            EXPECT_EQ(FailingOffset<FailingInPlaceSink>(c.body, piece), c.offset);
        }
    }
}

TEST(FindLastLineEnd, TheLastCrOrLf) {
    const std::string_view text = "ab\r\ncd\ref";
    EXPECT_EQ(FindLastLineEnd(Bytes(text), Bytes(text) + text.size()), Bytes(text) + 6);
    EXPECT_EQ(FindLastLineEnd(Bytes(text), Bytes(text) + 4), Bytes(text) + 3);
    EXPECT_EQ(FindLastLineEnd(Bytes(text), Bytes(text) + 2), nullptr);
    EXPECT_EQ(FindLastLineEnd(Bytes(text), Bytes(text)), nullptr);
}

}  // namespace
}  // namespace zivore
