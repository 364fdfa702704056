#pragma once
// The conversion run written plainly, one character at a time, from the
// record operations (AtEnd, NextChar, PutChar, PutText) and ScaleNumber, as
// a slow reference for the engine's RunConversion, whose body takes most
// bytes in blocks. Its opening (the factor, the tests of the source name,
// the destination's name) is written from the run's rules, not after the
// engine's code, so that an engine that makes those steps in another order
// differs from it. Both must give the same files, the same system reads and
// writes, the same errors, the same outcome and the same state.
// ConversionRunReferenceTest and the RunConversion fuzz harness compare the
// two.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "number/DecimalText.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"

namespace zivore::reference {

inline bool IsNumberChar(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e';
}

// A name ends in .obj when its last four characters are exactly ".obj" or
// ".OBJ": ".Obj" does not, nor does any name of fewer than four characters.
inline bool EndsInObj(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view last = name.substr(name.size() - 4);
    return last == ".obj" || last == ".OBJ";
}

class Body {
public:
    static constexpr std::uint64_t kProgressEvery = std::uint64_t{1} << 20;

    Body(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), source_(state.SourceFile), dest_(state.DestFile), callbacks_(callbacks) {}

    // The state's NumberText holds the number being collected as error
    // messages quote it; the whole text is kept here.
    void Run() {
        state_.Collecting = false;
        state_.NumberText.clear();
        try {
            Lines();
        } catch (...) {
            state_.NumberText = QuoteNumberText(number_);
            throw;
        }
    }

private:
    void Lines() {
        while (!source_.AtEnd()) {
            const std::uint8_t c = ReadChar();
            if (column_ == 1 && c == 'v') {
                dest_.PutChar(c);
                if (source_.AtEnd()) return;
                const std::uint8_t next = ReadChar();
                dest_.PutChar(next);
                if (next != ' ') continue;
                number_.clear();
                if (!VertexLine()) return;
            } else {
                dest_.PutChar(c);
            }
        }
    }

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
                number_.push_back(static_cast<char>(c));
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
        dest_.PutText(ScaleNumber(number_, state_.Factor, state_.Scratch));
        state_.Collecting = false;
        number_.clear();
    }

    ConversionState& state_;
    TextFileRecord& source_;
    TextFileRecord& dest_;
    const RunCallbacks& callbacks_;
    std::string number_;
    std::int32_t column_ = 0;
    std::uint64_t bytesRead_ = 0;
};

inline void Notify(const RunCallbacks& callbacks, const std::string& text) {
    if (callbacks.showNotice) callbacks.showNotice(text);
}

// The factor that the scale text and the two choices give. Enlarge applies
// the value rule, Reduce the reciprocal rule, in that order; a text that a
// chosen rule refuses (no number, or a factor beyond the six-byte range)
// raises its error there, and the held factor is not changed. With both
// chosen the reciprocal stands; with neither the held factor stays.
inline Real6 DecidedFactor(const RunInputs& inputs, char decimalMark, Real6 held) {
    std::optional<Real6> value;
    std::optional<Real6> reciprocal;
    if (inputs.enlarge) value = FactorFromValue(inputs.scaleText, decimalMark);
    if (inputs.reduce) reciprocal = FactorFromReciprocal(inputs.scaleText, decimalMark);
    if (reciprocal) return *reciprocal;
    return value ? *value : held;
}

// Where the run stops at its source name: a name that names no file (an
// empty one never does) before a name without the .obj ending, so that a
// missing file gets its notice whatever its ending.
struct Stop {
    RunOutcome outcome;
    const char* notice;
};

inline std::optional<Stop> StopAtSourceName(const std::string& name, FileSystem& files) {
    if (!SourceExists(name, files)) return Stop{RunOutcome::SourceMissing, "Source File does not exist"};
    if (!EndsInObj(name)) return Stop{RunOutcome::NotObj, "Source File is not .obj Format"};
    return std::nullopt;
}

// The destination's name as the run creates it: ".obj" appended to a name
// without that ending.
inline std::string DestinationName(const std::string& given) { return EndsInObj(given) ? given : given + ".obj"; }

inline RunOutcome RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    // The factor comes first: its errors end the run before any name is
    // looked at. A run that stops later keeps the factor decided here.
    state.Factor = DecidedFactor(inputs, state.locale.decimalMark, state.Factor);
    // The source record is bound to the name before the name is tested (the
    // binding closes what a failed run left open). A stop opens no file and
    // leaves the destination's name as it was given.
    state.SourceFile.BindName(inputs.sourceName);
    if (const std::optional<Stop> stop = StopAtSourceName(inputs.sourceName, state.Files())) {
        Notify(callbacks, stop->notice);
        return stop->outcome;
    }
    // The source is opened before the destination's name is changed, and a
    // changed name is told at once, before the destination is created.
    state.SourceFile.OpenForReading();
    const std::string destination = DestinationName(inputs.destinationName);
    if (destination != inputs.destinationName && callbacks.setDestinationName) {
        callbacks.setDestinationName(destination);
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
