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
    source_ = &source;
    RunCallbacks callbacks;
    callbacks.setDestinationName = [&](const std::string& name) {
        ClearProgress();
        Say(Prefix() + "Destination renamed to " + ShownName(name));
    };
    callbacks.showNotice = [&](const std::string& text) { Notice(text); };
    callbacks.beep = [&] {
        if (stdoutIsTerminal_) SystemBeep();
    };
    if (stderrIsTerminal_) {
        // The size comes from the run, which opens the source once: a
        // pipe has none and shows no progress.
        callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
            if (total >= kProgressThreshold) ShowProgress(done, total);
        };
    }

    const RunInputs inputs{source,           destination,     scaling_.scaleText,
                           !scaling_.reduce, scaling_.reduce, scaling_.placement};
    try {
        const RunOutcome outcome = RunConversion(state_, inputs, callbacks);
        return outcome == RunOutcome::Completed ? kCompleted : kStoppedAtNotice;
    } catch (...) {
        return Fail(ErrorMessageOf(std::current_exception()));
    }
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
