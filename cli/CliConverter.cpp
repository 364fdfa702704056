/*
 * Takes one source at a time through RunConversion or ReadModelInfo and turns the outcome into
 * lines on the two output streams and an exit status. The engine talks back through callbacks
 * while a run lasts, and an exception it throws ends in Fail as a status. source_ points at the
 * name of the source at hand and must be set before Prefix, Notice, a warning or Fail uses it. The
 * progress line stays open on standard error, so notices, warnings and errors call ClearProgress
 * first. For JSON, Describe collects entries that JsonDocument joins later.
 */
#include "CliConverter.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "CliInfo.h"
#include "CliMessages.h"
#include "CliNames.h"
#include "Errors.h"
#include "PlatformConsole.h"
#include "PlatformFiles.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "platform/PlatformLocale.h"

namespace zivore::cli {

namespace {

// Sources at least this large get a progress line on a terminal.
constexpr std::uint64_t kProgressThreshold = std::uint64_t{8} << 20;

}  // namespace

void Say(const std::string& line) { Write(stdout, line + '\n'); }

// Only a reference to `scaling` is kept, so the caller's object must outlive the converter. files_
// is declared before state_ and is thus ready when state_ is built on it.
Converter::Converter(const Scaling& scaling, std::optional<unsigned> threads, LocaleSettings locale, bool namePrefix)
    : scaling_(scaling), files_(SystemFileSystem()), state_(files_, std::move(locale)), namePrefix_(namePrefix),
      stdoutIsTerminal_(IsTerminal(stdout)), stderrIsTerminal_(IsTerminal(stderr)) {
    // Without a count, state_ keeps the thread number it was built with.
    if (threads) state_.threads = *threads;
}

int Converter::Convert(const std::string& source, const std::string& destination) {
    return Convert(Job{source, source, destination});
}

// Goes by the message form of Fail, so it returns kFailed but adds no entry to the JSON document.
int Converter::Error(const std::string& source, const std::string& message) {
    source_ = &source;
    return Fail(message);
}

void Converter::ReleaseFiles() {
    // Binding a record to a new name closes it as a failed run left it.
    state_.SourceFile.BindName("");
    state_.DestFile.BindName("");
}

// Names the source only when namePrefix_ is set, unlike WarnOfRun, which names it in each line.
void Converter::Warn(const std::string& source, const std::string& message) {
    source_ = &source;
    ClearProgress();
    Write(stderr, "zivore-cli: warning: " + Prefix() + message + '\n');
}

int Converter::Convert(const Job& job) {
    source_ = &job.shown;
    // Notices on standard output would mix with the model written there.
    noticesToStderr_ = job.toStandardOutput;
    RunCallbacks callbacks;
    callbacks.setDestinationName = [&](const std::string& name) {
        if (reporting_.quiet) return;
        ClearProgress();
        Say(Prefix() + "Destination renamed to " + ShownName(name));
    };
    callbacks.showNotice = [&](const std::string& text) {
        // Quiet drops just this one notice, by its exact text: if the engine worded it otherwise,
        // it would show again.
        if (!reporting_.quiet || text != "Conversion Complete") Notice(text);
    };
    if (reporting_.bell) {
        callbacks.beep = [&] {
            if (stdoutIsTerminal_ && !noticesToStderr_) SystemBeep();
        };
    }
    if (stderrIsTerminal_ && !reporting_.quiet) {
        // The size comes from the run, which opens the source once: a
        // pipe has none and shows no progress.
        callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
            if (total >= kProgressThreshold) ShowProgress(done, total);
        };
    }

    // Exactly one of the last two flags is true, as both come from scaling_.reduce.
    RunInputs inputs{job.source, job.destination, scaling_.scaleText, !scaling_.reduce, scaling_.reduce};
    inputs.placement = scaling_.placement;
    inputs.decimal = scaling_.decimal;
    inputs.digits = scaling_.digits;
    inputs.sourceAsIs = job.sourceAsIs;
    inputs.destinationAsIs = job.destinationAsIs;
    int status = kCompleted;
    try {
        const RunOutcome outcome = RunConversion(state_, inputs, callbacks);
        if (outcome != RunOutcome::Completed) {
            status = kStoppedAtNotice;
        } else {
            // The warnings here leave the status at kCompleted.
            if (state_.vertexLines == 0)
                WarnOfRun("no vertex line (\"v \" at the start of a line), so nothing was scaled");
            WarnOfCtrlZ(state_.bodyEnd, state_.sourceSize);
        }
    } catch (...) {
        // The error needs the name that was written to, so FinalName is applied unless the job's
        // name is taken as it is.
        const std::string destination = job.destinationAsIs ? job.destination : FinalName(job.destination);
        status = Fail(std::current_exception(), &job.source, &destination);
    }
    // Reached after a failure too: Describe reads this flag through Notice without setting it, and
    // would otherwise send its notices to standard error.
    noticesToStderr_ = false;
    return status;
}

int Converter::Describe(const std::string& source) {
    source_ = &source;
    InfoInputs inputs{source, scaling_.scaleText, !scaling_.reduce, scaling_.reduce, scaling_.decimal, scaling_.digits};
    inputs.placement = scaling_.placement;
    // What an earlier source left here would otherwise turn up in this one's entry.
    jsonNotice_.clear();
    jsonError_ = ErrorReport{};
    int status = kCompleted;
    ModelInfo info;
    try {
        VertexObserver vertices;
        if (picture_) {
            vertices = picture_->Observer(scaling_.placement);
        }
        const RunOutcome outcome = ReadModelInfo(
            state_, inputs, info,
            [&](const std::string& text) {
                if (reporting_.json) {
                    // Kept for the entry pushed below, so that the notice does not break into the
                    // JSON on standard output.
                    jsonNotice_ = text;
                } else {
                    Notice(text);
                }
            },
            vertices);
        if (outcome != RunOutcome::Completed) {
            status = kStoppedAtNotice;
        } else {
            WarnOfCtrlZ(info.bodyEnd, info.sourceSize);
            if (!reporting_.json) {
                // A blank line between the reports of several sources.
                Write(stdout, (reported_ ? "\n" : "") + InfoReport(source, info));
                reported_ = true;
            }
            // Only a completed read gets here; a stopped or failed one writes no picture.
            if (picture_) picture_->Write(source, info);
        }
    } catch (...) {
        status = Fail(std::current_exception());
    }
    if (reporting_.json) {
        // With JSON each call adds one entry, whatever its outcome. After a stop at a notice
        // jsonError_ is still the empty report set above; after an exception Fail has filled it.
        jsonEntries_.push_back(status == kCompleted ? InfoJson(source, info)
                                                    : InfoJsonFailure(source, jsonNotice_, jsonError_.text,
                                                                      jsonError_.line, jsonError_.column));
    }
    return status;
}

std::string Converter::JsonDocument() const { return InfoJsonDocument(jsonEntries_); }

std::string Converter::Prefix() const { return namePrefix_ ? ShownName(*source_) + ": " : std::string(); }

void Converter::Notice(const std::string& text) {
    ClearProgress();
    std::string line = Prefix() + text;
    if (text == "Source File does not exist" && KindOfEntry(*source_) == EntryKind::Folder) line += " (it is a folder)";
    if (noticesToStderr_) {
        Write(stderr, line + '\n');
        return;
    }
    Say(line);
}

void Converter::WarnOfRun(const std::string& text) {
    ClearProgress();
    Write(stderr, "zivore-cli: warning: " + ShownName(*source_) + ": " + text + '\n');
}

// With 100 bytes and a Ctrl-Z at offset 59, 40 bytes are reported; at offset 99 nothing is. The
// early return also keeps the unsigned subtraction from wrapping.
void Converter::WarnOfCtrlZ(std::uint64_t end, std::uint64_t size) {
    // A Ctrl-Z as the last byte is the old end-of-text mark, nothing lost.
    if (size <= end + 1) return;
    WarnOfRun("stopped at a Ctrl-Z byte at offset " + std::to_string(end) + "; " + std::to_string(size - end - 1) +
              " bytes after it were not copied");
}

// "NAME: DONE of TOTAL MiB (PERCENT%)", rewritten in place when its text changes.
void Converter::ShowProgress(std::uint64_t done, std::uint64_t total) {
    // Half a MiB added before the shift rounds to the nearest: 9961472 bytes are 9.5 MiB and show
    // as 10.
    constexpr std::uint64_t kHalfMiB = std::uint64_t{1} << 19;
    // Rounds down, so 100 shows only when all is done. A total of zero takes the first branch and
    // is never divided by.
    const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
    const std::string text = ShownName(*source_) + ": " + std::to_string((done + kHalfMiB) >> 20) + " of " +
                             std::to_string((total + kHalfMiB) >> 20) + " MiB (" + std::to_string(percent) + "%)";
    if (progressShown_ && text == progressText_) return;
    Write(stderr, "\r" + text);
    progressText_ = text;
    progressShown_ = true;
}

// The carriage return and the escape sequence blank the line. progressText_ stays, but with
// progressShown_ false the next report is written even if its text is the same.
void Converter::ClearProgress() {
    if (!progressShown_) return;
    Write(stderr, "\r\033[K");
    progressShown_ = false;
}

int Converter::Fail(const std::exception_ptr& error, const std::string* source, const std::string* destination) {
    ClearProgress();
    const ErrorReport report =
        ReportError(error, source != nullptr ? *source : *source_, destination, state_.SourceFile);
    std::string place;
    if (report.line != 0) place = ":" + std::to_string(report.line) + ":" + std::to_string(report.column);
    Write(stderr, "zivore-cli: " + ShownName(*source_) + place + ": " + report.text + '\n');
    // Describe puts this into the source's entry; the line on standard error is written all the
    // same.
    if (reporting_.json) jsonError_ = report;
    return kFailed;
}

int Converter::Fail(const std::string& message) {
    ClearProgress();
    Write(stderr, "zivore-cli: " + ShownName(*source_) + ": " + ErrorBoxText(message) + '\n');
    return kFailed;
}

}  // namespace zivore::cli
