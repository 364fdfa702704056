/*
 * Scales the x, y and z numbers of an OBJ text file into a second file, one character at a time.
 * RunConversion settles the factor, checks the names, opens both records and writes the header,
 * then hands over to BodyStream. Other bytes go straight through, while a number's characters
 * gather in NumberText until one that can't belong to it, or the end of the source, sends them
 * through ScaleNumber. Factor and half-collected number live in ConversionState, so they outlast a
 * run.
 */
#include "ConversionRun.h"

#include <utility>

#include "Errors.h"

namespace zivore {
namespace {

constexpr std::string_view kHeaderStart = "# Scaled by Polyvance Ruvor by Vek: ";
constexpr std::string_view kHeaderMiddle = " Scale factor = ";
constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
// Only x, y and z are scaled; later numbers of a vertex line (w, colours) are copied.
constexpr int kScaledNumbersPerLine = 3;
// 2^20 = 1,048,576 bytes between progress calls, so a smaller source reports none.
constexpr std::uint64_t kProgressEvery = std::uint64_t{1} << 20;

// Tests single characters, not the form of a number: "1-2" is collected as one text. 'E' is left
// out because VertexLine takes it only inside a number.
bool IsNumberChar(std::uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e';
}

bool HasObjEnding(std::string_view name) {
    const std::string_view ending = LastChars(4, name);
    return ending == ".obj" || ending == ".OBJ";
}

// Streams the body of the source to the destination, scaling the numbers of
// the vertex lines.
class BodyStream {
public:
    BodyStream(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), source_(state.SourceFile), dest_(state.DestFile), callbacks_(callbacks) {}

    void Run() {
        // The state outlives a run, and one that ended in an exception can leave a partial number
        // behind.
        state_.Collecting = false;
        state_.NumberText.clear();
        while (!source_.AtEnd()) {
            const std::uint8_t c = ReadChar();
            if (column_ == 1 && c == 'v') {
                dest_.PutChar(c);
                if (source_.AtEnd()) return;
                const std::uint8_t next = ReadChar();
                dest_.PutChar(next);
                // After "vn" or "vt" the column is 2, so the rest of the line is copied unchanged.
                if (next != ' ') continue;
                state_.NumberText.clear();
                if (!VertexLine()) return;
            } else {
                dest_.PutChar(c);
            }
        }
    }

private:
    // The rest of a vertex line after "v ". False when the source ended in it.
    bool VertexLine() {
        int numbers = 0;
        for (;;) {
            if (source_.AtEnd()) {
                // A last line without a line end can stop inside a number, which still has to be
                // written.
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
            // A number counts once it ends: in "v 1 2 3 4" the blank after 3 brings the count to
            // 3, and the 4 is copied.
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
        state_.CurrentChar = c;
        // Tested before the increment, so column_ can't overflow. With a limit of 5, the sixth
        // character of a line throws, even if it is a line end, and is not written.
        if (column_ >= state_.columnLimit) throw EIntOverflow();
        ++column_;
        if (c == kCR || c == kLF) column_ = 0;
        if (++bytesRead_ % kProgressEvery == 0 && callbacks_.progress) callbacks_.progress(bytesRead_);
        return c;
    }

    void EmitNumber() {
        char text[kMaxGeneralText];
        // If this throws, Collecting and NumberText still hold the number, and nothing of it has
        // reached the destination.
        const std::size_t length = ScaleNumber(state_.NumberText, state_.Factor, state_.Scratch, text);
        dest_.PutText(std::string_view(text, length));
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

void Notify(const RunCallbacks& callbacks, const std::string& text) {
    if (callbacks.showNotice) callbacks.showNotice(text);
}

}  // namespace

std::string_view LastChars(std::uint8_t count, std::string_view text) {
    return text.size() < count ? text : text.substr(text.size() - count);
}

ConversionState::ConversionState(FileSystem& files, LocaleSettings localeSettings)
    : SourceFile(files), DestFile(files), locale(std::move(localeSettings)), files_(&files) {}

void RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    // With both flags set the reciprocal wins; with neither, the factor stays as it was.
    if (inputs.enlarge) state.Factor = FactorFromValue(inputs.scaleText, state.locale.decimalMark);
    if (inputs.reduce) state.Factor = FactorFromReciprocal(inputs.scaleText, state.locale.decimalMark);

    state.SourceFile.BindName(inputs.sourceName);
    if (!SourceExists(inputs.sourceName, state.Files())) {
        Notify(callbacks, "Source File does not exist");
        return;
    }
    if (!HasObjEnding(inputs.sourceName)) {
        Notify(callbacks, "Source File is not .obj Format");
        return;
    }
    state.SourceFile.OpenForReading();

    std::string destination = inputs.destinationName;
    // The ending is added, not replaced: "part.stl" becomes "part.stl.obj".
    if (!HasObjEnding(destination)) {
        destination += ".obj";
        if (callbacks.setDestinationName) callbacks.setDestinationName(destination);
    }
    state.DestFile.BindName(destination);
    state.DestFile.OpenForWriting();

    TextFileRecord& dest = state.DestFile;
    // The header bypasses BodyStream, whose column count starts with the source's first character.
    dest.PutText(kHeaderStart);
    dest.PutText(FormatRunDate(state.today(), state.locale.monthNames));
    dest.PutText(kHeaderMiddle);
    dest.PutText(FormatFactor(FromReal6(state.Factor)));
    dest.PutLineEnd();

    BodyStream(state, callbacks).Run();

    // Both files are closed before the success is announced, so that a failure
    // to write the last bytes is an error and never follows a success notice.
    state.SourceFile.CloseRecord();
    state.DestFile.CloseRecord();
    if (callbacks.beep) callbacks.beep();
    Notify(callbacks, "Conversion Complete");
}

}  // namespace zivore
