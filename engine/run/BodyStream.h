#pragma once
// The body of a source read through its record on one thread, by the line
// rule: the one-thread conversion (into the destination record) and the
// reader of a model's ranges both stream it this way.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "files/TextFileRecord.h"
#include "number/DecimalText.h"
#include "run/ConversionRun.h"
#include "run/LineRule.h"
#include "run/NumberSteps.h"
#include "run/SourcePlace.h"

namespace zivore {

// Streams the body from state.SourceFile to state.DestFile on this thread,
// with the run's number step.
void ConvertBody(ConversionState& state, const RunCallbacks& callbacks);

// Scans a source record from where it stands to its end (a Ctrl-Z or the
// end of the file) with the line rule, with exactly the effect of reading
// it one NextChar after another: every refill, every read error, the column
// limit ("Integer overflow" on reading the byte past it) and the progress
// reports come in the same order. The bytes that lie in the record's buffer
// go to the scanner in runs; the byte that needs a refill, would pass the
// column limit or reports progress is read alone.
template <class Sink>
class RecordScan {
public:
    using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

    RecordScan(TextFileRecord& source,
               Sink& sink,
               bool& collecting,
               std::string& text,
               std::int32_t columnLimit,
               const Progress& progress = nullptr)
        : source_(source), scanner_(sink, collecting, text), columnLimit_(columnLimit), progress_(progress),
          progressRoom_(progress ? kProgressEvery - 1 : kNoProgress), total_(source.FileSize()) {
        collecting = false;
        text.clear();
    }

    void Run() {
        // The bytes handed to the scanner last, for the place of an error.
        const std::uint8_t* piece = nullptr;
        std::uint8_t single = 0;
        try {
            for (;;) {
                if (const std::uint32_t n = Takeable(); n > 0) {
                    const std::uint8_t* const data = source_.Buffered();
                    piece = data;
                    scanner_.Scan(data, data + n);
                    Took(data, n);
                    continue;
                }
                if (source_.AtEnd()) {
                    scanner_.Finish();
                    return;
                }
                single = ReadChar();
                piece = &single;
                scanner_.Scan(&single, &single + 1);
                if (countLines_) CountLines(&single, 1);
            }
        } catch (Exception& e) {
            if (countLines_) CountPlace(e, piece);
            throw;
        }
    }

    // The bytes scanned, up to the end of the source.
    std::uint64_t BytesRead() const { return bytesRead_; }
    // After Run: where the Ctrl-Z that ended the source before its size lies,
    // or the source's size when none did (and for a source without a size).
    std::uint64_t BodyEnd() const { return bytesRead_ < total_ ? bytesRead_ : total_; }

private:
    static constexpr std::uint64_t kProgressEvery = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kNoProgress = ~std::uint64_t{0};

    // The bytes that may go to the scanner as a run now: in the source's
    // buffer, below the column limit, and short of the next progress report.
    std::uint32_t Takeable() const {
        std::uint64_t n = source_.BufferedCount();
        n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(columnLimit_ - column_));
        return static_cast<std::uint32_t>(std::min(n, progressRoom_));
    }

    // The line and column of an error's place, on a source that cannot be
    // read again to count them later: the lines counted so far, and those of
    // the bytes before the place in the piece the scanner was given last
    // when they are not counted yet (a place before them starts a number
    // that went on to them, so no line end lies between).
    void CountPlace(Exception& e, const std::uint8_t* piece) const {
        if (!e.Place() || e.Place()->line != 0) return;
        SourcePlace place = *e.Place();
        LineCounter at = lines_;
        const std::uint64_t counted = counted_;
        if (place.offset >= counted) {
            const auto into = static_cast<std::size_t>(place.offset - counted);
            at.Count(piece, into);
            place.line = at.Line();
            place.column = at.Column();
            // The word, where the record's buffer holds it whole.
            if (piece == source_.Buffered()) {
                TakeWord(piece, source_.BufferedCount(), into, counted > 0, true, place);
            }
        } else {
            place.line = at.Line();
            place.column = at.Column() > counted - place.offset ? at.Column() - (counted - place.offset) : 1;
        }
        e.SetPlace(place);
    }

    void CountLines(const std::uint8_t* data, std::size_t n) {
        lines_.Count(data, n);
        counted_ += n;
    }

    // Counts a run of `n` bytes at `data` as read.
    void Took(const std::uint8_t* data, std::uint32_t n) {
        if (countLines_) CountLines(data, n);
        source_.Skip(n);
        if (progressRoom_ != kNoProgress) progressRoom_ -= n;
        bytesRead_ += n;
        if (const std::uint8_t* const lineEnd = FindLastLineEnd(data, data + n)) {
            column_ = static_cast<std::int32_t>(data + n - lineEnd - 1);
        } else {
            column_ += static_cast<std::int32_t>(n);
        }
    }

    std::uint8_t ReadChar() {
        const std::uint8_t c = source_.NextChar();
        if (column_ >= columnLimit_) throw EIntOverflow();
        ++column_;
        if (IsLineEnd(c)) column_ = 0;
        ++bytesRead_;
        if (progressRoom_ != kNoProgress) {
            if (progressRoom_ == 0) {
                progressRoom_ = kProgressEvery - 1;
                progress_(bytesRead_, total_);
            } else {
                --progressRoom_;
            }
        }
        return c;
    }

    TextFileRecord& source_;
    LineScanner<Sink> scanner_;
    const std::int32_t columnLimit_;
    const Progress progress_;
    std::int32_t column_ = 0;
    std::uint64_t bytesRead_ = 0;
    // Bytes that can be read before the next progress report, or kNoProgress.
    std::uint64_t progressRoom_;
    // The size of the source as it was opened, for the progress reports.
    const std::uint64_t total_;
    // A source that cannot be read again has its lines counted as it is
    // read, for the place of an error; others are read again after one.
    const bool countLines_ = source_.Kind() != FileKind::Disk;
    LineCounter lines_;
    std::uint64_t counted_ = 0;
};

// The sink of a conversion through the destination record: the same puts,
// in the same order, as one PutChar per copied byte and one PutText per
// number, so that the record writes at the same 128-byte edges and a device
// is flushed at the same places.
template <class Step>
class RecordSink {
public:
    static constexpr bool kWholeLines = kHandsWholeLines<Step>;
    static constexpr bool kActsOnNormals = kWholeLines;

    RecordSink(TextFileRecord& dest, const Step& step) : dest_(dest), step_(step) {}

    void Copy(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::uint32_t room = dest_.PutRoom();
            if (room == 0) {
                // The put that writes the buffer out, or a device's.
                dest_.PutChar(*data++);
                --size;
                continue;
            }
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, size));
            dest_.PutBuffered(data, n);
            data += n;
            size -= n;
        }
    }

    // The pieces of a number read as it comes, for a step that reads them too.
    void NumberBegins() { step_.NumberBegins(); }
    void NumberGoesOn(std::string_view piece) { step_.NumberGoesOn(piece); }

    // A number's text, or a NumberReader that read it.
    template <class Number>
    void Coordinate(const Number& number, int axis, LineKind kind) {
        char out[kMaxStepText];
        dest_.PutText(std::string_view(out, step_(number, axis, kind, out)));
    }

    void LineStarts(LineKind kind) {
        if (kind == LineKind::Vertex) ++vertexLines_;
    }

    std::uint64_t VertexLines() const { return vertexLines_; }

    // A step that turns: the slots as it fills them.
    void Coordinates(const HeldCoordinates& held) { PutTurned(step_, held, *this); }
    bool ReversesFaces() const { return step_.ReversesFaces(); }
    void PutSlot(const SlotText& slot) {
        if (slot.minus) dest_.PutChar('-');
        Copy(reinterpret_cast<const std::uint8_t*>(slot.digits.data()), slot.digits.size());
    }

private:
    TextFileRecord& dest_;
    const Step& step_;
    std::uint64_t vertexLines_ = 0;
};

}  // namespace zivore
