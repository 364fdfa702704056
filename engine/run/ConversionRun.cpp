#include "run/ConversionRun.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "Errors.h"
#include "files/ErrorCodes.h"
#include "run/BodyStream.h"
#include "run/ChunkedRun.h"
#include "run/ModelInfo.h"

namespace zivore {
namespace {

constexpr std::string_view kHeaderStart = "# Scaled by Polyvance Ruvor by Vek: ";
constexpr std::string_view kHeaderMiddle = " Scale factor = ";

void Notify(const RunCallbacks& callbacks, const std::string& text) {
    if (callbacks.showNotice) callbacks.showNotice(text);
}

}  // namespace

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

CivilDate HeaderDate() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        if (const std::optional<CivilDate> date = DateOfEpochText(epoch)) return *date;
    }
    return ReadLocalDate();
}

ConversionState::ConversionState(FileSystem& files, LocaleSettings localeSettings)
    : SourceFile(files), DestFile(files), locale(std::move(localeSettings)), files_(&files) {}

namespace {

// The run after the source's open: the destination, its header and the body.
RunOutcome ConvertOpenSource(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    std::string destination = inputs.destinationName;
    if (!inputs.destinationAsIs && !HasObjEnding(destination)) {
        destination += ".obj";
        if (callbacks.setDestinationName) callbacks.setDestinationName(destination);
    }
    state.DestFile.BindName(destination);
    state.DestFile.OpenForWriting();

    TextFileRecord& dest = state.DestFile;
    dest.PutText(kHeaderStart);
    dest.PutText(FormatRunDate(state.today(), state.locale.monthNames));
    dest.PutText(kHeaderMiddle);
    dest.PutText(FactorText(state));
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

// The first of the two passes of a run that moves the model: the source's
// extents, read on a handle of its own while the run's record waits at the
// start, and the plan of the moves (and the factor of a fit) from them. A
// change of the source after the run's record opened it is found by that
// record's checks: at its close, or (for one that changed the size) by the
// checks of a run in chunks.
void PlaceByExtents(ConversionState& state, const RunInputs& inputs) {
    if (!state.Files().CanReadAgain(state.SourceFile.Handle())) {
        throw Exception(
            "The source is read twice to centre, ground or fit the model, and a pipe, a device or standard input "
            "cannot be");
    }
    if (state.decimal) {
        // The extents are the values as the file writes them: the pass
        // scales nothing, so a value that only its move keeps in range
        // raises no overflow there.
        const DecimalFactor one = ExactValueFactor();
        const ModelInfo extents =
            ReadSourceRanges(state.Files(), inputs.sourceName, one, state.columnLimit, state.threads, state.chunkSize);
        if (inputs.placement.fitAxis >= 0) {
            state.DecimalScale = DecimalFitFactor(inputs.placement, extents, state.DecimalScale.digits);
        }
        state.placement = PlanDecimalPlacement(inputs.placement, extents, state.DecimalScale);
        return;
    }
    // The pass leaves the run's Scratch alone, on however many threads it reads.
    Real6 scratch;
    const ModelInfo extents = ReadSourceRanges(state.Files(), inputs.sourceName, state.Factor, scratch,
                                               state.columnLimit, state.threads, state.chunkSize);
    if (inputs.placement.fitAxis >= 0) {
        state.Factor = FactorFromValue(FitScaleText(inputs.placement, extents), '.');
    }
    state.placement = PlanPlacement(inputs.placement, &extents, state.Factor);
}

}  // namespace

std::string FactorText(const ConversionState& state) {
    return state.decimal ? FormatDecimalFactor(state.DecimalScale) : FormatFactor(FromReal6(state.Factor));
}

RunOutcome RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks) {
    if (inputs.decimal) {
        state.DecimalScale = ChosenDecimalFactor(inputs.scaleText, inputs.enlarge, inputs.reduce,
                                                 state.locale.decimalMark, inputs.digits, state.DecimalScale);
    } else {
        state.Factor =
            ChosenFactor(inputs.scaleText, inputs.enlarge, inputs.reduce, state.locale.decimalMark, state.Factor);
    }
    state.decimal = inputs.decimal;
    state.placement = PlanPlacement(inputs.placement, nullptr, state.Factor);

    state.SourceFile.BindName(inputs.sourceName);
    if (!inputs.sourceAsIs && !SourceExists(inputs.sourceName, state.Files())) {
        Notify(callbacks, "Source File does not exist");
        return RunOutcome::SourceMissing;
    }
    if (!inputs.sourceAsIs && !HasObjEnding(inputs.sourceName)) {
        Notify(callbacks, "Source File is not .obj Format");
        return RunOutcome::NotObj;
    }
    state.SourceFile.OpenForReading();
    try {
        if (inputs.placement.NeedsExtents()) PlaceByExtents(state, inputs);
        return ConvertOpenSource(state, inputs, callbacks);
    } catch (...) {
        RaiseIfSourceChanged(state.SourceFile);
        throw;
    }
}

void RaiseIfSourceChanged(const TextFileRecord& source) {
    // A source that another program changed while it was read may have
    // caused the error itself (a number cut short, bytes that were never
    // there): the change is what is reported. The records stay as the error
    // left them.
    if (source.Mode() == RecordMode::Reading && source.Files().Changed(source.Handle())) {
        throw EInOutError(codes::kSharingViolation);
    }
}

}  // namespace zivore
