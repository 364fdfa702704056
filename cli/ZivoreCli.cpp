// zivore-cli: the window's Convert for scripts and batch work.
//
//   zivore-cli [MODE] [--threads N] SOURCE DESTINATION
//   zivore-cli [MODE] [--threads N] --output-dir DIR [--recursive] SOURCE...
//   zivore-cli [MODE] [--threads N] --in-place [--backup SUFFIX] SOURCE...
//   zivore-cli --info [MODE] SOURCE...
//
// MODE is [--enlarge | --reduce] [--scale VALUE], or --from UNIT --to UNIT.
// Notices go to standard output, errors to standard error as the error box
// shows them; with several sources each such line starts with its source's
// name. Exit status: 0 every conversion completed, 1 a run stopped at a
// notice, 2 a run ended with an error, 64 bad usage.

#include <cstdio>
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
#include "number/Real6.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace {

namespace cli = zivore::cli;

zivore::LocaleSettings ReadLocale() {
    return zivore::LocaleSettings{zivore::ReadDecimalMark(), zivore::ReadMonthNames()};
}

// Every x, y and z of the destinations becomes 0 under a zero factor; the
// runs do it, but say so first. A negative factor negates all three axes,
// which turns the model inside out (normals and faces point inwards): the
// runs do that too, with a pointer to --mirror. A scale text with no factor
// at all is the runs' error to report.
void WarnOfFactor(const cli::Scaling& scaling, char decimalMark) {
    try {
        const zivore::Real6 factor =
            zivore::ChosenFactor(scaling.scaleText, !scaling.reduce, scaling.reduce, decimalMark, zivore::Real6{});
        if (factor == zivore::Real6{}) {
            cli::Write(stderr, "zivore-cli: warning: the scale factor is 0, so every x, y and z becomes 0\n");
        } else if (zivore::IsNegative(zivore::FromReal6(factor))) {
            cli::Write(stderr,
                       "zivore-cli: warning: the scale factor is negative, which turns the model inside out (its "
                       "normals and faces point inwards); --mirror mirrors a model and keeps them right\n");
        }
    } catch (...) {
        // Reported by every run.
    }
}

int Usage(const std::string& message) {
    cli::Write(stderr, "zivore-cli: " + message + "\n\n" + cli::UsageText());
    return cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole(argc, argv);

    std::optional<cli::Options> options;
    try {
        options = cli::ParseArguments(argc, argv);
    } catch (const cli::UsageError& e) {
        return Usage(e.message);
    }
    if (!options) return cli::kCompleted;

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
    if (!options->info) WarnOfFactor(scaling, locale.decimalMark);

    int status = cli::kCompleted;
    {
        // The records of a failed run stay open until the next run binds them
        // again or the converter goes; a destination written beside its place
        // is then removed, one written in place keeps what it holds.
        cli::Converter converter(scaling, options->threads, std::move(locale), plan.several);
        if (options->picture) {
            converter.DrawPicture(std::make_unique<cli::PictureMaker>(*options->picture, options->from, options->to));
        }
        status = cli::RunPlan(plan, *options, converter);
    }
    return status;
}
