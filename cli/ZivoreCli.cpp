// zivore-cli: the window's Convert for scripts and batch work.
//
//   zivore-cli [MODE] [--threads N] SOURCE DESTINATION
//   zivore-cli [MODE] [--threads N] --output-dir DIR [--recursive] SOURCE...
//   zivore-cli [MODE] [--threads N] --in-place [--backup SUFFIX] SOURCE...
//   zivore-cli --info [MODE] SOURCE...
//
// MODE is [--enlarge | --reduce] [--scale VALUE], or --from UNIT --to UNIT.
// Notices go to standard output, with several sources each after its
// source's name; errors to standard error after "zivore-cli: " and the
// source's name, as the error box shows them with what the command line
// adds (CliMessages.h), and warnings after "zivore-cli: warning: ".
// Exit status: 0 every conversion completed, 1 a run stopped at a notice,
// 2 a run ended with an error, 64 bad usage.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CliBatch.h"
#include "CliConverter.h"
#include "CliNames.h"
#include "CliOptions.h"
#include "CliPicture.h"
#include "PlatformConsole.h"
#include "files/FileSystem.h"
#include "number/ExactDecimal.h"
#include "number/Real6.h"
#include "number/RunDate.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace {

namespace cli = zivore::cli;

zivore::LocaleSettings ReadLocale() {
    return zivore::LocaleSettings{zivore::ReadDecimalMark(), zivore::ReadMonthNames()};
}

void Warn(const std::string& text) { cli::Write(stderr, "zivore-cli: warning: " + text + '\n'); }

// Every x, y and z of the destinations becomes 0 under a zero factor, and a
// negative one turns the model inside out (its faces wind the other way):
// the runs do it, but say so first. A scale text with no factor at all is
// the runs' error to report.
void WarnOfFactor(const cli::Scaling& scaling, char decimalMark) {
    try {
        bool zero = false;
        bool negative = false;
        if (scaling.decimal) {
            const zivore::DecimalFactor factor =
                zivore::ChosenDecimalFactor(scaling.scaleText, !scaling.reduce, scaling.reduce, decimalMark,
                                            scaling.digits, zivore::DecimalFactor{});
            zero = factor.zero;
            negative = !factor.zero && factor.negative;
        } else {
            const zivore::Real6 factor =
                zivore::ChosenFactor(scaling.scaleText, !scaling.reduce, scaling.reduce, decimalMark, zivore::Real6{});
            zero = factor == zivore::Real6{};
            negative = !zero && zivore::real6::IsNegativeBits(zivore::real6::BitsOf(factor));
        }
        if (zero) {
            Warn("the scale factor is 0, so every x, y and z becomes 0");
        } else if (negative) {
            Warn("the scale factor is negative, which turns the model inside out; --mirror is the way to mirror one");
        }
    } catch (...) {
        // Reported by every run.
    }
}

// A SOURCE_DATE_EPOCH that is no number of seconds leaves the header with
// today's date; a build that set it expects otherwise.
void WarnOfSourceDateEpoch() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch != nullptr && *epoch != '\0' && !zivore::DateOfEpochText(epoch)) {
        Warn("SOURCE_DATE_EPOCH is not a whole number of seconds, so the header has today's date");
    }
}

int Usage(const std::string& message) {
    cli::Write(stderr, "zivore-cli: " + message + "\nTry 'zivore-cli --help'.\n");
    return cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole(argc, argv);
    // Nothing here changes the umask, so the file layer reads it only once.
    zivore::KeepFirstUmask();

    std::optional<cli::Options> options;
    try {
        options = cli::ParseArguments(argc, argv);
    } catch (const cli::UsageError& e) {
        return Usage(e.message);
    }
    if (!options) return cli::kCompleted;
    // A run on one thread gets no thread of the file layer beside it.
    if (options->threads == 1u) zivore::KeepToOneThread();

    zivore::LocaleSettings locale = ReadLocale();
    cli::Scaling scaling;
    try {
        scaling = cli::ChooseScaling(*options, locale.decimalMark);
    } catch (const cli::UsageError& e) {
        return Usage(e.message);
    }

    cli::Plan plan;
    try {
        plan = cli::PlanRuns(*options);
    } catch (const cli::UsageError& e) {
        return Usage(e.message);
    }
    if (!plan.error.empty()) {
        cli::Write(stderr, "zivore-cli: " + plan.error + '\n');
        return cli::kFailed;
    }
    const std::vector<std::string> clashes = cli::PlanClashes(plan);
    if (!clashes.empty()) {
        for (const std::string& clash : clashes) cli::Write(stderr, "zivore-cli: " + clash + '\n');
        cli::Write(stderr, "zivore-cli: nothing was converted\n");
        return cli::kUsage;
    }
    if (options->picture) {
        // The drawing is a module of its own, opened only now: without it
        // nothing is read.
        const std::string error = cli::OpenPictureModule();
        if (!error.empty()) {
            cli::Write(stderr, "zivore-cli: --picture: " + error + '\n');
            return cli::kFailed;
        }
    }
    if (!options->info) {
        WarnOfFactor(scaling, locale.decimalMark);
        WarnOfSourceDateEpoch();
    }

    int status = cli::kCompleted;
    {
        // The records of a failed run stay open until the next run binds them
        // again or the converter goes; a destination written beside its place
        // is then removed, one written in place keeps what it holds.
        cli::Converter converter(scaling, options->threads, std::move(locale), plan.several);
        converter.SetReporting(cli::Reporting{options->quiet, options->bell, options->json});
        if (options->picture) {
            converter.DrawPicture(
                std::make_unique<cli::PictureMaker>(*options->picture, options->from, options->to, scaling.placement));
        }
        status = cli::RunPlan(plan, *options, converter);
        if (options->info && options->json) cli::Write(stdout, converter.JsonDocument());
    }
    return status;
}
