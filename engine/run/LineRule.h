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
// unless the sink acts on them; face lines are copied unless the sink
// reverses them (below). An engine error that a coordinate raises carries
// the offset of the coordinate's first byte from the first byte scanned.
//
// A sink that writes into memory it hands out (WritesInPlace) gets the
// vertex lines that lie whole in the bytes at hand straight into it instead:
//   std::uint8_t* Room(std::size_t count);  // for `count` more bytes
//   void Grew(std::size_t count);           // that many were written there
//   std::size_t Put(std::string_view text, int axis, LineKind kind, char* into);
// Put writes the coordinate's text at `into` (at most kMaxPutText bytes)
// and returns its length. Each line asks for room once, and its bytes and
// numbers go there without a call per byte or per number; the bytes and
// the errors are those of Copy and Coordinate, and before an error the
// bytes ahead of its coordinate have grown the sink.
//
// A sink that turns coordinates (static constexpr bool kWholeLines = true)
// gets a line's coordinates together instead, with the bytes between them,
// once the third has ended or the line has (HeldCoordinates):
//   void Coordinates(const HeldCoordinates& held);
//   bool ReversesFaces() const;  // face lines' corners in reverse order
// The bytes before the first coordinate are copied as they come. A face
// line whose corners are reversed is held whole and copied with its corner
// texts in reverse order (ReverseCorners). Both are held in bounded memory:
// a longer line is refused with an error, never written wrong.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// True for a sink (or a number step) that takes a line's coordinates together.
template <class T>
inline constexpr bool kHandsWholeLines = requires {
    requires T::kWholeLines;
};

// The most bytes held of a vertex or normal line's coordinates (from the
// first one's start to the third one's end) and of a face line's corners.
inline constexpr std::size_t kMostHeldCoordinates = std::size_t{1} << 16;
inline constexpr std::size_t kMostHeldCorners = std::size_t{1} << 20;

// The coordinates of a line held together: `bytes` from the first
// coordinate's start to the last one's end (or to the line's end, when it
// has fewer than three), and where in them each of the `count` coordinates lies.
struct HeldCoordinates {
    std::string_view bytes;
    std::array<std::size_t, kCoordinatesPerLine> start{};
    std::array<std::size_t, kCoordinatesPerLine> end{};
    int count = 0;
    LineKind kind = LineKind::Other;
    // The coordinate the step takes, set by the step as it goes, so that the
    // error of a coordinate gets that coordinate's place.
    mutable int current = 0;

    std::string_view Text(std::size_t i) const { return bytes.substr(start[i], end[i] - start[i]); }
    // The bytes after coordinate i, up to the next one or the end of `bytes`.
    std::string_view After(std::size_t i) const {
        const std::size_t next = static_cast<int>(i) + 1 < count ? start[i + 1] : bytes.size();
        return bytes.substr(end[i], next - end[i]);
    }
};

// The room for the computed text of one slot of a turned line.
inline constexpr std::size_t kMaxSlotText = 48;

// What a slot of a turned line gets: "-" when `minus`, then `digits`.
struct SlotText {
    bool minus = false;
    std::string_view digits;
};

// Puts held coordinates through a number step that takes them together
// (Step::Turn): each slot's text, then the bytes that followed it, into the
// sink's PutSlot and Copy.
template <class Step, class Sink>
void PutTurned(const Step& step, const HeldCoordinates& held, Sink& sink) {
    std::array<std::string_view, kCoordinatesPerLine> texts{};
    const auto count = static_cast<std::size_t>(held.count);
    for (std::size_t i = 0; i < count; ++i) texts[i] = held.Text(i);
    char room[kCoordinatesPerLine][kMaxSlotText];
    std::array<SlotText, kCoordinatesPerLine> slots{};
    held.current = 0;
    step.Turn(texts, held.count, held.kind, room, slots, held.current);
    for (std::size_t i = 0; i < count; ++i) {
        sink.PutSlot(slots[i]);
        const std::string_view after = held.After(i);
        sink.Copy(reinterpret_cast<const std::uint8_t*>(after.data()), after.size());
    }
}

// The corners of a face line (the bytes after "f " up to its line end) in
// reverse order, into `out`: a corner is a run of bytes other than blanks and
// tabs; the blanks and tabs between them keep their bytes and places, and a
// comment ("#" to the line end) stays where it is. A line continued with a
// backslash (its last byte other than a blank or tab) is refused: its
// corners go on on the next line.
inline void ReverseCorners(std::string_view line, std::string& out) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char* const text = line.data();
    const std::size_t size = line.size();
    std::size_t last = size;
    while (last > 0 && blank(text[last - 1])) --last;
    if (last > 0 && text[last - 1] == '\\') {
        throw Exception("A face line continued with a backslash cannot be mirrored");
    }
    // The reversal keeps the length: the bytes go straight to their places.
    out.resize(size);
    char* to = out.data();
    // The corners up to the comment, in one pass, for the usual face of a
    // few corners; more take the pass from both ends below.
    constexpr std::size_t kFew = 32;
    // Not zeroed: only the first `count` are ever read, and this runs for every face line.
    std::array<std::size_t, kFew> starts;
    std::array<std::size_t, kFew> ends;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < size && count < kFew) {
        if (blank(text[at])) {
            ++at;
            continue;
        }
        if (text[at] == '#') break;
        starts[count] = at;
        while (at < size && !blank(text[at]) && text[at] != '#') ++at;
        ends[count++] = at;
    }
    if (at == size || text[at] == '#' || count < kFew) {
        std::size_t from = 0;
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(to, text + from, starts[k] - from);
            to += starts[k] - from;
            const std::size_t corner = count - 1 - k;
            std::memcpy(to, text + starts[corner], ends[corner] - starts[corner]);
            to += ends[corner] - starts[corner];
            from = ends[k];
        }
        std::memcpy(to, text + from, size - from);
        return;
    }
    const std::size_t comment = std::min(line.find('#'), size);
    // The corners, last first, each into the place of its counterpart.
    std::size_t back = comment;
    at = 0;
    while (at < comment) {
        if (blank(text[at])) {
            *to++ = text[at++];
            continue;
        }
        while (at < comment && !blank(text[at])) ++at;
        while (back > 0 && blank(text[back - 1])) --back;
        std::size_t cornerStart = back;
        while (cornerStart > 0 && !blank(text[cornerStart - 1])) --cornerStart;
        std::memcpy(to, text + cornerStart, back - cornerStart);
        to += back - cornerStart;
        back = cornerStart;
    }
    std::memcpy(to, text + comment, size - comment);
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

// The most bytes that a sink's Put writes for one coordinate.
inline constexpr std::size_t kMaxPutText = 48;

// True for a sink that writes vertex lines into memory it hands out.
template <class Sink>
concept WritesInPlace =
    requires(Sink& sink, std::size_t count, std::string_view text, int axis, LineKind kind, char* into) {
    { sink.Room(count) } -> std::same_as<std::uint8_t*>;
    sink.Grew(count);
    { sink.Put(text, axis, kind, into) } -> std::same_as<std::size_t>;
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
    void Scan(const std::uint8_t* p, const std::uint8_t* const end) { ScanPiece<false>(p, end); }

    // Scans the next bytes of the body, which hold no line end, with the
    // effect of Scan: once the line is only copied, the rest of them goes
    // to the sink at once, without a search for the next line.
    void ScanWithinLine(const std::uint8_t* p, const std::uint8_t* const end) { ScanPiece<true>(p, end); }

    // The body has ended: a number still being collected is taken.
    void Finish() {
        if constexpr (kWhole) {
            if (phase_ == Phase::Coordinates && holding_) HandCoordinates();
            if (phase_ == Phase::Corners) HandCorners();
        } else if (collecting_) {
            TakeCollected();
        }
        phase_ = Phase::LineStart;
    }

private:
    static constexpr bool kWhole = kHandsWholeLines<Sink>;
    static constexpr bool kInPlace = !kWhole && WritesInPlace<Sink>;
    // The most bytes of a vertex line written in place.
    static constexpr std::size_t kInPlaceLine = 256;

    // The scan of Scan and of ScanWithinLine (kWithinLine), each compiled
    // on its own.
    template <bool kWithinLine>
    void ScanPiece(const std::uint8_t* p, const std::uint8_t* const end) {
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
                if constexpr (kWithinLine) {
                    sink_.Copy(p, static_cast<std::size_t>(end - p));
                    p = end;
                } else {
                    p = CopyLines(p, end);
                }
                break;
            case Phase::AfterF:
                if constexpr (kWhole) p = AfterF(p);
                break;
            case Phase::Coordinates:
                if constexpr (kWhole) {
                    p = HoldCoordinates(p, end);
                } else {
                    p = Coordinates(p, end);
                }
                break;
            case Phase::Corners:
                if constexpr (kWhole) p = HoldCorners(p, end);
                break;
            }
        }
        scanned_ += static_cast<std::uint64_t>(end - piece_);
    }

    // Where the scan stands: at a line start; after the first bytes of a
    // line that may still turn out a vertex, normal or face line; copying to
    // the end of a line that has nothing more to change; on the numbers of a
    // line; on the corners of a face line that are reversed.
    enum class Phase : std::uint8_t { LineStart, AfterV, AfterVN, AfterF, Copying, Coordinates, Corners };

    const std::uint8_t* AtLineStart(const std::uint8_t* p, const std::uint8_t* end) {
        const auto size = static_cast<std::size_t>(end - p);
        const LineKind kind = KindOfLine(p, size);
        if (kind == LineKind::Vertex) {
            if constexpr (kInPlace) return VertexLinesInPlace(p, end);
            return StartLine(LineKind::Vertex, p, 2);
        }
        if constexpr (kWhole) {
            if (sink_.ReversesFaces()) {
                if (kind == LineKind::Face) return StartCorners(p, 2);
                if (p[0] == 'f' && size == 1) {
                    sink_.Copy(p, 1);
                    phase_ = Phase::AfterF;
                    return end;
                }
            }
        }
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

    // The line began with "f" in the bytes before.
    const std::uint8_t* AfterF(const std::uint8_t* p) {
        if (*p == ' ') return StartCorners(p, 1);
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

    // Copies the `size` bytes that end a face line's kind, and holds its corners next.
    const std::uint8_t* StartCorners(const std::uint8_t* p, std::size_t size) {
        sink_.Copy(p, size);
        corners_.clear();
        phase_ = Phase::Corners;
        return p + size;
    }

    // The corners of a face line, held up to its line end, then copied in
    // reverse order with the line end.
    const std::uint8_t* HoldCorners(const std::uint8_t* p, const std::uint8_t* end) {
        const std::uint8_t* const lineEnd = FindLineEnd(p, end);
        if (corners_.empty() && lineEnd < end) {
            // The usual line, whole in these bytes: reversed where it lies.
            const auto size = static_cast<std::size_t>(lineEnd - p);
            if (size > kMostHeldCorners) Hold(corners_, p, lineEnd, kMostHeldCorners, kLongFace);
            ReverseCorners(std::string_view(reinterpret_cast<const char*>(p), size), reversed_);
            sink_.Copy(reinterpret_cast<const std::uint8_t*>(reversed_.data()), reversed_.size());
        } else {
            Hold(corners_, p, lineEnd, kMostHeldCorners, kLongFace);
            if (lineEnd == end) return end;
            HandCorners();
        }
        sink_.Copy(lineEnd, 1);
        phase_ = Phase::LineStart;
        return lineEnd + 1;
    }

    void HandCorners() {
        ReverseCorners(corners_, reversed_);
        sink_.Copy(reinterpret_cast<const std::uint8_t*>(reversed_.data()), reversed_.size());
        corners_.clear();
    }

    // Appends [from, to) to `held`, or raises an Exception with `tooLong`
    // when that would take it past `most` bytes.
    static void Hold(
        std::string& held, const std::uint8_t* from, const std::uint8_t* to, std::size_t most, const char* tooLong) {
        const auto size = static_cast<std::size_t>(to - from);
        if (size > most - held.size())
            throw Exception(std::string(tooLong) + " (more than " + std::to_string(most) + " bytes)");
        held.append(reinterpret_cast<const char*>(from), size);
    }

    // The numbers of a vertex (or normal) line for a sink that takes them
    // together: the bytes before the first are copied, the rest held up to
    // the end of the third number or of the line, then handed on.
    const std::uint8_t* HoldCoordinates(const std::uint8_t* p, const std::uint8_t* end) {
        if (!holding_) {
            // The usual line, whole in these bytes: its coordinates are
            // handed where they lie, without holding them.
            const std::uint8_t* const lineEnd = FindLineEnd(p, end);
            if (lineEnd < end) return CoordinatesInPlace(p, lineEnd);
        }
        while (p < end) {
            if (inNumber_) {
                // A number that began in the bytes before.
                const std::uint8_t* const after = SkipNumberChars(p, end);
                Hold(heldBytes_, p, after, kMostHeldCoordinates, kLongCoordinates);
                p = after;
                if (p == end) return p;
                inNumber_ = false;
                held_.end[static_cast<std::size_t>(axis_)] = heldBytes_.size();
                if (++axis_ == kCoordinatesPerLine) {
                    HandCoordinates();
                    phase_ = Phase::Copying;
                    return p;
                }
                continue;
            }
            const std::uint8_t c = *p;
            if (IsNumberChar(c)) {
                if (!holding_) {
                    holding_ = true;
                    heldBytes_.clear();
                    heldStart_ = OffsetOf(p);
                }
                held_.start[static_cast<std::size_t>(axis_)] = heldBytes_.size();
                inNumber_ = true;
                continue;
            }
            if (IsLineEnd(c)) {
                if (holding_) HandCoordinates();
                sink_.Copy(p, 1);
                phase_ = Phase::LineStart;
                return p + 1;
            }
            // The bytes up to the next number or line end.
            const std::uint8_t* q = p + 1;
            while (q < end && !IsNumberChar(*q) && !IsLineEnd(*q)) ++q;
            if (holding_) {
                Hold(heldBytes_, p, q, kMostHeldCoordinates, kLongCoordinates);
            } else {
                sink_.Copy(p, static_cast<std::size_t>(q - p));
            }
            p = q;
        }
        return p;
    }

    // Copies the rest of the line and the lines after it that have nothing
    // to change, in one piece, up to the next line whose kind the sink acts
    // on, or to the end.
    const std::uint8_t* CopyLines(const std::uint8_t* p, const std::uint8_t* end) {
        if constexpr (kWhole) {
            const bool faces = sink_.ReversesFaces();
            const std::uint8_t* const line = FindTurnedLineAfterEnd(p, end, faces);
            sink_.Copy(p, static_cast<std::size_t>(line - p));
            if (line < end) {
                phase_ = Phase::LineStart;
                return line;
            }
            AfterCopied(p, end, faces);
            return end;
        } else if constexpr (Sink::kActsOnNormals) {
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
            AfterCopied(p, end, false);
            return end;
        }
    }

    // CopyLines copied [p, end) whole: no line that the sink acts on starts
    // whole in them, but the next bytes may go on with the first bytes of
    // one, after the last line end. Only one of the last two bytes can be
    // that line end then ("v" or "f" alone after it; "v " and the others
    // were found), so those two tell, without a search back over a long line.
    void AfterCopied(const std::uint8_t* p, const std::uint8_t* end, bool faces) {
        const auto size = end - p;
        if (size >= 1 && IsLineEnd(end[-1])) {
            phase_ = Phase::LineStart;
        } else if (size >= 2 && IsLineEnd(end[-2])) {
            if (end[-1] == 'v') phase_ = Phase::AfterV;
            if (faces && end[-1] == 'f') phase_ = Phase::AfterF;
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
            KeepFailed(number);
            MarkPlace(e);
            throw;
        } catch (...) {
            KeepFailed(number);
            throw;
        }
        NextAxis();
    }

    // Leaves a number whose step failed collected, with its place.
    void KeepFailed(std::string_view number) {
        collecting_ = true;
        text_ = QuoteNumberText(number);
        numberStart_ = OffsetOf(reinterpret_cast<const std::uint8_t*>(number.data()));
    }

    // The vertex lines from `p` (a line start with "v ") on, one after
    // another, written straight into the sink's room while each ends within
    // kInPlaceLine bytes: a line's output is then at most those bytes and
    // the longest text of each coordinate, so its room is asked for once. A
    // CR LF's LF goes with its line. Where a line goes on past those bytes
    // or the bytes at hand, or a number may go on in the next bytes, the
    // scan goes on from there as usual, in the state it would be in.
    const std::uint8_t* VertexLinesInPlace(const std::uint8_t* p, const std::uint8_t* const end) {
        do {
            const std::uint8_t* const stopAt =
                static_cast<std::size_t>(end - p) > kInPlaceLine ? p + kInPlaceLine : end;
            sink_.LineStarts(LineKind::Vertex);
            std::uint8_t* const room = sink_.Room(kInPlaceLine + 1 + kCoordinatesPerLine * kMaxPutText);
            std::uint8_t* to = room;
            *to++ = 'v';
            *to++ = ' ';
            const std::uint8_t* q = p + 2;
#pragma GCC unroll 3
            for (int axis = 0; axis < kCoordinatesPerLine; ++axis) {
                // The bytes before the next number, or before the line end:
                // most often a single blank, or none before the first.
                if (q == stopAt) return LeaveInPlace(q, axis, room, to);
                if (!IsNumberChar(*q)) {
                    if (*q == ' ' && q + 1 < stopAt && IsNumberChar(q[1])) {
                        *to++ = ' ';
                        ++q;
                    } else {
                        while (!IsNumberChar(*q) && !IsLineEnd(*q)) {
                            *to++ = *q++;
                            if (q == stopAt) return LeaveInPlace(q, axis, room, to);
                        }
                        if (IsLineEnd(*q)) break;
                    }
                }
                const std::uint8_t* const after = SkipNumberChars(q + 1, end);
                if (after == end) return LeaveInPlace(q, axis, room, to);
                const std::string_view number(reinterpret_cast<const char*>(q), static_cast<std::size_t>(after - q));
                try {
                    to += sink_.Put(number, axis, LineKind::Vertex, reinterpret_cast<char*>(to));
                } catch (Exception& e) {
                    FailedInPlace(number, axis, static_cast<std::size_t>(to - room));
                    MarkPlace(e);
                    throw;
                } catch (...) {
                    FailedInPlace(number, axis, static_cast<std::size_t>(to - room));
                    throw;
                }
                q = after;
            }
            // The rest of the line: often its line end alone.
            const std::uint8_t* lineEnd = q;
            if (!IsLineEnd(*lineEnd)) {
                lineEnd = FindLineEnd(q, stopAt);
                if (lineEnd == stopAt) return LeaveInPlace(q, kCoordinatesPerLine, room, to);
            }
            const std::uint8_t* stop = lineEnd + 1;
            if (*lineEnd == kCR && stop < end && *stop == kLF) ++stop;
            const auto rest = static_cast<std::size_t>(stop - q);
            if (rest == 1) {
                *to++ = *q;
            } else if (rest <= 4) {
                while (q < stop) *to++ = *q++;
            } else {
                std::memcpy(to, q, rest);
                to += rest;
            }
            sink_.Grew(static_cast<std::size_t>(to - room));
            p = stop;
        } while (end - p >= 2 && p[0] == 'v' && p[1] == ' ');
        phase_ = Phase::LineStart;
        return p;
    }

    // Hands the scan of a vertex line written in place so far back to the
    // usual steps at `q`, after `taken` of its coordinates.
    const std::uint8_t* LeaveInPlace(const std::uint8_t* q,
                                     int taken,
                                     const std::uint8_t* room,
                                     const std::uint8_t* to) {
        sink_.Grew(static_cast<std::size_t>(to - room));
        kind_ = LineKind::Vertex;
        axis_ = taken;
        phase_ = taken == kCoordinatesPerLine ? Phase::Copying : Phase::Coordinates;
        return q;
    }

    // The step of a coordinate written in place failed: the `written`
    // bytes before it count, and the scan stands as Take leaves it.
    void FailedInPlace(std::string_view number, int axis, std::size_t written) {
        sink_.Grew(written);
        kind_ = LineKind::Vertex;
        axis_ = axis;
        phase_ = Phase::Coordinates;
        KeepFailed(number);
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

    // The coordinates of a line from `p` (before its first number) to its
    // line end at `lineEnd`, handed as they lie; the line end is copied too.
    const std::uint8_t* CoordinatesInPlace(const std::uint8_t* p, const std::uint8_t* lineEnd) {
        const std::uint8_t* first = p;
        while (first < lineEnd && !IsNumberChar(*first)) ++first;
        sink_.Copy(p, static_cast<std::size_t>(first - p));
        if (first == lineEnd) {
            sink_.Copy(lineEnd, 1);
            phase_ = Phase::LineStart;
            return lineEnd + 1;
        }
        // Each number, and the bytes up to the next; with fewer than three,
        // the held bytes go on to the line end.
        const std::uint8_t* q = first;
        int count = 0;
        for (;;) {
            const std::uint8_t* const after = SkipNumberChars(q + 1, lineEnd);
            held_.start[static_cast<std::size_t>(count)] = static_cast<std::size_t>(q - first);
            held_.end[static_cast<std::size_t>(count)] = static_cast<std::size_t>(after - first);
            ++count;
            q = after;
            if (count == kCoordinatesPerLine) break;
            while (q < lineEnd && !IsNumberChar(*q)) ++q;
            if (q == lineEnd) break;
        }
        HandInPlace(first, q, count);
        if (q == lineEnd) {
            sink_.Copy(lineEnd, 1);
            phase_ = Phase::LineStart;
            return lineEnd + 1;
        }
        phase_ = Phase::Copying;
        return q;
    }

    void HandInPlace(const std::uint8_t* from, const std::uint8_t* to, int count) {
        held_.bytes = std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
        held_.count = count;
        held_.kind = kind_;
        if (held_.bytes.size() > kMostHeldCoordinates) {
            throw Exception(std::string(kLongCoordinates) + " (more than " + std::to_string(kMostHeldCoordinates) +
                            " bytes)");
        }
        heldStart_ = OffsetOf(from);
        HandHeld();
    }

    // Hands held_ to the sink; an error of its numbers takes the place of
    // the line's first coordinate.
    void HandHeld() {
        try {
            sink_.Coordinates(held_);
        } catch (Exception& e) {
            numberStart_ = heldStart_ + held_.start[static_cast<std::size_t>(held_.current)];
            MarkPlace(e);
            throw;
        }
    }

    // Hands the coordinates held so far to the sink.
    void HandCoordinates() {
        if (inNumber_) {
            held_.end[static_cast<std::size_t>(axis_)] = heldBytes_.size();
            ++axis_;
            inNumber_ = false;
        }
        held_.bytes = heldBytes_;
        held_.count = axis_;
        held_.kind = kind_;
        holding_ = false;
        HandHeld();
        heldBytes_.clear();
    }

    void NextAxis() {
        if (++axis_ == kCoordinatesPerLine) phase_ = Phase::Copying;
    }

    static constexpr const char* kLongCoordinates = "A vertex line's numbers are too long to turn, mirror or move";
    static constexpr const char* kLongFace = "A face line is too long to mirror";
    static_assert(!kWhole || Sink::kActsOnNormals, "a sink that turns coordinates turns those of normals too");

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
    // For a sink that takes the coordinates together: those of the line so
    // far, from the first one's start; whether one has started, and whether
    // the bytes at hand go on with a number.
    std::string heldBytes_;
    HeldCoordinates held_;
    // The offset of the held bytes' first byte from the first byte scanned.
    std::uint64_t heldStart_ = 0;
    bool holding_ = false;
    bool inNumber_ = false;
    // The corners of a face line that are reversed, and their reversal.
    std::string corners_;
    std::string reversed_;
    // For the place of a coordinate that raises an error (Exception::Place):
    // the bytes scanned before the piece being scanned, the piece's first
    // byte, and where the number being collected began.
    std::uint64_t scanned_ = 0;
    const std::uint8_t* piece_ = nullptr;
    std::uint64_t numberStart_ = 0;
};

}  // namespace zivore
