#pragma once
// The conversion run written plainly, one character at a time, from the
// record operations (AtEnd, NextChar, PutChar, PutText) and ScaleNumber, as
// a slow reference for the engine's RunConversion, whose body takes most
// bytes in blocks. Both must give the same files, the same system reads and
// writes, the same errors, the same outcome and the same state.
// ConversionRunReferenceTest and the RunConversion fuzz harness compare the
// two.

#include <cstdint>
#include <string>
#include <string_view>

#include "Errors.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"

namespace zivore::reference {

inline bool IsNumberChar(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e';
}

inline bool HasObjEnding(std::string_view name) {
    const std::string_view ending = LastChars(4, name);
    return ending == ".obj" || ending == ".OBJ";
}

class Body {
public:
    static constexpr std::uint64_t kProgressEvery = std::uint64_t{1} << 20;

    Body(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), source_(state.SourceFile), dest_(state.DestFile), callbacks_(callbacks) {}

    void Run() {
        state_.Collecting = false;
        state_.NumberText.clear();
        while (!source_.AtEnd()) {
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
    bool VertexLine() {
        int numbers = 0;
        for (;;) {
            if (source_.AtEnd()) {
                if (state_.Collecting) EmitNumber();
                return false;
            }
            const std::uint8_t c = ReadChar();
            if (numbers < 3 && (IsNumberChar(c) || (c == 'E' && state_.Collecting))) {
                state_.Collecting = true;
                state_.NumberText.push_back(static_cast<char>(c));
                continue;
            }
            if (state_.Collecting) {
                EmitNumber();
                ++numbers;
            }
            dest_.PutChar(c);
            if (c == 13 || c == 10) return true;
        }
    }

    std::uint8_t ReadChar() {
        const std::uint8_t c = source_.NextChar();
        if (column_ >= state_.columnLimit) throw EIntOverflow();
        ++column_;
        if (c == 13 || c == 10) column_ = 0;
        if (++bytesRead_ % kProgressEvery == 0 && callbacks_.progress)
            callbacks_.progress(bytesRead_, source_.FileSize());
        return c;
    }

    void EmitNumber() {
        dest_.PutText(ScaleNumber(state_.NumberText, state_.Factor, state_.Scratch));
        state_.Collecting = false;
        state_.NumberText.clear();
    }

    ConversionState& state_;
    TextFileRecord& source_;
    TextFileRecord& dest_;
    const RunCallbacks& callbacks_;
    std::int32_t column_ = 0;
    std::uint64_t bytesRead_ = 0;
};

inline void Notify(const RunCallbacks& callbacks, const std::string& text) {
    if (callbacks.showNotice) callbacks.showNotice(text);
}

inline RunOutcome RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    if (inputs.enlarge) state.Factor = FactorFromValue(inputs.scaleText, state.locale.decimalMark);
    if (inputs.reduce) state.Factor = FactorFromReciprocal(inputs.scaleText, state.locale.decimalMark);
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
    dest.PutText("# Scaled by Polyvance Ruvor by Vek: ");
    dest.PutText(FormatRunDate(state.today(), state.locale.monthNames));
    dest.PutText(" Scale factor = ");
    dest.PutText(FormatFactor(FromReal6(state.Factor)));
    dest.PutLineEnd();
    Body(state, callbacks).Run();
    state.SourceFile.CloseRecord();
    state.DestFile.CloseRecord();
    if (callbacks.beep) callbacks.beep();
    Notify(callbacks, "Conversion Complete");
    return RunOutcome::Completed;
}

}  // namespace zivore::reference
