#include "run/ModelInfo.h"

#include <cstddef>
#include <string_view>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/Extended.h"
#include "number/NumberScaling.h"

namespace zivore {
namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr int kAxes = 3;
// Numbers in OBJ files always use the full stop.
constexpr char kFileDecimalMark = '.';

bool IsNumberChar(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e'; }

int CompareHeld(Real6 a, Real6 b) { return Compare(FromReal6(a), FromReal6(b)); }

// The one-character-at-a-time steps of a run's body stream, with the
// numbers taken into the ranges instead of written out.
class RangeReader {
public:
    RangeReader(TextFileRecord& source, Real6 factor, Real6& scratch, std::int32_t columnLimit)
        : source_(source), scratch_(scratch), columnLimit_(columnLimit) {
        info_.factor = factor;
    }

    ModelInfo Run() {
        for (;;) {
            if (source_.AtEnd()) return info_;
            const std::uint8_t c = ReadChar();
            if (column_ != 1 || c != 'v') continue;
            if (source_.AtEnd()) return info_;
            if (ReadChar() != ' ') continue;
            ++info_.vertexLines;
            if (!VertexLine()) return info_;
        }
    }

private:
    // The rest of a vertex line after "v ". False when the source ended in it.
    bool VertexLine() {
        int numbers = 0;
        bool collecting = false;
        text_.clear();
        for (;;) {
            if (source_.AtEnd()) {
                if (collecting) Take(numbers);
                return false;
            }
            const std::uint8_t c = ReadChar();
            // An upper-case E right after a number character is its exponent letter.
            if (numbers < kAxes && (IsNumberChar(c) || (c == 'E' && collecting))) {
                collecting = true;
                text_.push_back(static_cast<char>(c));
                continue;
            }
            if (collecting) {
                Take(numbers);
                collecting = false;
                text_.clear();
                ++numbers;
            }
            if (c == kCR || c == kLF) return true;
        }
    }

    std::uint8_t ReadChar() {
        const std::uint8_t c = source_.NextChar();
        if (column_ >= columnLimit_) throw EIntOverflow();
        ++column_;
        if (c == kCR || c == kLF) column_ = 0;
        return c;
    }

    // The collected number as the value of axis `index`. A new smallest or
    // largest value is scaled at once, as the run would scale it: a number
    // whose scaled value overflows is always one of those, so the error
    // comes at the number where the run would raise it.
    void Take(int index) {
        AxisRange& axis = info_.axes[static_cast<std::size_t>(index)];
        const Real6 held = ToReal6(ParseNumber(text_, kFileDecimalMark));
        const bool first = axis.count == 0;
        ++axis.count;
        const bool below = first || CompareHeld(held, axis.min) < 0;
        const bool above = first || CompareHeld(held, axis.max) > 0;
        if (!below && !above) return;
        char printed[kMaxGeneralText];
        ScaleNumber(text_, info_.factor, scratch_, printed);
        const Real6 scaled = scratch_;
        if (below) axis.min = held;
        if (above) axis.max = held;
        // Scaling keeps the order for a positive factor and turns it round
        // for a negative one; comparing the scaled values covers both.
        if (first || CompareHeld(scaled, axis.scaledMin) < 0) axis.scaledMin = scaled;
        if (first || CompareHeld(scaled, axis.scaledMax) > 0) axis.scaledMax = scaled;
    }

    TextFileRecord& source_;
    Real6& scratch_;
    std::int32_t columnLimit_;
    std::int32_t column_ = 0;
    std::string text_;
    ModelInfo info_;
};

}  // namespace

ModelInfo ReadVertexRanges(TextFileRecord& source, Real6 factor, Real6& scratch, std::int32_t columnLimit) {
    return RangeReader(source, factor, scratch, columnLimit).Run();
}

RunOutcome ReadModelInfo(ConversionState& state,
                         const InfoInputs& inputs,
                         ModelInfo& info,
                         const std::function<void(const std::string&)>& showNotice) {
    // The order of a run's checks: the factor, the source's existence, its name.
    const Real6 factor =
        ChosenFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark, state.Factor);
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
    info = ReadVertexRanges(state.SourceFile, factor, state.Scratch, state.columnLimit);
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
