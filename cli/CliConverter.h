#pragma once
// The runs of zivore-cli: each source converted or described through the
// engine, with its notices, errors and progress line.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CliMaterials.h"
#include "CliMessages.h"
#include "CliOptions.h"
#include "CliPicture.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace zivore::cli {

// Writes a line to standard output. With SIGPIPE ignored, a reader that has
// gone makes the writes fail, and the stream drops what follows: the runs go on.
void Say(const std::string& line);

// What the runs show besides their errors and warnings.
struct Reporting {
    // No notice of a completed conversion, no renamed destination, no
    // progress; the notices that stop a conversion still show.
    bool quiet = false;
    // The notice sound after each completed conversion.
    bool bell = false;
    // --info's reports as one JSON document, written by JsonDocument.
    bool json = false;
};

// One run's names: the source as the lines show it, the names handed to the
// run, and how the run takes them.
struct Job {
    std::string shown;
    std::string source;
    std::string destination;
    bool sourceAsIs = false;
    bool destinationAsIs = false;
    // The destination is standard output: the notices go to standard error.
    bool toStandardOutput = false;
};

class Converter {
public:
    Converter(const Scaling& scaling, std::optional<unsigned> threads, LocaleSettings locale, bool namePrefix);

    void SetReporting(const Reporting& reporting) { reporting_ = reporting; }

    // The exit status of one run.
    int Convert(const std::string& source, const std::string& destination);
    int Convert(const Job& job);
    int Describe(const std::string& source);
    // A failure of the batch's own for `source`, shown as a run's error is.
    int Error(const std::string& source, const std::string& message);
    // Lets go of the files a failed run still holds, as the next run would:
    // a destination written beside its place is removed, and the source may
    // then be removed too (on Windows, nothing held can be).
    void ReleaseFiles();
    // A warning for `source`, on standard error; the exit status stays.
    void Warn(const std::string& source, const std::string& message);

    // With Reporting::json: the document of every Describe so far.
    std::string JsonDocument() const;

    // Describe also draws the picture of its source.
    void DrawPicture(std::unique_ptr<PictureMaker> picture) { picture_ = std::move(picture); }

    // The layer the runs open their files through, which finds the library
    // lines of a model in the bytes that a run reads of it.
    LibraryWatch& Libraries() { return files_; }

private:
    std::string Prefix() const;
    void Notice(const std::string& text);
    // A warning about the source of the run at hand, always named.
    void WarnOfRun(const std::string& text);
    // Warns of a Ctrl-Z that ended a body of `size` bytes at `end`.
    void WarnOfCtrlZ(std::uint64_t end, std::uint64_t size);
    // "NAME: DONE of TOTAL MiB (PERCENT%)", rewritten in place when its text changes.
    void ShowProgress(std::uint64_t done, std::uint64_t total);
    void ClearProgress();
    // Reports the error that ended a run or read of the source, whose name
    // the run took is `source` (the shown one when null), and with the name
    // of the run's destination as it was written to.
    int Fail(const std::exception_ptr& error,
             const std::string* source = nullptr,
             const std::string* destination = nullptr);
    // Reports a failure of the command line's own.
    int Fail(const std::string& message);

    const Scaling& scaling_;
    LibraryWatch files_;
    ConversionState state_;
    bool namePrefix_;
    bool stdoutIsTerminal_;
    bool stderrIsTerminal_;
    bool progressShown_ = false;
    std::string progressText_;
    bool reported_ = false;
    bool noticesToStderr_ = false;
    const std::string* source_ = nullptr;
    Reporting reporting_;
    // With Reporting::json: one object per source described, and the notice
    // or error of the one being described.
    std::vector<std::string> jsonEntries_;
    std::string jsonNotice_;
    ErrorReport jsonError_;
    std::unique_ptr<PictureMaker> picture_;
};

}  // namespace zivore::cli
