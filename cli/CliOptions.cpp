/*
 * Turns the command line into an Options value and, in a second step, that value into the Scaling
 * a run uses. ParseArguments reads the arguments from left to right, has small parsers check
 * single values, and tests combinations once all are read. ChooseScaling comes later because it
 * needs the locale's decimal mark, which is why --scale and --fit values are kept as text until
 * then. Bad usage in either step is thrown as a UsageError.
 */
#include "CliOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

#include "CliPicture.h"
#include "Errors.h"
#include "PlatformConsole.h"
#include "number/DecimalText.h"
#include "number/ExactDecimal.h"
#include "run/ConversionRun.h"

namespace zivore::cli {

namespace {

// The text ends with the heading "Units:", below which UsageText puts the table. The limits for
// --threads and --digits are written out here, while the parsers take theirs from kMostWorkers and
// kMostDecimalDigits, so changing a constant means changing this text too.
constexpr std::string_view kUsageHead =
    "Usage: zivore-cli [MODE] [--threads N] SOURCE DESTINATION\n"
    "       zivore-cli [MODE] [--threads N] --output-dir DIR SOURCE...\n"
    "       zivore-cli [MODE] [--threads N] --in-place [--backup SUFFIX] SOURCE...\n"
    "       zivore-cli --info [MODE] [--picture FILE] SOURCE...\n"
    "where MODE is [--enlarge | --reduce] [--scale VALUE] or --from UNIT --to UNIT,\n"
    "each optionally with --decimal [--digits N].\n"
    "\n"
    "Writes a copy of each SOURCE .obj file with every x, y and z number of its\n"
    "vertex lines multiplied by the scale value (--enlarge, the default) or by\n"
    "its reciprocal (--reduce). Everything else is copied unchanged, after a\n"
    "one-line comment header. A destination without the ending .obj or .OBJ\n"
    "gets .obj appended, unless it is an existing device, pipe or socket; an\n"
    "existing folder gets SOURCE's file name inside it. A SOURCE or DESTINATION\n"
    "of - is standard input or output.\n"
    "\n"
    "Options:\n"
    "  -e, --enlarge         multiply by the scale value (default)\n"
    "  -r, --reduce          multiply by the reciprocal of the scale value\n"
    "  -s, --scale VALUE     the scale value (default 100), with a period or the\n"
    "                        locale's decimal mark\n"
    "      --from UNIT       the unit SOURCE is measured in; with --to, chooses\n"
    "      --to UNIT         the mode and the exact scale value itself\n"
    "  -o, --output-dir DIR  convert every SOURCE to DIR/its file name; two\n"
    "                        sources for one destination file are refused\n"
    "      --recursive       convert every .obj and .OBJ file below a folder\n"
    "                        SOURCE into DIR/the folder's name/its path there\n"
    "      --follow-links    with --recursive, walk symbolic links to folders too\n"
    "      --in-place        replace each SOURCE by its converted copy\n"
    "      --backup SUFFIX   with --in-place, keep each original as SOURCE+SUFFIX\n"
    "      --no-materials    copy no .mtl files or textures along with a model\n"
    "      --force           replace material files that differ at the destination\n"
    "      --threads N       convert a large source on N threads: a whole number\n"
    "                        of 1 or more, of which at most 64 are used\n"
    "                        (default: one per processor core)\n"
    "      --info            write nothing; show for each SOURCE its number of\n"
    "                        vertex lines and the smallest and largest x, y and\n"
    "                        z, their extent and centre, before and after scaling\n"
    "                        (and as the options below leave them)\n"
    "      --decimal         exact decimal numbers: each number is read as the\n"
    "                        decimal value it spells, multiplied or divided by\n"
    "                        the exact scale value and rounded once, half to\n"
    "                        even, to 15 significant digits\n"
    "      --digits N        with --decimal, round to N significant digits\n"
    "                        (1 to 34) instead of 15\n"
    "      --json            with --info: one JSON document for all sources\n"
    "  -q, --quiet           show no notice of a completed conversion and no\n"
    "                        progress; warnings and errors still show\n"
    "      --bell            ring the bell after each completed conversion\n"
    "      --picture FILE    with --info and one SOURCE: also draw the model's\n"
    "                        size before and after scaling, front and side,\n"
    "                        with a person 1.75 m tall beside it when --from and\n"
    "                        --to give the units, into FILE (.png or .svg)\n"
    "      --up z:y          turn a Z-up model Y-up: the new y is the old z, the\n"
    "                        new z the old y negated; --up y:z turns it back\n"
    "      --mirror AXIS     negate x, y or z, and reverse the corners of every\n"
    "                        face so that the faces still face outwards\n"
    "      --centre [AXES]   move the middle of the model's extent to 0 on each\n"
    "                        axis of AXES (x, y and z; default all three); also\n"
    "                        --center\n"
    "      --ground          move the model so that its smallest y is 0\n"
    "      --fit AXIS=LENGTH scale so that the extent along AXIS becomes LENGTH\n"
    "                        (--fit y=180; the full stop or the locale's decimal\n"
    "                        mark); not with the scale options\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Units:\n";

// Starts with an empty line, which closes the unit table that UsageText puts before it.
constexpr std::string_view kUsageTail =
    "\n"
    "By default the numbers pass through the six-byte real of the files written\n"
    "before, whose last digits show its binary rounding; --decimal writes the\n"
    "numbers a person would. With --from m --to cm, the line \"v 2.027 1.22 -15.61\"\n"
    "becomes \"v 202.699999999721 121.999999999884 -1561\" by default and\n"
    "\"v 202.7 122 -1561\" with --decimal. The same texts are numbers in both\n"
    "modes, and the same ones are refused; --decimal keeps results from 1E-4951\n"
    "up to below 1E4933, and writes them in the same layout, without trailing\n"
    "zeros.\n"
    "\n"
    "With several sources, each notice line starts with the source's name, and\n"
    "with --info it always does; a name with a control character, such as a\n"
    "line end, is shown as $'a\\nb'. When standard error is a terminal, a source\n"
    "of 8 MiB or more shows its progress there.\n"
    "\n"
    "Errors name the source, and a number on a vertex line that cannot be read\n"
    "or scaled its line and column: model.obj:12:7: '1.2.3' is not a valid\n"
    "floating point value. With SOURCE_DATE_EPOCH set to a number of seconds,\n"
    "the header's date is that day (UTC).\n"
    "\n"
    "The order is fixed: scale, turn, mirror, then centre and ground. Normals\n"
    "are turned and mirrored, never scaled or moved. Without a scale option,\n"
    "these options scale nothing, and coordinates that are only turned or\n"
    "mirrored keep their digits. --centre, --ground and --fit read the source\n"
    "twice, so it must be a regular file read by its name. With --decimal they\n"
    "are exact: a moved number is the coordinate less the exact middle of the\n"
    "extent (or the smallest y), scaled exactly and rounded once; --fit's factor\n"
    "is LENGTH / extent rounded to two digits more than the results have.\n"
    "\n"
    "A model written into another folder takes along the .mtl files its mtllib\n"
    "lines name and the textures they name (relative paths only), unchanged and\n"
    "under the same relative paths; a missing one is a warning.\n"
    "\n"
    "Exit status: 0 every conversion completed, 1 a conversion stopped at a\n"
    "notice (missing source, source not .obj), 2 a conversion ended with an\n"
    "error, 64 bad usage or two sources for one destination (nothing converted).\n";

}  // namespace

// Builds the help from the head, one line for each entry of Units() and the tail, so a new unit
// shows up here without a change to the texts.
std::string UsageText() {
    std::string text(kUsageHead);
    for (const Unit& unit : Units()) {
        std::string line = "  ";
        line += unit.name;
        // Pads the name to a column of 8 that includes the two leading spaces: "  mm" has 4
        // characters and gets 4 more. A unit name may have at most 6 characters, since the
        // subtraction is unsigned and would wrap round to a huge count.
        line.append(8 - line.size(), ' ');
        line += unit.description;
        text += line + '\n';
    }
    text += kUsageTail;
    return text;
}

namespace {

// The long options, for the suggestion after an unknown one.
constexpr std::string_view kLongOptions[] = {
    "--enlarge",  "--reduce", "--scale",        "--from",  "--to",   "--output-dir", "--threads",
    "--info",     "--json",   "--picture",      "--quiet", "--bell", "--recursive",  "--follow-links",
    "--in-place", "--backup", "--no-materials", "--force", "--help", "--version",
};

// The number of one-letter edits (a letter changed, added, dropped, or two
// neighbours swapped) that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j letters of b. The
    // extra row and column stand for the empty text, from which j letters are added or to which i
    // letters are dropped.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three choices are dropping a letter of a, adding a letter of b, and keeping or
            // changing the current one. The cells they read are already filled, because both loops
            // run upwards.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two swapped neighbours count as one edit instead of two changes: "--form" is at
            // distance 1 from "--from". The tests on i and j keep the indexes i - 2 and j - 2
            // within the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// Never returns null, so a null from or to in the options can only mean that the option was not
// given. CheckCombination and ChooseScaling rely on that.
const Unit* ParseUnit(std::string_view option, const std::string& name) {
    const Unit* unit = FindUnit(name);
    if (unit == nullptr) {
        throw UsageError{std::string(option) + ": unknown unit '" + name + "' (the units are " + UnitNames() + ")"};
    }
    return unit;
}

// from_chars takes no leading space or plus sign, and no minus sign for an unsigned type, so " 4",
// "+4" and "-4" are refused along with "0" and "4x".
unsigned ParseThreads(const std::string& text) {
    unsigned value = 0;
    const char* const end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc::result_out_of_range) {
        // Only digits, and more than an unsigned holds: not 0, and taken as
        // the most a run uses, as any count above that is.
        value = kMostWorkers;
        error = std::errc{};
    }
    // On overflow from_chars still sets stop behind the whole run of digits, so 99999999999x is
    // refused here by stop != end, while 99999999999 alone passes as kMostWorkers.
    if (text.empty() || error != std::errc{} || stop != end || value == 0) {
        throw UsageError{"--threads needs a whole number of 1 or more, not '" + QuoteNumberText(text) + "'"};
    }
    return value;
}

// "x", "y" or "z" as its axis, or -1.
int AxisOf(std::string_view name) {
    // The result serves as an index into the mirror and centre arrays and into "xyz" in
    // ChooseScaling, so the order must stay x, y, z. Capital letters are not accepted.
    if (name == "x") return 0;
    if (name == "y") return 1;
    if (name == "z") return 2;
    return -1;
}

// A set of axes: one or more of x, y and z, each once.
bool ParseAxes(std::string_view text, std::array<bool, 3>& axes) {
    // The set is gathered in a local array, so axes keeps its old content when the text is
    // refused; --centre relies on this for its default of all three. "xz" gives true, false, true,
    // while "xx", "xa" and an empty text are refused.
    std::array<bool, 3> found{};
    if (text.empty()) return false;
    for (const char c : text) {
        const int axis = AxisOf(std::string_view(&c, 1));
        if (axis < 0 || found[static_cast<std::size_t>(axis)]) return false;
        found[static_cast<std::size_t>(axis)] = true;
    }
    axes = found;
    return true;
}

// The value reads as old up axis, colon, new up axis; no other pair is accepted.
UpTurn ParseUp(const std::string& text) {
    if (text == "z:y") return UpTurn::ZToY;
    if (text == "y:z") return UpTurn::YToZ;
    throw UsageError{"--up takes z:y (Z-up to Y-up) or y:z (Y-up to Z-up), not '" + text + "'"};
}

// Takes exactly one axis, so "xy" is refused here although --centre would accept it.
int ParseMirror(const std::string& text) {
    const int axis = AxisOf(text);
    if (axis < 0) throw UsageError{"--mirror takes x, y or z, not '" + text + "'"};
    return axis;
}

// Expects the whole AXIS=LENGTH text. ChooseScaling puts it together again from the axis and the
// length, so that a late refusal reads like an early one.
std::string FitProblem(const std::string& text) {
    return "--fit takes AXIS=LENGTH, such as y=180, with a length above 0, not '" + text + "'";
}

// Whether a --fit length is a number above 0 with the full stop as its mark.
bool PositiveLength(const std::string& length) {
    // The filter lets only digits, full stops, signs and exponent letters reach ParseNumber, so a
    // length with a comma is false here and has to go through WithFullStop first. A text such as
    // "1.2.3" passes the filter and is left to ParseNumber to refuse.
    if (length.empty() || length.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    try {
        const Extended value = ParseNumber(length, '.');
        return !IsZero(value) && !IsNegative(value);
    } catch (const EConvertError&) {
        return false;
    }
}

// The length with the decimal mark `mark` in place of a full stop.
std::string WithFullStop(std::string length, char mark) {
    // A text that already has a full stop stays as it is, so "1.234,5" does not end up with two of
    // them and is refused later.
    if (length.find('.') != std::string::npos) return length;
    for (char& c : length) {
        if (c == mark) c = '.';
    }
    return length;
}

// AXIS=LENGTH, LENGTH a number above 0 with the full stop as its mark, or
// the locale's mark: a length that is no number with the full stop, but
// may be one with another mark, is checked once the locale is known
// (ChooseScaling).
void ParseFit(const std::string& text, Placement& placement) {
    // The first equals sign splits the text. "y=" leaves an empty length, which PositiveLength
    // refuses.
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw UsageError{FitProblem(text)};
    const int axis = AxisOf(std::string_view(text).substr(0, eq));
    const std::string length = text.substr(eq + 1);
    // The first character that cannot belong to a number with a full stop, taken as a possible
    // decimal mark: in "1,5" it is the comma at index 1.
    const std::size_t other = length.find_first_not_of("0123456789.eE+-");
    // Accepts one foreign mark at most: "1,5" passes because only digits follow the comma and
    // "1.5" is above 0, while "1,2,3" and "1,234.5" do not. The test against npos has to come
    // first, since length[other] is read further on.
    const bool localMark = other != std::string::npos && length.find('.') == std::string::npos &&
                           length.find_first_not_of("0123456789eE+-", other + 1) == std::string::npos &&
                           PositiveLength(WithFullStop(length, length[other]));
    if (axis < 0 || (!PositiveLength(length) && !localMark)) throw UsageError{FitProblem(text)};
    // The length is stored as typed, possibly with a mark that is not the locale's; ChooseScaling
    // settles that and stores the form with the full stop.
    placement.fitAxis = axis;
    placement.fitLength = length;
}

// An int is read here, so "-3" parses and is refused by the lower limit, not by from_chars. A
// number too large for an int sets error and leaves value at 0.
int ParseDigits(const std::string& text) {
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < 1 || value > kMostDecimalDigits) {
        throw UsageError{"--digits needs a whole number from 1 to " + std::to_string(kMostDecimalDigits) + ", not '" +
                         text + "'"};
    }
    return value;
}

// The batch options: what each needs and excludes, and standard input as
// the one source of a SOURCE DESTINATION run.
void CheckBatchCombination(const Options& options) {
    if (options.inPlace && options.outputDir) throw UsageError{"--in-place and --output-dir exclude each other"};
    if (options.inPlace && options.info) throw UsageError{"--info writes nothing; it takes no --in-place"};
    // Tested before the empty suffix, so that --backup "" without --in-place is told about the
    // missing option first.
    if (options.backup && !options.inPlace) throw UsageError{"--backup needs --in-place"};
    // The original is kept as SOURCE+SUFFIX, so an empty suffix would give it the very name that
    // the converted copy takes.
    if (options.backup && options.backup->empty()) throw UsageError{"--backup needs a SUFFIX that is not empty"};
    if (options.recursive && !options.outputDir && !options.inPlace && !options.info) {
        throw UsageError{"--recursive needs --output-dir or --in-place"};
    }
    if (options.followLinks && !options.recursive) throw UsageError{"--follow-links needs --recursive"};
    // Looks through all operands, as one "-" among several files is just as unusable in a batch.
    // Without a batch option or --info nothing is refused here, and "-" may stand in either place
    // of SOURCE DESTINATION.
    const bool standardInput =
        std::find(options.operands.begin(), options.operands.end(), "-") != options.operands.end();
    if (standardInput && (options.outputDir || options.inPlace || options.info)) {
        throw UsageError{"- (standard input) is a SOURCE only for SOURCE DESTINATION"};
    }
}

// Refuses a picture while the arguments are still being read, before any source is opened, when
// this build draws none or the ending is neither of the two formats.
std::string ParsePicture(const std::string& file) {
    if (!DrawsPictures()) throw UsageError{"--picture: this zivore-cli was built without Cairo and draws no pictures"};
    // The last dot of the whole path is used, so "v1.2/plan" has the ending ".2/plan" and is
    // refused like a name without one.
    const std::size_t dot = file.find_last_of('.');
    std::string ending = dot == std::string::npos ? std::string() : file.substr(dot);
    // Only the copy of the ending is put in lower case: "PLAN.PNG" is accepted and returned as
    // typed. The inner cast is needed because tolower is undefined for negative values other than
    // EOF.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending != ".png" && ending != ".svg") {
        throw UsageError{"--picture needs a file name ending in .png or .svg, not '" + file + "'"};
    }
    return file;
}

// Must run after the last argument is read, so that the order of the options does not matter:
// --digits may stand before --decimal. The first broken rule throws, so one problem is reported at
// a time.
void CheckCombination(const Options& options) {
    if (options.digits && !options.decimal) throw UsageError{"--digits needs --decimal"};
    // True when exactly one of the two is given. From here on a from that is not null implies a to
    // as well, which lets ChooseScaling test from alone and then use both.
    if ((options.from == nullptr) != (options.to == nullptr)) {
        throw UsageError{options.from != nullptr ? "--from needs --to" : "--to needs --from"};
    }
    if (options.from != nullptr && (options.modeGiven || options.scale)) {
        throw UsageError{"--from and --to choose the mode and the scale; leave out --enlarge, --reduce and --scale"};
    }
    // A negative fitAxis means that --fit was not given. Units are excluded too, since they would
    // fix a factor that --fit has to work out from the extent.
    if (options.placement.fitAxis >= 0 && (options.modeGiven || options.scale || options.from != nullptr)) {
        throw UsageError{"--fit chooses the scale; leave out --enlarge, --reduce, --scale, --from and --to"};
    }
    if (options.json && !options.info) throw UsageError{"--json goes with --info"};
    CheckBatchCombination(options);
    // The number of operands depends on the kind of run: --info and the batch options take one or
    // more, a plain run exactly two. --picture narrows --info down to a single one.
    if (options.info) {
        if (options.outputDir) throw UsageError{"--info writes nothing; it takes no --output-dir"};
        if (options.threads) throw UsageError{"--info takes no --threads"};
        if (options.operands.empty()) throw UsageError{"no SOURCE given"};
        if (options.picture && options.operands.size() > 1) throw UsageError{"--picture draws one SOURCE"};
    } else if (options.picture) {
        throw UsageError{"--picture goes with --info"};
    } else if (options.outputDir || options.inPlace) {
        if (options.operands.empty()) throw UsageError{"no SOURCE given"};
    } else if (options.operands.size() != 2) {
        throw UsageError{options.operands.size() < 2 ? "SOURCE and DESTINATION are needed"
                                                     : "too many operands (use --output-dir for several sources)"};
    }
}

}  // namespace

// Returns the closest known long option, or an empty string when none is close enough. The result
// is only a hint for the error message and is never acted on.
std::string NearestOption(const std::string& unknown) {
    std::string_view name = unknown;
    // Drops an attached value, which would otherwise count as added letters: "--form=m" is
    // compared as "--form".
    if (const auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    // A mistyped short option such as "-x" gets no suggestion, as one or two characters say too
    // little about what was meant.
    if (name.size() <= 2) return {};
    // "-from" and "from" are near misses of "--from" too.
    std::string dashed(name);
    while (dashed.size() < 2 || dashed.rfind("--", 0) != 0) dashed.insert(0, "-");
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string_view option : kLongOptions) {
        const std::size_t distance = EditDistance(dashed, option);
        // Two edits on a short name make it another word altogether.
        const std::size_t most = option.size() <= 6 ? 1 : 2;
        // The limit applies to the length with its dashes, so "--from" with 6 characters allows
        // one edit and "--scale" with 7 allows two. The strict comparison keeps the earlier entry
        // of kLongOptions when two are equally close.
        if (distance <= most && (best.empty() || distance < bestDistance)) {
            best = option;
            bestDistance = distance;
        }
    }
    return best;
}

// Lets a scale typed with a full stop work in any locale: with a comma as the mark, "2.54" becomes
// "2,54". A text that already holds the mark is returned unchanged, even if it has full stops as
// well.
std::string LocaleNumber(const std::string& text, char decimalMark) {
    if (decimalMark == '.' || text.find(decimalMark) != std::string::npos) return text;
    std::string local = text;
    for (char& c : local) {
        if (c == '.') c = decimalMark;
    }
    return local;
}

// Returns nothing when help or the version was written, which leaves the caller no run to start.
// Those two act as soon as they are reached: a bad argument before them still throws, while what
// follows them is not looked at.
std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    bool optionsEnded = false;
    // Repeating the same mode is fine; only a change is refused. modeGiven tells an explicit
    // --enlarge from the default, which the checks for --from and --fit and the choice in
    // ChooseScaling depend on.
    auto setMode = [&](bool reduce) {
        if (options.modeGiven && options.reduce != reduce) {
            throw UsageError{"--enlarge and --reduce exclude each other"};
        }
        options.modeGiven = true;
        options.reduce = reduce;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The test for an empty argument has to come before arg[0]. A lone "-" is an operand,
        // meaning standard input or output, and after "--" even a name like "-a.obj" is one.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.operands.emplace_back(arg);
            continue;
        }
        // --name=value as well as --name value.
        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        // Only long options are split, and at the first equals sign: "--fit=y=180" gives the value
        // "y=180". "-s=5" stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = std::string(arg.substr(eq + 1));
            }
        }
        // Moves i on when the value is a separate argument, so it may be called only once for an
        // option. The next argument is taken whatever it looks like, which lets a value start with
        // a minus sign.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
        // Each option without a value must call this, or "--info=no" would silently switch the
        // option on.
        auto noValue = [&] {
            if (inlineValue) throw UsageError{std::string(name) + " takes no value"};
        };
        if (name == "--") {
            noValue();
            optionsEnded = true;
        } else if (name == "-h" || name == "--help") {
            noValue();
            Write(stdout, UsageText());
            return std::nullopt;
        } else if (name == "-V" || name == "--version") {
            noValue();
            Write(stdout, std::string("zivore-cli ") + ZIVORE_VERSION + '\n');
            return std::nullopt;
        } else if (name == "-e" || name == "--enlarge") {
            noValue();
            setMode(false);
        } else if (name == "-r" || name == "--reduce") {
            noValue();
            setMode(true);
        } else if (name == "-s" || name == "--scale") {
            // Kept as text because the decimal mark is not known yet. As with the other options
            // that store a value, a later --scale replaces an earlier one.
            options.scale = value();
        } else if (name == "--from") {
            options.from = ParseUnit(name, value());
        } else if (name == "--to") {
            options.to = ParseUnit(name, value());
        } else if (name == "-o" || name == "--output-dir") {
            options.outputDir = value();
        } else if (name == "--threads") {
            options.threads = ParseThreads(value());
        } else if (name == "--info") {
            noValue();
            options.info = true;
        } else if (name == "--up") {
            options.placement.turn = ParseUp(value());
        } else if (name == "--mirror") {
            // Cleared first so that the last --mirror counts alone: "--mirror x --mirror z"
            // negates only z.
            options.placement.mirror = {};
            options.placement.mirror[static_cast<std::size_t>(ParseMirror(value()))] = true;
        } else if (name == "--centre" || name == "--center") {
            // AXES is optional: --centre=AXES, or a next argument of x, y and z alone.
            std::array<bool, 3> axes{true, true, true};
            // An attached value has to be a valid set of axes, so "--centre=" is an error and does
            // not fall back to all three.
            if (inlineValue) {
                if (!ParseAxes(*inlineValue, axes)) {
                    throw UsageError{std::string(name) + " takes axes of x, y and z, not '" + *inlineValue + "'"};
                }
            } else if (i + 1 < argc && ParseAxes(argv[i + 1], axes)) {
                ++i;
            }
            options.placement.centre = axes;
        } else if (name == "--ground") {
            noValue();
            options.placement.ground = true;
        } else if (name == "--fit") {
            ParseFit(value(), options.placement);
        } else if (name == "--decimal") {
            noValue();
            options.decimal = true;
        } else if (name == "--digits") {
            options.digits = ParseDigits(value());
        } else if (name == "--json") {
            noValue();
            options.json = true;
        } else if (name == "-q" || name == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (name == "--bell") {
            noValue();
            options.bell = true;
        } else if (name == "--recursive") {
            noValue();
            options.recursive = true;
        } else if (name == "--follow-links") {
            noValue();
            options.followLinks = true;
        } else if (name == "--in-place") {
            noValue();
            options.inPlace = true;
        } else if (name == "--backup") {
            options.backup = value();
        } else if (name == "--no-materials") {
            noValue();
            options.noMaterials = true;
        } else if (name == "--force") {
            noValue();
            options.force = true;
        } else if (name == "--picture") {
            options.picture = ParsePicture(value());
        } else {
            // The whole argument is passed on with any attached value, which NearestOption cuts
            // off itself; the message still shows what was typed.
            const std::string nearest = NearestOption(std::string(arg));
            throw UsageError{"unknown option " + std::string(arg) +
                             (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)")};
        }
    }
    // Done before the checks, so that the rules on the number of operands apply to the list as it
    // is after expansion.
    options.operands = ExpandWildcards(options.operands);
    CheckCombination(options);
    return options;
}

// Picks one of four sources for the factor, in this order: --fit, none at all, --scale or its
// default, and the two units. CheckCombination has already refused mixtures of them, so options
// must come from ParseArguments.
Scaling ChooseScaling(const Options& options, char decimalMark) {
    const int digits = options.digits.value_or(kDefaultDecimalDigits);
    Placement placement = options.placement;
    // --fit chooses the factor once the extents are read; its length takes
    // the full stop or the locale's mark.
    if (placement.fitAxis >= 0) {
        // A length that is valid with the full stop is kept in every locale. Otherwise the
        // locale's mark is tried: "180,5" becomes "180.5" where the mark is a comma, and is
        // refused where it is a full stop or anything else.
        if (!PositiveLength(placement.fitLength)) {
            const std::string length = WithFullStop(placement.fitLength, decimalMark);
            if (decimalMark == '.' || !PositiveLength(length)) {
                throw UsageError{FitProblem(std::string(1, "xyz"[placement.fitAxis]) + "=" + placement.fitLength)};
            }
            placement.fitLength = length;
        }
        // The "1" only fills the place of a scale value here, as the real factor depends on an
        // extent that has not been read yet.
        return Scaling{false, "1", options.decimal, digits, placement};
    }
    // Without this case a lone "--mirror x" would fall through to the default of 100 and enlarge
    // the model. With any scale option given, the placement goes along with that scale below.
    if (placement.Active() && !options.modeGiven && !options.scale && options.from == nullptr) {
        // Only turned, mirrored or moved: nothing is scaled.
        placement.scales = false;
        return Scaling{false, "1", options.decimal, digits, placement};
    }
    if (options.from == nullptr) {
        // Without any scale option or placement this gives the default run, multiplying by 100;
        // --reduce alone uses the reciprocal of the same 100.
        return Scaling{options.reduce, LocaleNumber(options.scale.value_or("100"), decimalMark), options.decimal,
                       digits, placement};
    }
    // Every pair of presets has an exact direction (their sizes' odd factors
    // other than 5 nest), so this only fails for a preset added without one.
    const std::optional<UnitScale> chosen = ScaleBetween(*options.from, *options.to);
    // Ends the run with a usage error, so that a pair of units without an exact value is never
    // converted with a rounded one.
    if (!chosen) {
        throw UsageError{"no exact scale value turns " + std::string(options.from->name) + " into " +
                         std::string(options.to->name)};
    }
    // The scale text is read with the locale's decimal mark.
    std::string text = chosen->text;
    // The opposite direction to --fit: a length is brought to the full stop, while a scale text
    // must carry the locale's mark, so "25.4" becomes "25,4" where that is a comma.
    for (char& c : text) {
        if (c == '.') c = decimalMark;
    }
    return Scaling{chosen->reduce, text, options.decimal, digits, placement};
}

}  // namespace zivore::cli
