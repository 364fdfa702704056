#pragma once
// The line rule of a body: where a line ends, what kind of line it is, and
// which runs of characters on it are its coordinates. Every path that reads
// a body (the stream through the records, the conversion of chunks in
// memory, the reader of a model's ranges) scans it with LineScanner, which
// hands each coordinate, with its axis, to the path's sink; the rule is
// written here alone.
//
// - A line ends at each CR and at each LF (a CR LF ends a line and then an
//   empty one, which holds nothing to change). A Ctrl-Z ends the source: the
//   readers stop before it, so the scanner never sees it.
// - A line's kind comes from its first bytes: "v " a vertex line, "vn " a
//   normal line, "f " a face line; anything else is copied as it stands.
// - On a vertex line, a coordinate is a run that starts with one of
//   "0123456789+-.e" and goes on with those and 'E'; only the first three
//   runs (x, y and z) are coordinates, the rest of the line (w, colours) is
//   copied. Every byte that is not a coordinate is copied.
//
// A sink gets the bytes to copy and the coordinates:
//   void Copy(const std::uint8_t* data, std::size_t size);
//   void Coordinate(std::string_view text, int axis, LineKind kind);
//   void Coordinate(const NumberReader& number, int axis, LineKind kind);
//   void LineStarts(LineKind kind);   // after the line's kind is known
//   static constexpr bool kActsOnNormals; // normal lines' coordinates too
// A coordinate comes as its text, except one that went on from one piece
// into the next and grew longer than kQuotedWhole characters: that one was
// read as it came, by a NumberReader with the full stop as its mark, so that
// its memory stays bounded whatever its length. Normal lines are copied
// unless the sink acts on them; face lines are always copied. An engine
// error that a coordinate raises carries the offset of the coordinate's
// first byte from the first byte scanned.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Errors.h"
#include "number/DecimalText.h"
#include "run/LineScan.h"

namespace zivore {

enum class LineKind : std::uint8_t { Other, Vertex, Normal, Face };

// Only x, y and z are coordinates; later numbers of a line are copied.
inline constexpr int kCoordinatesPerLine = 3;

// The kind of a line from its first `size` bytes; Other also when they are
// too few to tell (the scanner never asks then).
inline LineKind KindOfLine(const std::uint8_t* line, std::size_t size) {
    if (size >= 2 && line[0] == 'v' && line[1] == ' ') return LineKind::Vertex;
    if (size >= 3 && line[0] == 'v' && line[1] == 'n' && line[2] == ' ') return LineKind::Normal;
    if (size >= 2 && line[0] == 'f' && line[1] == ' ') return LineKind::Face;
    return LineKind::Other;
}

// A sink that also takes the pieces of a number read as it comes, before
// the NumberReader that read it:
//   void NumberBegins();
//   void NumberGoesOn(std::string_view piece);
template <class Sink>
concept ReadsLongNumbers = requires(Sink& sink, std::string_view piece) {
    sink.NumberBegins();
    sink.NumberGoesOn(piece);
};

// Scans a body given in pieces of any size, one after another, as if it came
// whole: a line, a line's first bytes or a number may go on from one piece
// into the next. Whether a number is being collected across pieces is kept
// in the caller's `collecting`, and its text so far in `text` as error
// messages quote it (QuoteNumberText: whole up to kQuotedWhole characters,
// cut beyond); both are also left holding the number whose coordinate step
// raised an error.
template <class Sink>
class LineScanner {
public:
    LineScanner(Sink& sink, bool& collecting, std::string& text) : sink_(sink), collecting_(collecting), text_(text) {}

    // Scans the next bytes of the body.
    void Scan(const std::uint8_t* p, const std::uint8_t* const end) {
        piece_ = p;
        while (p < end) {
            switch (phase_) {
            case Phase::LineStart:
                p = AtLineStart(p, end);
                break;
            case Phase::AfterV:
                p = AfterV(p);
                break;
            case Phase::AfterVN:
                p = AfterVN(p);
                break;
            case Phase::Copying:
                p = CopyLines(p, end);
                break;
            case Phase::Coordinates:
                p = Coordinates(p, end);
                break;
            }
        }
        scanned_ += static_cast<std::uint64_t>(end - piece_);
    }

    // The body has ended: a number still being collected is taken.
    void Finish() {
        if (collecting_) TakeCollected();
        phase_ = Phase::LineStart;
    }

private:
    // Where the scan stands: at a line start; after the first bytes of a
    // line that may still turn out a vertex or normal line; copying to the
    // end of a line that has nothing more to change; on the numbers of a line.
    enum class Phase : std::uint8_t { LineStart, AfterV, AfterVN, Copying, Coordinates };

    const std::uint8_t* AtLineStart(const std::uint8_t* p, const std::uint8_t* end) {
        const auto size = static_cast<std::size_t>(end - p);
        const LineKind kind = KindOfLine(p, size);
        if (kind == LineKind::Vertex) return StartLine(LineKind::Vertex, p, 2);
        if constexpr (Sink::kActsOnNormals) {
            if (kind == LineKind::Normal) return StartLine(LineKind::Normal, p, 3);
            if (p[0] == 'v' && (size == 1 || (size == 2 && p[1] == 'n'))) {
                sink_.Copy(p, size);
                phase_ = size == 1 ? Phase::AfterV : Phase::AfterVN;
                return end;
            }
        } else if (p[0] == 'v' && size == 1) {
            sink_.Copy(p, 1);
            phase_ = Phase::AfterV;
            return end;
        }
        phase_ = Phase::Copying;
        return p;
    }

    // The line began with "v" in the bytes before.
    const std::uint8_t* AfterV(const std::uint8_t* p) {
        if (*p == ' ') return StartLine(LineKind::Vertex, p, 1);
        if (Sink::kActsOnNormals && *p == 'n') {
            sink_.Copy(p, 1);
            phase_ = Phase::AfterVN;
            return p + 1;
        }
        phase_ = Phase::Copying;
        return p;
    }

    // The line began with "vn" in the bytes before.
    const std::uint8_t* AfterVN(const std::uint8_t* p) {
        if (*p == ' ') return StartLine(LineKind::Normal, p, 1);
        phase_ = Phase::Copying;
        return p;
    }

    // Copies the `size` bytes that end the line's kind, and scans its coordinates next.
    const std::uint8_t* StartLine(LineKind kind, const std::uint8_t* p, std::size_t size) {
        sink_.Copy(p, size);
        sink_.LineStarts(kind);
        kind_ = kind;
        axis_ = 0;
        phase_ = Phase::Coordinates;
        return p + size;
    }

    // Copies the rest of the line and the lines after it that have nothing
    // to change, in one piece, up to the next line whose kind the sink acts
    // on, or to the end.
    const std::uint8_t* CopyLines(const std::uint8_t* p, const std::uint8_t* end) {
        if constexpr (Sink::kActsOnNormals) {
            const std::uint8_t* const lineEnd = FindLineEnd(p, end);
            const std::uint8_t* const next = lineEnd < end ? lineEnd + 1 : end;
            sink_.Copy(p, static_cast<std::size_t>(next - p));
            if (lineEnd < end) phase_ = Phase::LineStart;
            return next;
        } else {
            const std::uint8_t* const vertexLine = FindVertexLineAfterEnd(p, end);
            sink_.Copy(p, static_cast<std::size_t>(vertexLine - p));
            if (vertexLine < end) {
                phase_ = Phase::LineStart;
                return vertexLine;
            }
            // No vertex line starts whole in these bytes; the next ones may
            // go on with the first bytes of one after the last line end.
            if (const std::uint8_t* const lineEnd = FindLastLineEnd(p, end)) {
                const auto after = static_cast<std::size_t>(end - lineEnd - 1);
                if (after == 0) phase_ = Phase::LineStart;
                if (after == 1 && lineEnd[1] == 'v') phase_ = Phase::AfterV;
            }
            return end;
        }
    }

    // The numbers of a vertex (or normal) line, up to its third coordinate
    // or its end.
    const std::uint8_t* Coordinates(const std::uint8_t* p, const std::uint8_t* end) {
        while (p < end) {
            if (collecting_) {
                // A number that began in the bytes before.
                const std::uint8_t* const after = SkipNumberChars(p, end);
                Collect(p, after);
                p = after;
                if (p == end) return p;
                TakeCollected();
                if (phase_ != Phase::Coordinates) return p;
                continue;
            }
            const std::uint8_t c = *p;
            if (IsNumberChar(c)) {
                const std::uint8_t* const after = SkipNumberChars(p + 1, end);
                const std::string_view number(reinterpret_cast<const char*>(p), static_cast<std::size_t>(after - p));
                if (after == end) {
                    // It may go on in the next bytes.
                    collecting_ = true;
                    numberStart_ = OffsetOf(p);
                    text_.clear();
                    Collect(p, after);
                    return end;
                }
                Take(number);
                p = after;
                if (phase_ != Phase::Coordinates) return p;
                continue;
            }
            sink_.Copy(p, 1);
            ++p;
            if (IsLineEnd(c)) {
                phase_ = Phase::LineStart;
                return p;
            }
        }
        return p;
    }

    // A coordinate that lies whole in the bytes at hand. Should its step
    // fail, the number is left collected, as if it had come byte by byte.
    void Take(std::string_view number) {
        try {
            sink_.Coordinate(number, axis_, kind_);
        } catch (Exception& e) {
            collecting_ = true;
            text_ = QuoteNumberText(number);
            numberStart_ = OffsetOf(reinterpret_cast<const std::uint8_t*>(number.data()));
            MarkPlace(e);
            throw;
        } catch (...) {
            collecting_ = true;
            text_ = QuoteNumberText(number);
            throw;
        }
        NextAxis();
    }

    // Adds the next characters of the number being collected: to its text
    // while that is short enough to be quoted whole, then to the reader,
    // from its first character on, and the text keeps its quote.
    void Collect(const std::uint8_t* from, const std::uint8_t* to) {
        const std::string_view piece(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
        if (!reading_) {
            if (text_.size() + piece.size() <= kQuotedWhole) {
                text_.append(piece);
                return;
            }
            reader_ = NumberReader('.');
            reader_.Add(text_);
            if constexpr (ReadsLongNumbers<Sink>) {
                sink_.NumberBegins();
                sink_.NumberGoesOn(text_);
            }
            reading_ = true;
        }
        reader_.Add(piece);
        if constexpr (ReadsLongNumbers<Sink>) sink_.NumberGoesOn(piece);
        reader_.Quote(text_);
    }

    void TakeCollected() {
        try {
            if (reading_) {
                sink_.Coordinate(std::as_const(reader_), axis_, kind_);
            } else {
                sink_.Coordinate(std::string_view(text_), axis_, kind_);
            }
        } catch (Exception& e) {
            MarkPlace(e);
            throw;
        }
        collecting_ = false;
        reading_ = false;
        text_.clear();
        NextAxis();
    }

    void NextAxis() {
        if (++axis_ == kCoordinatesPerLine) phase_ = Phase::Copying;
    }

    // Gives the error of the coordinate that began at numberStart_ its place;
    // a failed write of the destination while the number is put is no error
    // of the source.
    void MarkPlace(Exception& e) const {
        if (dynamic_cast<const EInOutError*>(&e) == nullptr) {
            SourcePlace place;
            place.offset = numberStart_;
            e.SetPlace(place);
        }
    }

    // The offset from the first byte scanned of a byte in the piece being scanned.
    std::uint64_t OffsetOf(const std::uint8_t* p) const { return scanned_ + static_cast<std::uint64_t>(p - piece_); }

    Sink& sink_;
    bool& collecting_;
    std::string& text_;
    // The number being collected is read by reader_ (it grew too long to be
    // kept whole in text_).
    bool reading_ = false;
    NumberReader reader_;
    Phase phase_ = Phase::LineStart;
    LineKind kind_ = LineKind::Other;
    int axis_ = 0;
    // For the place of a coordinate that raises an error (Exception::Place):
    // the bytes scanned before the piece being scanned, the piece's first
    // byte, and where the number being collected began.
    std::uint64_t scanned_ = 0;
    const std::uint8_t* piece_ = nullptr;
    std::uint64_t numberStart_ = 0;
};

}  // namespace zivore
