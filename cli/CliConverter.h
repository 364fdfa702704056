#pragma once
// The runs of zivore-cli: each source converted or described through the
// engine, with its notices, errors and progress line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "CliOptions.h"
#include "CliPicture.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace zivore::cli {

// Writes a line to standard output. With SIGPIPE ignored, a reader that has
// gone makes the writes fail, and the stream drops what follows: the runs go on.
void Say(const std::string& line);

class Converter {
public:
    Converter(const Scaling& scaling, std::optional<unsigned> threads, LocaleSettings locale, bool namePrefix);

    // The exit status of one run.
    int Convert(const std::string& source, const std::string& destination);
    int Describe(const std::string& source);

    // Describe also draws the picture of its source.
    void DrawPicture(std::unique_ptr<PictureMaker> picture) { picture_ = std::move(picture); }

private:
    std::string Prefix() const;
    void Notice(const std::string& text);
    // "NAME: DONE of TOTAL MiB (PERCENT%)", rewritten in place when its text changes.
    void ShowProgress(std::uint64_t done, std::uint64_t total);
    void ClearProgress();
    int Fail(const std::string& message);

    const Scaling& scaling_;
    ConversionState state_;
    bool namePrefix_;
    bool stdoutIsTerminal_;
    bool stderrIsTerminal_;
    bool progressShown_ = false;
    std::string progressText_;
    bool reported_ = false;
    const std::string* source_ = nullptr;
    std::unique_ptr<PictureMaker> picture_;
};

}  // namespace zivore::cli
