#include "run/ConversionRun.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Errors.h"
#include "run/ChunkedRun.h"
#include "run/LineScan.h"

namespace zivore {
namespace {

constexpr std::string_view kHeaderStart = "# Scaled by Polyvance Ruvor by Vek: ";
constexpr std::string_view kHeaderMiddle = " Scale factor = ";
constexpr std::uint64_t kProgressEvery = std::uint64_t{1} << 20;

// Streams the body of the source to the destination, scaling the numbers of
// the vertex lines.
//
// The steps are those of one character at a time: AtEnd, NextChar, the
// column count, PutChar for every character and PutText for every number.
// Most characters go through two fast paths instead, which take them in
// blocks straight from the source's buffer and into the destination's,
// with exactly the effect of the one-at-a-time steps: they only take bytes
// that are in the source's buffer, only put bytes that fit the destination's
// buffer without a write, stay below the column limit and stop short of the
// byte that reports progress. Every refill, every write, every error and
// every progress report happens in the one-at-a-time steps (or in PutText
// and ScaleNumber for a number), in the same order as without the fast paths.
class BodyStream {
public:
    BodyStream(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), source_(state.SourceFile), dest_(state.DestFile), callbacks_(callbacks),
          progressRoom_(callbacks.progress ? kProgressEvery - 1 : kNoProgress), total_(source_.FileSize()) {}

    void Run() {
        state_.Collecting = false;
        state_.NumberText.clear();
        for (;;) {
            if (CopyRun()) {
                if (!VertexLine()) return;
                continue;
            }
            // One character, as the fast path could not take it.
            if (source_.AtEnd()) return;
            const std::uint8_t c = ReadChar();
            if (column_ == 1 && c == 'v') {
                dest_.PutChar(c);
                if (source_.AtEnd()) return;
                const std::uint8_t next = ReadChar();
                dest_.PutChar(next);
                if (next != ' ') continue;
                state_.NumberText.clear();
                if (!VertexLine()) return;
            } else {
                dest_.PutChar(c);
            }
        }
    }

private:
    static constexpr std::uint64_t kNoProgress = ~std::uint64_t{0};

    // The bytes a fast path may take now: in the source's buffer, below the
    // column limit, and short of the next progress report.
    std::uint32_t Takeable() const {
        std::uint64_t n = source_.BufferedCount();
        n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(state_.columnLimit - column_));
        return static_cast<std::uint32_t>(std::min(n, progressRoom_));
    }

    // Counts `n` bytes taken by a fast path.
    void Took(std::uint32_t n) {
        source_.Skip(n);
        if (progressRoom_ != kNoProgress) progressRoom_ -= n;
        bytesRead_ += n;
    }

    // Copies whole runs of bytes outside vertex lines. True when it has just
    // copied the "v " that opens a vertex line (the vertex-line loop comes
    // next); false when the next byte needs the one-at-a-time steps.
    bool CopyRun() {
        for (;;) {
            const std::uint32_t n = std::min(Takeable(), dest_.PutRoom());
            if (n == 0) return false;
            const std::uint8_t* const data = source_.Buffered();
            std::uint32_t run = 0;
            if (column_ == 0 && data[0] == 'v') {
                // A line that starts with v: a vertex line when a blank follows.
                if (n < 2) return false;
                if (data[1] == ' ') {
                    dest_.PutBuffered(data, 2);
                    column_ = 2;
                    Took(2);
                    state_.NumberText.clear();
                    return true;
                }
                run = 1;
            }
            // Up to and with the next line end.
            run = static_cast<std::uint32_t>(FindLineEnd(data + run, data + n) - data);
            if (run < n) {
                ++run;
                column_ = 0;
            } else {
                column_ += static_cast<std::int32_t>(run);
            }
            dest_.PutBuffered(data, run);
            Took(run);
        }
    }

    // The rest of a vertex line after "v ". False when the source ended in it.
    bool VertexLine() {
        int numbers = 0;
        for (;;) {
            if (VertexRun(numbers)) return true;
            // One character, as the fast path could not take it.
            if (source_.AtEnd()) {
                if (state_.Collecting) EmitNumber();
                return false;
            }
            const std::uint8_t c = ReadChar();
            // An upper-case E right after a number character is its exponent letter.
            if (numbers < kScaledNumbersPerLine && (IsNumberChar(c) || (c == 'E' && state_.Collecting))) {
                state_.Collecting = true;
                state_.NumberText.push_back(static_cast<char>(c));
                continue;
            }
            if (state_.Collecting) {
                EmitNumber();
                ++numbers;
            }
            dest_.PutChar(c);
            if (c == kCR || c == kLF) return true;
        }
    }

    // The vertex-line loop on the bytes in the source's buffer. True when
    // the line has ended; false when the next byte needs the one-at-a-time steps.
    bool VertexRun(int& numbers) {
        for (;;) {
            const std::uint32_t n = Takeable();
            if (n == 0) return false;
            const std::uint8_t* const data = source_.Buffered();
            const std::uint8_t c = data[0];
            if (numbers < kScaledNumbersPerLine && (IsNumberChar(c) || (c == 'E' && state_.Collecting))) {
                std::uint32_t run = 1;
                while (run < n && GoesOnInNumber(data[run])) ++run;
                const char* const text = reinterpret_cast<const char*>(data);
                column_ += static_cast<std::int32_t>(run);
                Took(run);
                if (run < n && !state_.Collecting) {
                    // The whole number and the byte after it are in the buffer:
                    // scale it from there. That byte is taken before the number
                    // is emitted, as the one-at-a-time steps do.
                    const std::uint8_t after = data[run];
                    if (after == kCR || after == kLF) {
                        column_ = 0;
                    } else {
                        ++column_;
                    }
                    Took(1);
                    EmitNumber(std::string_view(text, run));
                    ++numbers;
                    dest_.PutChar(after);
                    if (after == kCR || after == kLF) return true;
                    continue;
                }
                // The number goes on past the buffer, or began in the last one.
                state_.Collecting = true;
                state_.NumberText.append(text, run);
                continue;
            }
            if (c == kCR || c == kLF) {
                column_ = 0;
            } else {
                ++column_;
            }
            Took(1);
            if (state_.Collecting) {
                EmitNumber();
                ++numbers;
            }
            dest_.PutChar(c);
            if (c == kCR || c == kLF) return true;
        }
    }

    std::uint8_t ReadChar() {
        const std::uint8_t c = source_.NextChar();
        if (column_ >= state_.columnLimit) throw EIntOverflow();
        ++column_;
        if (c == kCR || c == kLF) column_ = 0;
        ++bytesRead_;
        if (progressRoom_ != kNoProgress) {
            if (progressRoom_ == 0) {
                progressRoom_ = kProgressEvery - 1;
                callbacks_.progress(bytesRead_, total_);
            } else {
                --progressRoom_;
            }
        }
        return c;
    }

    void EmitNumber() {
        char text[kMaxGeneralText];
        const std::size_t length = ScaleNumber(state_.NumberText, state_.Factor, state_.Scratch, text);
        dest_.PutText(std::string_view(text, length));
        state_.Collecting = false;
        state_.NumberText.clear();
    }

    // A number that lies whole in the source's buffer. Should it fail, the
    // state is that of the one-at-a-time steps: the number collected.
    void EmitNumber(std::string_view number) {
        try {
            char text[kMaxGeneralText];
            const std::size_t length = ScaleNumber(number, state_.Factor, state_.Scratch, text);
            dest_.PutText(std::string_view(text, length));
        } catch (...) {
            state_.Collecting = true;
            state_.NumberText.assign(number);
            throw;
        }
    }

    ConversionState& state_;
    TextFileRecord& source_;
    TextFileRecord& dest_;
    const RunCallbacks& callbacks_;
    std::int32_t column_ = 0;
    std::uint64_t bytesRead_ = 0;
    // Bytes that can be read before the next progress report, or kNoProgress.
    std::uint64_t progressRoom_;
    // The size of the source as it was opened, for the progress reports.
    std::uint64_t total_;
};

void Notify(const RunCallbacks& callbacks, const std::string& text) {
    if (callbacks.showNotice) callbacks.showNotice(text);
}

}  // namespace

void ConvertBody(ConversionState& state, const RunCallbacks& callbacks) { BodyStream(state, callbacks).Run(); }

std::string_view LastChars(std::uint8_t count, std::string_view text) {
    return text.size() < count ? text : text.substr(text.size() - count);
}

bool HasObjEnding(std::string_view name) {
    const std::string_view ending = LastChars(4, name);
    return ending == ".obj" || ending == ".OBJ";
}

Real6 ChosenFactor(std::string_view scaleText, bool enlarge, bool reduce, char decimalMark, Real6 unchanged) {
    Real6 factor = unchanged;
    if (enlarge) factor = FactorFromValue(scaleText, decimalMark);
    if (reduce) factor = FactorFromReciprocal(scaleText, decimalMark);
    return factor;
}

ConversionState::ConversionState(FileSystem& files, LocaleSettings localeSettings)
    : SourceFile(files), DestFile(files), locale(std::move(localeSettings)), files_(&files) {}

RunOutcome RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    state.Factor =
        ChosenFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark, state.Factor);

    state.SourceFile.BindName(inputs.sourceName);
    if (!SourceExists(inputs.sourceName, state.Files())) {
        Notify(callbacks, "Source File does not exist");
        return RunOutcome::SourceMissing;
    }
    if (!HasObjEnding(inputs.sourceName)) {
        Notify(callbacks, "Source File is not .obj Format");
        return RunOutcome::NotObj;
    }
    state.SourceFile.OpenForReading();

    std::string destination = inputs.destinationName;
    if (!HasObjEnding(destination)) {
        destination += ".obj";
        if (callbacks.setDestinationName) callbacks.setDestinationName(destination);
    }
    state.DestFile.BindName(destination);
    state.DestFile.OpenForWriting();

    TextFileRecord& dest = state.DestFile;
    dest.PutText(kHeaderStart);
    dest.PutText(FormatRunDate(state.today(), state.locale.monthNames));
    dest.PutText(kHeaderMiddle);
    dest.PutText(FormatFactor(FromReal6(state.Factor)));
    dest.PutLineEnd();

    if (!ConvertBodyInChunks(state, callbacks)) ConvertBody(state, callbacks);

    // Both files are closed before the success is announced, so that a failure
    // to write the last bytes is an error and never follows a success notice.
    state.SourceFile.CloseRecord();
    state.DestFile.CloseRecord();
    if (callbacks.beep) callbacks.beep();
    Notify(callbacks, "Conversion Complete");
    return RunOutcome::Completed;
}

}  // namespace zivore
