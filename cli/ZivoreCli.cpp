// zivore-cli: the window's Convert for scripts and batch work.
//
//   zivore-cli [MODE] [--threads N] SOURCE DESTINATION
//   zivore-cli [MODE] [--threads N] --output-dir DIR SOURCE...
//   zivore-cli --info [MODE] SOURCE...
//
// MODE is [--enlarge | --reduce] [--scale VALUE], or --from UNIT --to UNIT.
// Notices go to standard output, errors to standard error as the error box
// shows them; with several sources each such line starts with its source's
// name. Exit status: 0 every conversion completed, 1 a run stopped at a
// notice, 2 a run ended with an error, 64 bad usage.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "Errors.h"
#include "PlatformConsole.h"
#include "PlatformFiles.h"
#include "UnitScale.h"
#include "number/NumberScaling.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"
#include "run/ModelInfo.h"

namespace {

namespace cli = zivore::cli;

constexpr int kCompleted = 0;
constexpr int kStoppedAtNotice = 1;
constexpr int kFailed = 2;
constexpr int kUsage = 64;

// Sources at least this large get a progress line on a terminal.
constexpr std::uint64_t kProgressThreshold = std::uint64_t{8} << 20;

constexpr std::string_view kUsageHead =
    "Usage: zivore-cli [MODE] [--threads N] SOURCE DESTINATION\n"
    "       zivore-cli [MODE] [--threads N] --output-dir DIR SOURCE...\n"
    "       zivore-cli --info [MODE] SOURCE...\n"
    "where MODE is [--enlarge | --reduce] [--scale VALUE] or --from UNIT --to UNIT.\n"
    "\n"
    "Writes a copy of each SOURCE .obj file with every x, y and z number of its\n"
    "vertex lines multiplied by the scale value (--enlarge, the default) or by\n"
    "its reciprocal (--reduce). Everything else is copied unchanged, after a\n"
    "one-line comment header. A destination without the ending .obj or .OBJ\n"
    "gets .obj appended.\n"
    "\n"
    "Options:\n"
    "  -e, --enlarge         multiply by the scale value (default)\n"
    "  -r, --reduce          multiply by the reciprocal of the scale value\n"
    "  -s, --scale VALUE     the scale value (default 100); it is read with the\n"
    "                        locale's decimal mark\n"
    "      --from UNIT       the unit SOURCE is measured in; with --to, chooses\n"
    "      --to UNIT         the mode and the exact scale value itself\n"
    "  -o, --output-dir DIR  convert every SOURCE to DIR/its file name; two\n"
    "                        sources for one destination file are refused\n"
    "      --threads N       convert a large source on N threads: a whole number\n"
    "                        of 1 or more, of which at most 64 are used\n"
    "                        (default: one per processor core)\n"
    "      --info            write nothing; show for each SOURCE its number of\n"
    "                        vertex lines and the smallest and largest x, y and\n"
    "                        z, and their extent, before and after scaling\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Units:\n";

constexpr std::string_view kUsageTail =
    "\n"
    "With several sources, each notice and error line starts with the source's\n"
    "name, and with --info it always does; a name with a control character,\n"
    "such as a line end, is shown as $'a\\nb'. When standard error is a terminal,\n"
    "a source of 8 MiB or more shows its progress there.\n"
    "\n"
    "Exit status: 0 every conversion completed, 1 a conversion stopped at a\n"
    "notice (missing source, source not .obj), 2 a conversion ended with an\n"
    "error, 64 bad usage or two sources for one destination (nothing converted).\n";

std::string UsageText() {
    std::string text(kUsageHead);
    for (const cli::Unit& unit : cli::Units()) {
        std::string line = "  ";
        line += unit.name;
        line.append(8 - line.size(), ' ');
        line += unit.description;
        text += line + '\n';
    }
    text += kUsageTail;
    return text;
}

struct Options {
    bool reduce = false;
    bool modeGiven = false;
    std::optional<std::string> scale;
    const cli::Unit* from = nullptr;
    const cli::Unit* to = nullptr;
    std::optional<std::string> outputDir;
    std::optional<unsigned> threads;
    bool info = false;
    std::vector<std::string> operands;
};

struct UsageError {
    std::string message;
};

const cli::Unit* ParseUnit(std::string_view option, const std::string& name) {
    const cli::Unit* unit = cli::FindUnit(name);
    if (unit == nullptr) {
        throw UsageError{std::string(option) + ": unknown unit '" + name + "' (the units are " + cli::UnitNames() +
                         ")"};
    }
    return unit;
}

unsigned ParseThreads(const std::string& text) {
    unsigned value = 0;
    const char* const end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error == std::errc::result_out_of_range) {
        // Only digits, and more than an unsigned holds: not 0, and taken as
        // the most a run uses, as any count above that is.
        value = zivore::kMostWorkers;
        error = std::errc{};
    }
    if (text.empty() || error != std::errc{} || stop != end || value == 0) {
        throw UsageError{"--threads needs a whole number of 1 or more, not '" + text + "'"};
    }
    return value;
}

void CheckCombination(const Options& options) {
    if ((options.from == nullptr) != (options.to == nullptr)) {
        throw UsageError{options.from != nullptr ? "--from needs --to" : "--to needs --from"};
    }
    if (options.from != nullptr && (options.modeGiven || options.scale)) {
        throw UsageError{"--from and --to choose the mode and the scale; leave out --enlarge, --reduce and --scale"};
    }
    if (options.info) {
        if (options.outputDir) throw UsageError{"--info writes nothing; it takes no --output-dir"};
        if (options.threads) throw UsageError{"--info takes no --threads"};
        if (options.operands.empty()) throw UsageError{"no SOURCE given"};
    } else if (options.outputDir) {
        if (options.operands.empty()) throw UsageError{"no SOURCE given"};
    } else if (options.operands.size() != 2) {
        throw UsageError{options.operands.size() < 2 ? "SOURCE and DESTINATION are needed"
                                                     : "too many operands (use --output-dir for several sources)"};
    }
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    bool optionsEnded = false;
    auto setMode = [&](bool reduce) {
        if (options.modeGiven && options.reduce != reduce) {
            throw UsageError{"--enlarge and --reduce exclude each other"};
        }
        options.modeGiven = true;
        options.reduce = reduce;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.operands.emplace_back(arg);
            continue;
        }
        // --name=value as well as --name value.
        std::string_view name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inlineValue = std::string(arg.substr(eq + 1));
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError{std::string(name) + " needs a value"};
            return argv[++i];
        };
        auto noValue = [&] {
            if (inlineValue) throw UsageError{std::string(name) + " takes no value"};
        };
        if (name == "--") {
            noValue();
            optionsEnded = true;
        } else if (name == "-h" || name == "--help") {
            noValue();
            std::cout << UsageText();
            return std::nullopt;
        } else if (name == "-V" || name == "--version") {
            noValue();
            std::cout << "zivore-cli " << ZIVORE_VERSION << '\n';
            return std::nullopt;
        } else if (name == "-e" || name == "--enlarge") {
            noValue();
            setMode(false);
        } else if (name == "-r" || name == "--reduce") {
            noValue();
            setMode(true);
        } else if (name == "-s" || name == "--scale") {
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
        } else {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    CheckCombination(options);
    return options;
}

// The mode and the scale text of the runs.
struct Scaling {
    bool reduce = false;
    std::string scaleText = "100";
};

Scaling ChooseScaling(const Options& options, char decimalMark) {
    if (options.from == nullptr) return Scaling{options.reduce, options.scale.value_or("100")};
    // Every pair of presets has an exact direction (their sizes' odd factors
    // other than 5 nest), so this only fails for a preset added without one.
    const std::optional<cli::UnitScale> chosen = cli::ScaleBetween(*options.from, *options.to);
    if (!chosen) {
        throw UsageError{"no exact scale value turns " + std::string(options.from->name) + " into " +
                         std::string(options.to->name)};
    }
    // The scale text is read with the locale's decimal mark.
    std::string text = chosen->text;
    for (char& c : text) {
        if (c == '.') c = decimalMark;
    }
    return Scaling{chosen->reduce, text};
}

// A name as the lines of zivore-cli show it: unchanged, unless it holds a
// control character (a line end above all, which would split the line that
// names it); then in the shell's $'...' form, so a\nb shows as $'a\nb', with
// \n, \r, \t, \\, \' and \xHH for the other control characters.
std::string ShownName(const std::string& name) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; };
    if (std::none_of(name.begin(), name.end(), isControl)) return name;
    constexpr const char* kHex = "0123456789abcdef";
    std::string shown = "$'";
    for (const char c : name) {
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\\':
            shown += "\\\\";
            break;
        case '\'':
            shown += "\\'";
            break;
        default:
            if (isControl(c)) {
                const auto code = static_cast<unsigned char>(c);
                shown += "\\x";
                shown += kHex[code >> 4];
                shown += kHex[code & 0xF];
            } else {
                shown += c;
            }
        }
    }
    shown += '\'';
    return shown;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of(cli::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    const bool endsInSeparator = std::string_view(cli::kPathSeparators).find(dir.back()) != std::string_view::npos;
    return endsInSeparator ? dir + name : dir + '/' + name;
}

// The name a run writes to for a destination name: ".obj" is appended to a
// name without the ending.
std::string FinalName(const std::string& destination) {
    return zivore::HasObjEnding(destination) ? destination : destination + ".obj";
}

// One line for each later source whose destination an earlier one takes:
// under the same name, or under another name for the same file (a symbolic
// or hard link, or on Windows a name that differs only in case).
std::vector<std::string> DestinationClashes(const std::string& dir, const std::vector<std::string>& sources) {
    struct Taken {
        const std::string* source;
        std::string destination;
    };
    std::vector<std::string> clashes;
    std::map<std::string, Taken> taken;
    for (const std::string& source : sources) {
        std::string destination = FinalName(JoinPath(dir, BaseName(source)));
        const auto [found, added] = taken.emplace(cli::DestinationKey(destination), Taken{&source, destination});
        if (added) continue;
        const Taken& first = found->second;
        std::string clash = ShownName(*first.source);
        clash += " and ";
        clash += ShownName(source);
        if (first.destination == destination) {
            clash += " would both be written to ";
            clash += ShownName(destination);
        } else {
            clash += " would both be written to one file, ";
            clash += ShownName(first.destination);
            clash += " and ";
            clash += ShownName(destination);
        }
        clashes.push_back(std::move(clash));
    }
    return clashes;
}

std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// 2418 as "2,418".
std::string Grouped(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// The report of --info for one source: its counts, then a row of the values
// in the file and a row of the scaled values for each axis.
std::string InfoReport(const std::string& source, const zivore::ModelInfo& info) {
    constexpr std::size_t kLabel = 14;
    constexpr std::size_t kColumn = 23;
    std::string factor = zivore::FormatFactor(zivore::FromReal6(info.factor));
    if (factor.front() == ' ') factor.erase(0, 1);
    std::string report = ShownName(source) + ": " + Grouped(info.vertexLines) +
                         (info.vertexLines == 1 ? " vertex" : " vertices") + ", scale factor " + factor + '\n';
    if (info.vertexLines == 0) return report;
    auto row = [&](const std::string& label, const std::string& min, const std::string& max, const std::string& size) {
        report += Padded("  " + label, kLabel) + Padded(min, kColumn) + Padded(max, kColumn) + size + '\n';
    };
    row("", "min", "max", "size");
    constexpr const char* kAxisNames[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < info.axes.size(); ++i) {
        const zivore::AxisRange& axis = info.axes[i];
        const std::string name = kAxisNames[i];
        if (axis.count == 0) {
            row(name, "-", "-", "-");
            row(name + " scaled", "-", "-", "-");
            continue;
        }
        row(name, zivore::ValueText(axis.min), zivore::ValueText(axis.max), zivore::ExtentText(axis.min, axis.max));
        row(name + " scaled", zivore::ValueText(axis.scaledMin), zivore::ValueText(axis.scaledMax),
            zivore::ExtentText(axis.scaledMin, axis.scaledMax));
    }
    return report;
}

// Writes to standard output. With SIGPIPE ignored, a reader that has gone
// makes the writes fail, and the stream drops what follows: the runs go on.
void Say(const std::string& line) { std::cout << line << '\n' << std::flush; }

class Converter {
public:
    Converter(const Scaling& scaling, std::optional<unsigned> threads, zivore::LocaleSettings locale, bool namePrefix)
        : scaling_(scaling), state_(zivore::SystemFileSystem(), std::move(locale)), namePrefix_(namePrefix),
          stdoutIsTerminal_(cli::IsTerminal(stdout)), stderrIsTerminal_(cli::IsTerminal(stderr)) {
        if (threads) state_.threads = *threads;
    }

    int Convert(const std::string& source, const std::string& destination) {
        source_ = &source;
        zivore::RunCallbacks callbacks;
        callbacks.setDestinationName = [&](const std::string& name) {
            ClearProgress();
            Say(Prefix() + "Destination renamed to " + ShownName(name));
        };
        callbacks.showNotice = [&](const std::string& text) { Notice(text); };
        callbacks.beep = [&] {
            if (stdoutIsTerminal_) zivore::SystemBeep();
        };
        if (stderrIsTerminal_) {
            // The size comes from the run, which opens the source once: a
            // pipe has none and shows no progress.
            callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
                if (total >= kProgressThreshold) ShowProgress(done, total);
            };
        }

        const zivore::RunInputs inputs{source, destination, scaling_.scaleText, !scaling_.reduce, scaling_.reduce};
        try {
            const zivore::RunOutcome outcome = zivore::RunConversion(state_, inputs, callbacks);
            return outcome == zivore::RunOutcome::Completed ? kCompleted : kStoppedAtNotice;
        } catch (...) {
            return Fail(zivore::ErrorMessageOf(std::current_exception()));
        }
    }

    int Describe(const std::string& source) {
        source_ = &source;
        const zivore::InfoInputs inputs{source, scaling_.scaleText, !scaling_.reduce, scaling_.reduce};
        try {
            zivore::ModelInfo info;
            const zivore::RunOutcome outcome =
                zivore::ReadModelInfo(state_, inputs, info, [&](const std::string& text) { Notice(text); });
            if (outcome != zivore::RunOutcome::Completed) return kStoppedAtNotice;
            // A blank line between the reports of several sources.
            std::cout << (reported_ ? "\n" : "") << InfoReport(source, info) << std::flush;
            reported_ = true;
            return kCompleted;
        } catch (...) {
            return Fail(zivore::ErrorMessageOf(std::current_exception()));
        }
    }

private:
    std::string Prefix() const { return namePrefix_ ? ShownName(*source_) + ": " : std::string(); }

    void Notice(const std::string& text) {
        ClearProgress();
        Say(Prefix() + text);
    }

    // "NAME: DONE of TOTAL MiB (PERCENT%)", rewritten in place when its text changes.
    void ShowProgress(std::uint64_t done, std::uint64_t total) {
        constexpr std::uint64_t kHalfMiB = std::uint64_t{1} << 19;
        const std::uint64_t percent = done >= total ? 100 : done * 100 / total;
        const std::string text = ShownName(*source_) + ": " + std::to_string((done + kHalfMiB) >> 20) + " of " +
                                 std::to_string((total + kHalfMiB) >> 20) + " MiB (" + std::to_string(percent) + "%)";
        if (progressShown_ && text == progressText_) return;
        std::fputs(("\r" + text).c_str(), stderr);
        std::fflush(stderr);
        progressText_ = text;
        progressShown_ = true;
    }

    void ClearProgress() {
        if (!progressShown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressShown_ = false;
    }

    int Fail(const std::string& message) {
        ClearProgress();
        std::cout << std::flush;
        std::cerr << Prefix() << zivore::ErrorBoxText(message) << '\n' << std::flush;
        return kFailed;
    }

    const Scaling& scaling_;
    zivore::ConversionState state_;
    bool namePrefix_;
    bool stdoutIsTerminal_;
    bool stderrIsTerminal_;
    bool progressShown_ = false;
    std::string progressText_;
    bool reported_ = false;
    const std::string* source_ = nullptr;
};

zivore::LocaleSettings ReadLocale() {
    return zivore::LocaleSettings{zivore::ReadDecimalMark(), zivore::ReadMonthNames()};
}

// Every x, y and z of the destinations becomes 0 under a zero factor; the
// runs do it, but say so first. A scale text with no factor at all is the
// runs' error to report.
void WarnOfZeroFactor(const Scaling& scaling, char decimalMark) {
    try {
        const zivore::Real6 factor =
            zivore::ChosenFactor(scaling.scaleText, !scaling.reduce, scaling.reduce, decimalMark, zivore::Real6{});
        if (factor == zivore::Real6{}) {
            std::cerr << "zivore-cli: warning: the scale factor is 0, so every x, y and z becomes 0\n" << std::flush;
        }
    } catch (...) {
        // Reported by every run.
    }
}

int Usage(const std::string& message) {
    std::cerr << "zivore-cli: " << message << "\n\n" << UsageText();
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    cli::PrepareConsole(argc, argv);

    std::optional<Options> options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        return Usage(e.message);
    }
    if (!options) return kCompleted;

    zivore::LocaleSettings locale = ReadLocale();
    Scaling scaling;
    try {
        scaling = ChooseScaling(*options, locale.decimalMark);
    } catch (const UsageError& e) {
        return Usage(e.message);
    }

    if (options->outputDir) {
        const std::vector<std::string> clashes = DestinationClashes(*options->outputDir, options->operands);
        if (!clashes.empty()) {
            for (const std::string& clash : clashes) std::cerr << "zivore-cli: " << clash << '\n';
            std::cerr << "zivore-cli: nothing was converted\n";
            return kUsage;
        }
    }
    if (!options->info) WarnOfZeroFactor(scaling, locale.decimalMark);

    // The report of --info names its source, and so do its notices and errors.
    const bool several = options->info || (options->outputDir && options->operands.size() > 1);
    int status = kCompleted;
    {
        // The records of a failed run stay open until the next run binds them
        // again or the converter goes; a destination written beside its place
        // is then removed, one written in place keeps what it holds.
        Converter converter(scaling, options->threads, std::move(locale), several);
        if (options->info) {
            for (const std::string& source : options->operands) {
                const int result = converter.Describe(source);
                if (result > status) status = result;
            }
        } else if (options->outputDir) {
            for (const std::string& source : options->operands) {
                const int result = converter.Convert(source, JoinPath(*options->outputDir, BaseName(source)));
                if (result > status) status = result;
            }
        } else {
            status = converter.Convert(options->operands[0], options->operands[1]);
        }
    }
    return status;
}
