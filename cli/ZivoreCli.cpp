// zivore-cli: the window's Convert for scripts and batch work.
//
//   zivore-cli [--enlarge | --reduce] [--scale VALUE] SOURCE DESTINATION
//   zivore-cli [--enlarge | --reduce] [--scale VALUE] --output-dir DIR SOURCE...
//
// Notices go to standard output, errors to standard error as the error box
// shows them. Exit status: 0 every conversion completed, 1 a run stopped at a
// notice, 2 a run ended with an error, 64 bad usage.

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConversionRun.h"
#include "Errors.h"
#include "PlatformConsole.h"
#include "PlatformLocale.h"

namespace {

constexpr int kCompleted = 0;
constexpr int kStoppedAtNotice = 1;
constexpr int kFailed = 2;
constexpr int kUsage = 64;

// Sources at least this large get a progress line on a terminal.
constexpr std::uint64_t kProgressThreshold = std::uint64_t{8} << 20;

constexpr const char* kUsageText =
    "Usage: zivore-cli [--enlarge | --reduce] [--scale VALUE] SOURCE DESTINATION\n"
    "       zivore-cli [--enlarge | --reduce] [--scale VALUE] --output-dir DIR SOURCE...\n"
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
    "  -o, --output-dir DIR  convert every SOURCE to DIR/its file name\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status: 0 every conversion completed, 1 a conversion stopped at a\n"
    "notice (missing source, source not .obj), 2 a conversion ended with an\n"
    "error, 64 bad usage.\n";

struct Options {
    bool enlarge = true;
    bool reduce = false;
    std::string scale = "100";
    std::optional<std::string> outputDir;
    std::vector<std::string> operands;
};

struct UsageError {
    std::string message;
};

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    bool modeGiven = false;
    bool optionsEnded = false;
    auto setMode = [&](bool reduce) {
        if (modeGiven && options.reduce != reduce) throw UsageError{"--enlarge and --reduce exclude each other"};
        modeGiven = true;
        options.reduce = reduce;
        options.enlarge = !reduce;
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
            std::cout << kUsageText;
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
        } else if (name == "-o" || name == "--output-dir") {
            options.outputDir = value();
        } else {
            throw UsageError{"unknown option " + std::string(arg)};
        }
    }
    if (options.outputDir) {
        if (options.operands.empty()) throw UsageError{"no SOURCE given"};
    } else if (options.operands.size() != 2) {
        throw UsageError{options.operands.size() < 2 ? "SOURCE and DESTINATION are needed"
                                                     : "too many operands (use --output-dir for several sources)"};
    }
    return options;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of(zivore::cli::kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

class Converter {
public:
    explicit Converter(const Options& options)
        : options_(options), state_(zivore::SystemFileSystem(), ReadLocale()),
          stdoutIsTerminal_(zivore::cli::IsTerminal(stdout)), stderrIsTerminal_(zivore::cli::IsTerminal(stderr)) {}

    int Convert(const std::string& source, const std::string& destination) {
        bool progressShown = false;
        zivore::RunCallbacks callbacks;
        callbacks.setDestinationName = [&](const std::string& name) {
            std::cout << "Destination renamed to " << name << '\n' << std::flush;
        };
        callbacks.showNotice = [&](const std::string& text) {
            ClearProgress(progressShown);
            std::cout << text << '\n' << std::flush;
        };
        callbacks.beep = [&] {
            if (stdoutIsTerminal_) zivore::SystemBeep();
        };
        if (stderrIsTerminal_ && FileSize(source) >= kProgressThreshold) {
            callbacks.progress = [&, source](std::uint64_t bytes, std::uint64_t /*total*/) {
                std::fprintf(stderr, "\r%s: %llu MiB read", source.c_str(),
                             static_cast<unsigned long long>(bytes >> 20));
                std::fflush(stderr);
                progressShown = true;
            };
        }

        zivore::RunInputs inputs{source, destination, options_.scale, options_.enlarge, options_.reduce};
        try {
            const zivore::RunOutcome outcome = zivore::RunConversion(state_, inputs, callbacks);
            return outcome == zivore::RunOutcome::Completed ? kCompleted : kStoppedAtNotice;
        } catch (...) {
            return Fail(progressShown, zivore::ErrorMessageOf(std::current_exception()));
        }
    }

private:
    static zivore::LocaleSettings ReadLocale() {
        return zivore::LocaleSettings{zivore::ReadDecimalMark(), zivore::ReadMonthNames()};
    }

    static std::uint64_t FileSize(const std::string& name) {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        if (file == nullptr) return 0;
        std::uint64_t size = 0;
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long end = std::ftell(file);
            if (end > 0) size = static_cast<std::uint64_t>(end);
        }
        std::fclose(file);
        return size;
    }

    void ClearProgress(bool& shown) const {
        if (!shown) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown = false;
    }

    int Fail(bool& progressShown, const std::string& message) {
        ClearProgress(progressShown);
        std::cout << std::flush;
        std::cerr << zivore::ErrorBoxText(message) << '\n' << std::flush;
        return kFailed;
    }

    const Options& options_;
    zivore::ConversionState state_;
    bool stdoutIsTerminal_;
    bool stderrIsTerminal_;
};

}  // namespace

int main(int argc, char** argv) {
    zivore::cli::PrepareConsole(argc, argv);
    std::optional<Options> options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "zivore-cli: " << e.message << "\n\n" << kUsageText;
        return kUsage;
    }
    if (!options) return kCompleted;

    int status = kCompleted;
    {
        // The records of a failed run stay open until the next run binds them
        // again; the converter closes them when it goes, writing out what they hold.
        Converter converter(*options);
        if (options->outputDir) {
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
