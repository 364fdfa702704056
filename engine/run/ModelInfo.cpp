#include "run/ModelInfo.h"

#include <cstddef>
#include <string_view>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/NumberScaling.h"
#include "run/BodyStream.h"
#include "run/NumberSteps.h"

namespace zivore {
namespace {

// Numbers in OBJ files always use the full stop.
constexpr char kFileDecimalMark = '.';

int CompareHeld(Real6 a, Real6 b) { return Compare(FromReal6(a), FromReal6(b)); }

// The value of a coordinate, from its text or from the reader that read it.
Extended ValueOf(std::string_view text) { return ParseNumber(text, kFileDecimalMark); }
Extended ValueOf(const NumberReader& number) { return number.Value(); }

// The exact value of a coordinate as the file writes it, from its text. A
// number read as it came gets it from the exact reader that the line rule
// fed its pieces, once the default reading has accepted it.
DecimalValue ExactOf(std::string_view text, DecimalReader& /*reader*/) { return ExactValueOf(text); }
DecimalValue ExactOf(const NumberReader& number, DecimalReader& reader) {
    number.Value();
    return reader.End();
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
        const DecimalValue exact = ExactOf(number, exactReader_);
        const bool below = first || CompareDecimal(exact, range.fileMin) < 0;
        const bool above = first || CompareDecimal(exact, range.fileMax) > 0;
        if (below) range.fileMin = exact;
        if (above) range.fileMax = exact;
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

}  // namespace

ModelInfo ReadVertexRanges(
    TextFileRecord& source, Real6 factor, Real6& scratch, std::int32_t columnLimit, const VertexObserver& vertices) {
    RangeSink sink(factor, scratch, vertices);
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

ModelInfo ReadVertexRanges(TextFileRecord& source,
                           const DecimalFactor& factor,
                           std::int32_t columnLimit,
                           const VertexObserver& vertices) {
    RangeSink sink(factor, vertices);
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
    } catch (...) {
        RaiseIfSourceChanged(state.SourceFile);
        throw;
    }
    state.SourceFile.CloseRecord();
    return RunOutcome::Completed;
}

std::string ValueText(Real6 value) { return FormatGeneral(FromReal6(value), kFileDecimalMark); }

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
