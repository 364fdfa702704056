#include "run/ModelInfo.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Errors.h"
#include "files/ErrorCodes.h"
#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/NumberScaling.h"
#include "platform/Processors.h"
#include "run/BodyStream.h"
#include "run/NumberSteps.h"

namespace zivore {
namespace {

// Numbers in OBJ files always use the full stop.
constexpr char kFileDecimalMark = '.';

int CompareHeld(Real6 a, Real6 b) { return Compare(FromReal6(a), FromReal6(b)); }

// A key that orders six-byte values as their values: the exponent and the
// fraction as one magnitude, negated for a negative value; every zero is 0.
std::int64_t OrderOf(Real6 value) {
    const std::uint64_t bits = real6::BitsOf(value);
    if (real6::BiasedExponentOf(bits) == 0) return 0;
    // The exponent lies in the low byte, the fraction above it: the key puts the exponent first.
    const std::int64_t key = (static_cast<std::int64_t>(real6::BiasedExponentOf(bits)) << real6::kFractionBits) |
                             static_cast<std::int64_t>((bits >> real6::kFractionShift) & real6::kFractionMask);
    return real6::IsNegativeBits(bits) ? -key : key;
}

// The value of a coordinate, from its text or from the reader that read it.
Extended ValueOf(std::string_view text) { return ParseNumber(text, kFileDecimalMark); }
Extended ValueOf(const NumberReader& number) { return number.Value(); }

// The exact value of a coordinate as the file writes it, from its text. A
// number read as it came gets it from the exact reader that the line rule
// fed its pieces, once the default reading has accepted it.
DecimalValue ExactOf(std::string_view text, DecimalReader& /*reader*/, bool& rounded) {
    return ExactValueOf(text, kMostDecimalDigits, rounded);
}
DecimalValue ExactOf(const NumberReader& number, DecimalReader& reader, bool& rounded) {
    number.Value();
    const DecimalValue value = reader.End();
    rounded = reader.WasRounded();
    return value;
}

// Takes a value as the file writes it into the smallest or the largest of
// a range (`side` -1 or 1), with whether it was rounded: a rounded value
// that ties with the one held leaves the true extreme unknown.
void TakeExtreme(DecimalValue& held, bool& heldRounded, const DecimalValue& value, bool rounded, int side) {
    const int order = CompareDecimal(value, held) * side;
    if (order > 0) {
        held = value;
        heldRounded = rounded;
    } else if (order == 0) {
        heldRounded = heldRounded || rounded;
    }
}

// The sink of the line rule that takes the coordinates into the ranges and
// copies nothing. With a decimal factor the scaled values are the exact
// mode's, and the Real6 fields stay unset.
class RangeSink {
public:
    static constexpr bool kActsOnNormals = false;

    RangeSink(Real6 factor, Real6& scratch, const VertexObserver& vertices)
        : step_(factor, scratch), scratch_(&scratch), vertices_(vertices) {
        info_.factor = factor;
    }
    RangeSink(const DecimalFactor& factor, const VertexObserver& vertices)
        : decimal_(&factor), decimalStep_(factor), vertices_(vertices) {
        info_.decimal = true;
        info_.decimalFactor = factor;
    }

    void Copy(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
    void LineStarts(LineKind /*kind*/) {
        TellVertex();
        ++info_.vertexLines;
    }

    // The last vertex line's values go to the observer when the next one
    // starts and when the body ends: the scanner tells no line's end.
    void TellVertex() {
        if (vertices_ && info_.vertexLines > 0) vertices_(point_);
        point_ = VertexPoint{};
    }

    // A number read as it comes: its pieces go to the exact readers too.
    void NumberBegins() {
        exactReader_.Begin();
        decimalStep_.NumberBegins();
    }
    void NumberGoesOn(std::string_view piece) {
        exactReader_.Feed(piece);
        decimalStep_.NumberGoesOn(piece);
    }

    template <class Number>
    void Coordinate(const Number& number, int axis, LineKind kind) {
        AxisRange& range = info_.axes[static_cast<std::size_t>(axis)];
        const bool first = range.count == 0;
        if (decimal_ == nullptr) {
            HeldValue(range, first, number, axis, kind);
        } else if (vertices_) {
            TellHeld(number, axis);
        }
        ++range.count;
        // The value as the file writes it; the default reading has accepted
        // its text by now, or refuses it here with its error.
        bool rounded = false;
        const DecimalValue exact = ExactOf(number, exactReader_, rounded);
        const bool below = first || CompareDecimal(exact, range.fileMin) < 0;
        const bool above = first || CompareDecimal(exact, range.fileMax) > 0;
        if (first) {
            range.fileMin = range.fileMax = exact;
            range.fileMinRounded = range.fileMaxRounded = rounded;
        } else {
            TakeExtreme(range.fileMin, range.fileMinRounded, exact, rounded, -1);
            TakeExtreme(range.fileMax, range.fileMaxRounded, exact, rounded, 1);
        }
        if (decimal_ == nullptr || (!below && !above)) return;
        // Exact scaling keeps the order (or turns it round), so a new
        // smallest or largest value is the only one that can give a new
        // scaled one, or overflow.
        const DecimalValue scaled = decimalStep_.Value(number);
        if (first || CompareDecimal(scaled, range.decimalMin) < 0) range.decimalMin = scaled;
        if (first || CompareDecimal(scaled, range.decimalMax) > 0) range.decimalMax = scaled;
    }

    const ModelInfo& Info() const { return info_; }

private:
    // The coordinate as the value of its axis, as the run holds it. A new
    // smallest or largest value is scaled at once, as the run would scale
    // it: a number whose scaled value overflows is always one of those, so
    // the error comes at the number where the run would raise it.
    template <class Number>
    void HeldValue(AxisRange& range, bool first, const Number& number, int axis, LineKind kind) {
        const Real6 held = ToReal6(ValueOf(number));
        Tell(held, axis);
        const bool below = first || CompareHeld(held, range.min) < 0;
        const bool above = first || CompareHeld(held, range.max) > 0;
        if (!below && !above) return;
        char printed[kMaxGeneralText];
        step_(number, axis, kind, printed);
        const Real6 scaled = *scratch_;
        if (below) range.min = held;
        if (above) range.max = held;
        // Scaling keeps the order for a positive factor and turns it round
        // for a negative one; comparing the scaled values covers both.
        if (first || CompareHeld(scaled, range.scaledMin) < 0) range.scaledMin = scaled;
        if (first || CompareHeld(scaled, range.scaledMax) > 0) range.scaledMax = scaled;
    }

    // In the exact mode a value beyond a Real6 is no error: the observer
    // just does not get it.
    template <class Number>
    void TellHeld(const Number& number, int axis) {
        const Extended value = ValueOf(number);
        try {
            Tell(ToReal6(value), axis);
        } catch (const EOverflow&) {
        }
    }

    void Tell(Real6 held, int axis) {
        if (!vertices_) return;
        point_.value[static_cast<std::size_t>(axis)] = held;
        point_.given = static_cast<std::uint8_t>(point_.given | (1u << axis));
    }

    Real6 unusedScratch_;
    const ScaleStep step_{Real6{}, unusedScratch_};
    Real6* scratch_ = &unusedScratch_;
    const DecimalFactor* decimal_ = nullptr;
    // The exact value of a number read as it came, to 34 digits.
    const DecimalFactor one_ = ExactValueFactor();
    DecimalReader exactReader_{one_};
    DecimalStep decimalStep_{one_};
    const VertexObserver& vertices_;
    VertexPoint point_;
    ModelInfo info_;
};

// The destination's extents under a placement, as the run computes them:
// the fit's factor (with the scaled ranges it gives), then the extents
// after the turn and the mirror, moved by the plan's offsets. Rounding is
// monotonic, so the moved extremes are the extremes of the moved values.
void Place(ModelInfo& info, const Placement& placement) {
    if (placement.fitAxis >= 0) {
        info.factor = FactorFromValue(FitScaleText(placement, info), kFileDecimalMark);
        for (AxisRange& range : info.axes) {
            if (range.count == 0) continue;
            range.scaledMin = ScaleValue(range.min, info.factor);
            range.scaledMax = ScaleValue(range.max, info.factor);
            if (CompareHeld(range.scaledMin, range.scaledMax) > 0) std::swap(range.scaledMin, range.scaledMax);
        }
    }
    const PlacementPlan plan = PlanPlacement(placement, &info, info.factor);
    info.placed = true;
    for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
        AxisExtent extent = TurnedExtent(plan, info, info.factor, static_cast<int>(j));
        if (extent.count > 0 && plan.moved[j]) {
            extent.min = MovedValue(extent.min, plan.offset[j]);
            extent.max = MovedValue(extent.max, plan.offset[j]);
        }
        info.placedAxes[j] = extent;
    }
}

// The same in the exact decimal mode.
void PlaceDecimal(ModelInfo& info, const Placement& placement) {
    const bool fits = placement.fitAxis >= 0;
    if (fits) info.decimalFactor = DecimalFitFactor(placement, info, info.decimalFactor.digits);
    const PlacementPlan plan = PlanDecimalPlacement(placement, info, info.decimalFactor);
    if (fits) {
        for (AxisRange& range : info.axes) {
            if (range.count == 0) continue;
            range.decimalMin = ScaleWide(WideOf(range.fileMin), info.decimalFactor);
            range.decimalMax = ScaleWide(WideOf(range.fileMax), info.decimalFactor);
        }
    }
    info.placed = true;
    for (std::size_t j = 0; j < info.placedAxes.size(); ++j) {
        info.placedAxes[j] = PlacedDecimalExtent(plan, info, info.decimalFactor, fits, static_cast<int>(j));
    }
}

}  // namespace

namespace {

// The ranges of a body read through the record into `sink`, one mode's.
ModelInfo ScanRanges(TextFileRecord& source, RangeSink& sink, std::int32_t columnLimit) {
    bool collecting = false;
    std::string text;
    RecordScan<RangeSink> scan(source, sink, collecting, text, columnLimit);
    scan.Run();
    sink.TellVertex();
    ModelInfo info = sink.Info();
    info.bodyEnd = scan.BodyEnd();
    info.sourceSize = source.FileSize();
    return info;
}

}  // namespace

ModelInfo ReadVertexRanges(
    TextFileRecord& source, Real6 factor, Real6& scratch, std::int32_t columnLimit, const VertexObserver& vertices) {
    RangeSink sink(factor, scratch, vertices);
    return ScanRanges(source, sink, columnLimit);
}

namespace {

// The line rule's scan with the column limit of a run, as the record reads
// it: a byte read when the line holds `limit` bytes (a line end too) raises
// EIntOverflow, after the bytes before it are scanned.
class ColumnScan {
public:
    ColumnScan(LineScanner<RangeSink>& scanner, std::int32_t columnLimit)
        : scanner_(scanner), limit_(static_cast<std::uint64_t>(columnLimit)) {}

    // Scans [data, end), which goes on from the bytes before.
    void Scan(const std::uint8_t* data, const std::uint8_t* end) {
        for (const std::uint8_t* p = data; p < end;) {
            const std::uint8_t* const lineEnd = FindLineEnd(p, end);
            const auto length = static_cast<std::uint64_t>(lineEnd - p);
            // The byte read when the line already holds `limit_` bytes, its
            // line end included, is the one past the limit.
            const std::uint64_t room = limit_ - column_;
            if (length >= room && room < static_cast<std::uint64_t>(end - p)) {
                scanner_.Scan(data, p + room);
                throw EIntOverflow();
            }
            if (lineEnd == end) {
                column_ += length;
                break;
            }
            column_ = 0;
            p = lineEnd + 1;
        }
        scanner_.Scan(data, end);
    }

private:
    LineScanner<RangeSink>& scanner_;
    const std::uint64_t limit_;
    // The bytes of the line that goes on in the next bytes.
    std::uint64_t column_ = 0;
};

// The ranges of one part [from, to) of a source read at offsets: of the
// lines whose line end before them lies in the part (for the first part,
// also the line at its start), the last one read on past `to` to its end.
// A Ctrl-Z ends the source: `ctrlZ` is where the part found one, if it did.
struct PartRanges {
    ModelInfo info;
    std::exception_ptr error;
    std::uint64_t ctrlZ = ~std::uint64_t{0};
};

// The sink of one mode: the exact decimal one when `decimal` is set.
RangeSink& MakeSink(std::optional<RangeSink>& held,
                    Real6 factor,
                    Real6& scratch,
                    const DecimalFactor* decimal,
                    const VertexObserver& none) {
    if (decimal != nullptr) return held.emplace(*decimal, none);
    return held.emplace(factor, scratch, none);
}

// Reads `size` bytes at `offset` into `into` as far as the file goes, or
// up to a failed read, whose code goes into `code`; returns the count.
std::size_t ReadFully(
    FileSystem& files, FileHandle handle, std::uint64_t offset, std::uint8_t* into, std::size_t size, int& code) {
    std::size_t got = 0;
    code = 0;
    while (got < size) {
        std::size_t done = 0;
        code = files.ReadAt(handle, offset + got, into + got, size - got, done);
        if (code != 0 || done == 0) break;
        got += done;
    }
    return got;
}

void ReadPart(FileSystem& files,
              FileHandle handle,
              std::uint64_t from,
              std::uint64_t to,
              Real6 factor,
              const DecimalFactor* decimal,
              std::int32_t columnLimit,
              std::vector<std::uint8_t>& block,
              PartRanges& part) {
    Real6 scratch;
    const VertexObserver none;
    std::optional<RangeSink> held;
    RangeSink& sink = MakeSink(held, factor, scratch, decimal, none);
    bool collecting = false;
    std::string text;
    LineScanner<RangeSink> scanner(sink, collecting, text);
    ColumnScan scan(scanner, columnLimit);
    // The source's offset of the first byte scanned, to which the places of
    // the scanner's errors are relative.
    std::uint64_t base = from;
    try {
        int code = 0;
        std::size_t got = ReadFully(files, handle, from, block.data(), static_cast<std::size_t>(to - from), code);
        const std::uint8_t* data = block.data();
        const std::uint8_t* end = data + got;
        const void* ctrlZ = std::memchr(data, kCtrlZ, got);
        if (ctrlZ != nullptr) {
            end = static_cast<const std::uint8_t*>(ctrlZ);
            part.ctrlZ = from + static_cast<std::uint64_t>(end - data);
        }
        if (from > 0) {
            // Past the line that began before the part; with no line end
            // in the part, no line of its own starts in it.
            data = FindLineEnd(data, end);
            data = data < end ? data + 1 : nullptr;
        }
        if (data == nullptr && ctrlZ == nullptr && code != 0) throw EInOutError(code);
        if (data != nullptr) {
            base = from + static_cast<std::uint64_t>(data - block.data());
            scan.Scan(data, end);
            if (ctrlZ == nullptr && code != 0) throw EInOutError(code);
            // The part's last line, read on to its end.
            std::uint64_t offset = from + got;
            bool lineEnded = false;
            while (ctrlZ == nullptr && !lineEnded) {
                got = ReadFully(files, handle, offset, block.data(), block.size(), code);
                if (got == 0 && code != 0) throw EInOutError(code);
                if (got == 0) break;
                offset += got;
                const std::uint8_t* const tail = block.data();
                const std::uint8_t* stop = tail + got;
                ctrlZ = std::memchr(tail, kCtrlZ, got);
                if (ctrlZ != nullptr) stop = static_cast<const std::uint8_t*>(ctrlZ);
                const std::uint8_t* const lineEnd = FindLineEnd(tail, stop);
                lineEnded = lineEnd < stop;
                scan.Scan(tail, lineEnded ? lineEnd + 1 : stop);
                if (!lineEnded && ctrlZ == nullptr && code != 0) throw EInOutError(code);
                // The source ends in the last line only where the Ctrl-Z comes before its end.
                if (ctrlZ != nullptr && !lineEnded) part.ctrlZ = offset - got + static_cast<std::uint64_t>(stop - tail);
            }
        }
        scanner.Finish();
        sink.TellVertex();
        part.info = sink.Info();
    } catch (Exception& e) {
        e.ShiftPlace(base);
        part.error = std::current_exception();
    } catch (...) {
        part.error = std::current_exception();
    }
}

// Merges the ranges of a later part into those before it.
void MergeRanges(ModelInfo& into, const ModelInfo& later) {
    into.vertexLines += later.vertexLines;
    for (std::size_t i = 0; i < into.axes.size(); ++i) {
        AxisRange& a = into.axes[i];
        const AxisRange& b = later.axes[i];
        if (b.count == 0) continue;
        if (a.count == 0) {
            a = b;
            continue;
        }
        a.count += b.count;
        if (OrderOf(b.min) < OrderOf(a.min)) a.min = b.min;
        if (OrderOf(b.max) > OrderOf(a.max)) a.max = b.max;
        if (OrderOf(b.scaledMin) < OrderOf(a.scaledMin)) a.scaledMin = b.scaledMin;
        if (OrderOf(b.scaledMax) > OrderOf(a.scaledMax)) a.scaledMax = b.scaledMax;
        TakeExtreme(a.fileMin, a.fileMinRounded, b.fileMin, b.fileMinRounded, -1);
        TakeExtreme(a.fileMax, a.fileMaxRounded, b.fileMax, b.fileMaxRounded, 1);
        if (into.decimal) {
            if (CompareDecimal(b.decimalMin, a.decimalMin) < 0) a.decimalMin = b.decimalMin;
            if (CompareDecimal(b.decimalMax, a.decimalMax) > 0) a.decimalMax = b.decimalMax;
        }
    }
}

// The ranges of a regular file read in parts of `partSize` bytes at
// offsets by `workers` threads; the first error in file order (before the
// first Ctrl-Z) is raised.
ModelInfo ReadRangesInParts(FileSystem& files,
                            FileHandle handle,
                            std::uint64_t size,
                            Real6 factor,
                            const DecimalFactor* decimal,
                            std::int32_t columnLimit,
                            std::size_t partSize,
                            unsigned workers) {
    const std::uint64_t count = (size + partSize - 1) / partSize;
    std::vector<PartRanges> parts(static_cast<std::size_t>(count));
    std::atomic<std::uint64_t> next{0};
    auto work = [&] {
        std::vector<std::uint8_t> block(partSize);
        for (std::uint64_t i = next++; i < count; i = next++) {
            const std::uint64_t from = i * partSize;
            ReadPart(files, handle, from, std::min(size, from + partSize), factor, decimal, columnLimit, block,
                     parts[static_cast<std::size_t>(i)]);
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 1; i < workers && i < count; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads: those started and this one do the work.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    ModelInfo info;
    info.factor = factor;
    if (decimal != nullptr) {
        info.decimal = true;
        info.decimalFactor = *decimal;
    }
    for (const PartRanges& part : parts) {
        if (part.error) std::rethrow_exception(part.error);
        MergeRanges(info, part.info);
        if (part.ctrlZ != ~std::uint64_t{0}) break;
    }
    return info;
}

// The ranges of the source open on `handle`: in parts on the workers where
// there are several and the layer reads at offsets, else in blocks here.
ModelInfo ReadOpenSource(FileSystem& files,
                         FileHandle handle,
                         Real6 factor,
                         Real6& scratch,
                         const DecimalFactor* decimal,
                         std::int32_t columnLimit,
                         unsigned threads,
                         std::size_t partSize) {
    const std::uint64_t size = files.SizeOf(handle);
    const unsigned workers = std::min(threads != 0 ? threads : AvailableProcessors(), kMostWorkers);
    if (workers >= 2 && files.CanReadAt(handle) && size > partSize) {
        return ReadRangesInParts(files, handle, size, factor, decimal, columnLimit, partSize, workers);
    }
    const VertexObserver none;
    std::optional<RangeSink> held;
    RangeSink& sink = MakeSink(held, factor, scratch, decimal, none);
    bool collecting = false;
    std::string text;
    LineScanner<RangeSink> scanner(sink, collecting, text);
    ColumnScan scan(scanner, columnLimit);
    std::vector<std::uint8_t> block(partSize);
    for (bool ended = false; !ended;) {
        std::size_t done = 0;
        if (const int code = files.Read(handle, block.data(), block.size(), done); code != 0) {
            throw EInOutError(code);
        }
        if (done == 0) break;
        const std::uint8_t* const data = block.data();
        const std::uint8_t* end = data + done;
        if (const void* ctrlZ = std::memchr(data, kCtrlZ, done)) {
            end = static_cast<const std::uint8_t*>(ctrlZ);
            ended = true;
        }
        scan.Scan(data, end);
    }
    scanner.Finish();
    sink.TellVertex();
    return sink.Info();
}

}  // namespace

namespace {

ModelInfo ReadNamedSource(FileSystem& files,
                          const std::string& name,
                          Real6 factor,
                          Real6& scratch,
                          const DecimalFactor* decimal,
                          std::int32_t columnLimit,
                          unsigned threads,
                          std::size_t partSize) {
    FileHandle handle = kNoFile;
    if (const int code = files.OpenForReading(name, handle); code != 0) throw EInOutError(code);
    // The handle is released on every way out; a failed close after a
    // complete read is an error of its own.
    struct Held {
        FileSystem& files;
        FileHandle handle;
        ~Held() {
            if (handle != kNoFile) files.Discard(handle);
        }
    } held{files, handle};
    ModelInfo info;
    try {
        info = ReadOpenSource(files, handle, factor, scratch, decimal, columnLimit, threads, partSize);
    } catch (...) {
        // Whatever a changed source led to, the change is what is reported.
        if (files.Changed(handle)) throw EInOutError(codes::kSharingViolation);
        throw;
    }
    if (files.Changed(handle)) throw EInOutError(codes::kSharingViolation);
    held.handle = kNoFile;
    if (const int code = files.Close(handle); code != 0) throw EInOutError(code);
    return info;
}

}  // namespace

ModelInfo ReadSourceRanges(FileSystem& files,
                           const std::string& name,
                           Real6 factor,
                           Real6& scratch,
                           std::int32_t columnLimit,
                           unsigned threads,
                           std::size_t partSize) {
    return ReadNamedSource(files, name, factor, scratch, nullptr, columnLimit, threads, partSize);
}

ModelInfo ReadSourceRanges(FileSystem& files,
                           const std::string& name,
                           const DecimalFactor& factor,
                           std::int32_t columnLimit,
                           unsigned threads,
                           std::size_t partSize) {
    Real6 scratch;
    return ReadNamedSource(files, name, Real6{}, scratch, &factor, columnLimit, threads, partSize);
}

ModelInfo ReadVertexRanges(TextFileRecord& source,
                           const DecimalFactor& factor,
                           std::int32_t columnLimit,
                           const VertexObserver& vertices) {
    RangeSink sink(factor, vertices);
    return ScanRanges(source, sink, columnLimit);
}

RunOutcome ReadModelInfo(ConversionState& state,
                         const InfoInputs& inputs,
                         ModelInfo& info,
                         const std::function<void(const std::string&)>& showNotice,
                         const VertexObserver& vertices) {
    // The order of a run's checks: the factor, the source's existence, its name.
    Real6 factor;
    DecimalFactor decimalFactor;
    if (inputs.decimal) {
        decimalFactor = ChosenDecimalFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark,
                                            inputs.digits, state.DecimalScale);
    } else {
        factor = ChosenFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark, state.Factor);
    }
    state.SourceFile.BindName(inputs.sourceName);
    if (!SourceExists(inputs.sourceName, state.Files())) {
        if (showNotice) showNotice("Source File does not exist");
        return RunOutcome::SourceMissing;
    }
    if (!HasObjEnding(inputs.sourceName)) {
        if (showNotice) showNotice("Source File is not .obj Format");
        return RunOutcome::NotObj;
    }
    state.SourceFile.OpenForReading();
    try {
        info = inputs.decimal ? ReadVertexRanges(state.SourceFile, decimalFactor, state.columnLimit, vertices)
                              : ReadVertexRanges(state.SourceFile, factor, state.Scratch, state.columnLimit, vertices);
        if (inputs.placement.Active()) {
            if (inputs.decimal) {
                PlaceDecimal(info, inputs.placement);
            } else {
                Place(info, inputs.placement);
            }
        }
    } catch (...) {
        RaiseIfSourceChanged(state.SourceFile);
        throw;
    }
    state.SourceFile.CloseRecord();
    return RunOutcome::Completed;
}

std::string ValueText(Real6 value) { return FormatGeneral(FromReal6(value), kFileDecimalMark); }

std::string CentreText(const DecimalValue& min, const DecimalValue& max) {
    DecimalValue negatedMin = min;
    if (!negatedMin.IsZero()) negatedMin.negative = !negatedMin.negative;
    const DecimalValue sum = SubtractDecimal(max, negatedMin);
    // Halving is exact: a multiplication by the exact 0.5.
    static const DecimalFactor kHalf =
        ChosenDecimalFactor("0.5", true, false, kFileDecimalMark, kMostDecimalDigits, DecimalFactor{});
    return ValueText(ScaleDecimalValue(FormatDecimal(sum), kHalf));
}

std::string CentreText(Real6 min, Real6 max) {
    unsigned flags = 0;
    const Extended sum = Add(FromReal6(min), FromReal6(max), flags);
    return FormatGeneral(Multiply(sum, MakeExtended(false, kExtendedBias - 1, std::uint64_t{1} << 63), flags),
                         kFileDecimalMark);
}

std::string ExtentText(Real6 min, Real6 max) {
    // Two finite extended values: the difference can neither overflow nor be invalid.
    unsigned flags = 0;
    return FormatGeneral(Subtract(FromReal6(max), FromReal6(min), flags), kFileDecimalMark);
}

}  // namespace zivore

namespace zivore {

std::string ValueText(const DecimalValue& value) { return FormatDecimal(value); }

std::string ExtentText(const DecimalValue& min, const DecimalValue& max) {
    return FormatDecimal(SubtractDecimal(max, min));
}

std::string FactorText(const ModelInfo& info) {
    return info.decimal ? FormatDecimalFactor(info.decimalFactor) : FormatFactor(FromReal6(info.factor));
}

}  // namespace zivore
