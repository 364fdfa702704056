#pragma once
// The command line of zivore-cli: its options, the checks of their
// combination, the usage text, and the mode and scale text they choose.

#include <optional>
#include <string>
#include <vector>

#include "UnitScale.h"
#include "run/Placement.h"

namespace zivore::cli {

// Exit statuses.
inline constexpr int kCompleted = 0;
inline constexpr int kStoppedAtNotice = 1;
inline constexpr int kFailed = 2;
inline constexpr int kUsage = 64;

struct Options {
    bool reduce = false;
    bool modeGiven = false;
    std::optional<std::string> scale;
    const Unit* from = nullptr;
    const Unit* to = nullptr;
    std::optional<std::string> outputDir;
    std::optional<unsigned> threads;
    bool info = false;
    // --up, --mirror, --centre, --ground and --fit (scales is set by ChooseScaling).
    Placement placement{};
    // The exact decimal mode, and its significant digits when given.
    bool decimal = false;
    std::optional<int> digits;
    bool json = false;
    bool quiet = false;
    bool bell = false;
    // Batches: folders walked, sources replaced, materials carried along.
    bool recursive = false;
    bool followLinks = false;
    bool inPlace = false;
    std::optional<std::string> backup;
    bool noMaterials = false;
    bool force = false;
    // --info --picture FILE.
    std::optional<std::string> picture;
    std::vector<std::string> operands;
};

struct UsageError {
    std::string message;
};

std::string UsageText();

// The long option nearest to an unknown one, when it is a near miss (a
// letter or two wrong, missing, added or swapped): "--from" for "--form";
// empty when none is.
std::string NearestOption(const std::string& unknown);

// A number argument as the engine reads it with the locale's decimal mark:
// a period always works, so "2.54" becomes "2,54" where the mark is a comma.
// A text that holds the locale's mark already stays as it is.
std::string LocaleNumber(const std::string& text, char decimalMark);

// The options of the command line, or nothing when it asked for the help or
// the version, which it has then printed. The operands come with their
// wildcards expanded where the shell leaves them (ExpandWildcards). Throws
// UsageError.
std::optional<Options> ParseArguments(int argc, char** argv);

// The mode and the scale text of the runs.
struct Scaling {
    bool reduce = false;
    std::string scaleText = "100";
    bool decimal = false;
    int digits = 15;
    // What the runs do beyond the scaling; without a scale option it does
    // not scale (the factor 1, texts kept), and --fit chooses the factor.
    Placement placement{};
};

// Throws UsageError for units that no exact scale value relates.
Scaling ChooseScaling(const Options& options, char decimalMark);

}  // namespace zivore::cli
