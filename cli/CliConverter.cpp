#include "CliConverter.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "CliInfo.h"
#include "CliNames.h"
#include "Errors.h"
#include "PlatformConsole.h"
#include "platform/PlatformLocale.h"

namespace zivore::cli {

namespace {

// Sources at least this large get a progress line on a terminal.
constexpr std::uint64_t kProgressThreshold = std::uint64_t{8} << 20;

}  // namespace

void Say(const std::string& line) { Write(stdout, line + '\n'); }

Converter::Converter(const Scaling& scaling, std::optional<unsigned> threads, LocaleSettings locale, bool namePrefix)
    : scaling_(scaling), state_(SystemFileSystem(), std::move(locale)), namePrefix_(namePrefix),
      stdoutIsTerminal_(IsTerminal(stdout)), stderrIsTerminal_(IsTerminal(stderr)) {
    if (threads) state_.threads = *threads;
}

int Converter::Convert(const std::string& source, const std::string& destination) {
    return Convert(Job{source, source, destination});
}

int Converter::Error(const std::string& source, const std::string& message) {
    source_ = &source;
    return Fail(message);
}

void Converter::ReleaseFiles() {
    // Binding a record to a new name closes it as a failed run left it.
    state_.SourceFile.BindName("");
    state_.DestFile.BindName("");
}

void Converter::Warn(const std::string& source, const std::string& message) {
    source_ = &source;
    ClearProgress();
    Write(stderr, "zivore-cli: warning: " + Prefix() + message + '\n');
}

int Converter::Convert(const Job& job) {
    source_ = &job.shown;
    noticesToStderr_ = job.toStandardOutput;
    RunCallbacks callbacks;
    callbacks.setDestinationName = [&](const std::string& name) {
        ClearProgress();
        Say(Prefix() + "Destination renamed to " + ShownName(name));
    };
    callbacks.showNotice = [&](const std::string& text) { Notice(text); };
    callbacks.beep = [&] {
        if (stdoutIsTerminal_ && !noticesToStderr_) SystemBeep();
    };
    if (stderrIsTerminal_) {
        // The size comes from the run, which opens the source once: a
        // pipe has none and shows no progress.
        callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
            if (total >= kProgressThreshold) ShowProgress(done, total);
        };
    }

    RunInputs inputs{job.source, job.destination, scaling_.scaleText, !scaling_.reduce, scaling_.reduce};
    inputs.placement = scaling_.placement;
    inputs.sourceAsIs = job.sourceAsIs;
    inputs.destinationAsIs = job.destinationAsIs;
    int status = kCompleted;
    try {
        const RunOutcome outcome = RunConversion(state_, inputs, callbacks);
        status = outcome == RunOutcome::Completed ? kCompleted : kStoppedAtNotice;
    } catch (...) {
        status = Fail(ErrorMessageOf(std::current_exception()));
    }
    noticesToStderr_ = false;
    return status;
}

int Converter::Describe(const std::string& source) {
    source_ = &source;
    const InfoInputs inputs{source, scaling_.scaleText, !scaling_.reduce, scaling_.reduce, scaling_.placement};
    try {
        VertexObserver vertices;
        if (picture_) {
            vertices = picture_->Observer(ChosenFactor(scaling_.scaleText, !scaling_.reduce, scaling_.reduce,
                                                       state_.locale.decimalMark, state_.Factor));
        }
        ModelInfo info;
        const RunOutcome outcome = ReadModelInfo(
            state_, inputs, info, [&](const std::string& text) { Notice(text); }, vertices);
        if (outcome != RunOutcome::Completed) return kStoppedAtNotice;
        // A blank line between the reports of several sources.
        Write(stdout, (reported_ ? "\n" : "") + InfoReport(source, info));
        reported_ = true;
        if (picture_) picture_->Write(source, info);
        return kCompleted;
    } catch (...) {
        return Fail(ErrorMessageOf(std::current_exception()));
    }
}

std::string Converter::Prefix() const { return namePrefix_ ? ShownName(*source_) + ": " : std::string(); }

void Converter::Notice(const std::string& text) {
    ClearProgress();
    if (noticesToStderr_) {
        Write(stderr, Prefix() + text + '\n');
        return;
    }
    Say(Prefix() + text);
}

// "NAME: DONE of TOTAL MiB (PERCENT%)", rewritten in place when its text changes.
void Converter::ShowProgress(std::uint64_t done, std::uint64_t total) {
    constexpr std::uint64_t kHalfMiB = std::uint64_t{1} << 19;
    const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
    const std::string text = ShownName(*source_) + ": " + std::to_string((done + kHalfMiB) >> 20) + " of " +
                             std::to_string((total + kHalfMiB) >> 20) + " MiB (" + std::to_string(percent) + "%)";
    if (progressShown_ && text == progressText_) return;
    Write(stderr, "\r" + text);
    progressText_ = text;
    progressShown_ = true;
}

void Converter::ClearProgress() {
    if (!progressShown_) return;
    Write(stderr, "\r\033[K");
    progressShown_ = false;
}

int Converter::Fail(const std::string& message) {
    ClearProgress();
    Write(stderr, Prefix() + ErrorBoxText(message) + '\n');
    return kFailed;
}

}  // namespace zivore::cli
