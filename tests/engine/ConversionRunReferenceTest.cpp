// RunConversion against the plain one-character-at-a-time run of
// tests/reference/ReferenceRun.h. The engine's run takes most bytes in
// blocks straight from the records' buffers; the generated sources here put
// every kind of byte those block paths treat specially (number characters,
// blanks and tabs, LF, CR LF and CR, Ctrl-Z, invalid and overflowing
// numbers, the end of the source) at every offset around the 128-byte
// buffer edges of the records, and around the 1 MiB and 2 MiB marks of
// sources of a few MiB.
//
// Both runs must end alike (completed, or the same error kind and message),
// tell the same notices, destination names and progress, and leave the same
// destination bytes. Every source runs under every configuration of
// kConfigs, on the in-memory file layer and on real files in a temporary
// folder.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ConversionRun.h"
#include "Errors.h"
#include "FakeFileSystem.h"
#include "FileTestSupport.h"
#include "ReferenceRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::int32_t kColumnLimit = 200;

// ---------------------------------------------------------------------------
// The configurations of the engine's run. Each prepares the state of both
// runs, the engine's and the plain one, before they start (the plain run
// uses only the parts of the state it knows); every source runs under each.

struct RunConfig {
    const char* name;
    void (*prepare)(ConversionState& state);
};

const RunConfig kConfigs[] = {
    {"Default", [](ConversionState&) {}},
    // The block paths stop short of the column limit; the longest lines of
    // the record-edge sources reach it.
    {"ColumnLimit", [](ConversionState& state) { state.columnLimit = kColumnLimit; }},
};

// ---------------------------------------------------------------------------
// The sources.

struct Source {
    std::string label;  // names the source in a failure
    std::string text;
    // The header's month name: its length moves the destination's buffer
    // edges against the source's.
    std::string monthName = "March";
    bool progress = false;               // the runs get a progress callback
    bool destinationWithoutObj = false;  // the destination is named without ".obj"
    // How the plain run ends under the Default configuration: completed
    // (nullptr), or with an error whose description holds this text. It shows
    // that the source holds what it was made for.
    const char* ending = nullptr;
};

// Lines that move what follows them by `length` bytes; none is longer than
// 100 bytes.
std::string Pad(std::size_t length) {
    std::string text;
    while (length > 100) {
        text += "#" + std::string(98, '-') + "\n";
        length -= 100;
    }
    if (length == 1) text += "\n";
    if (length >= 2) text += "#" + std::string(length - 2, '-') + "\n";
    return text;
}

// The header's month name for the k-th source: the usual one or a made-up
// one of 0 to 127 letters.
std::string MonthName(std::size_t k) { return k % 2 == 0 ? "March" : std::string((k * 37 + 11) % 128, 'm'); }

// Lines of every kind the run tells apart, with every line end, 1.6 KiB. The
// last three reach the column limit of the ColumnLimit configuration: the
// first two have one column less, the last fails in its third number.
std::string Body() {
    std::string text =
        "v 1 2 3\n"
        "v -1.25 .5 5.\r\n"
        "v 1.5e+2 -0.000123 12345.678901234\r"
        "vn 0 1 0\n"
        "vt 0.5 0.5\r\n"
        "f 1/1/1 2/2/2 3/3/3\n"
        "v 1 2 3 0.8 0.1 0.1\n"
        "v 1 2 3 # red vertex\r\n"
        "# v 1 2 3 within a comment\n"
        " v 1 2 3\n"
        "V 1 2 3\r"
        "v\t1 2 3\n"
        "vv 1 2 3\n"
        "v  1\t2   3 \n"
        "v 1.5E+2 E5 1e\n"
        "v 12345678901234567890 1e36 -1e-37\r\n"
        "v 3.14159265358979 -2.71828182845905 1.41421356237310\n"
        "v 1,5 1/2 3\n"
        "v +1 1.0 -0\r\n"
        "v 1e3 . 1e\n"
        "v 0.1 0.2 0.3\r"
        "\n"
        "\r\n"
        "v 123456.789e-3 -98765.4321E+2 5\n"
        "v 1 2\n"
        "v \n"
        "v\n"
        "v 7 8 9\r\r\n"
        "v 1 2 3 4e999 red\n"
        "v -0.000000000000000000000000000000000000001 1e-39 -3e-39\n"
        "v 98765432109876543210987654321 0.999999999999999999 -9.9999999999999999\r\n"
        "v 1.7e36 -1.7e36 2.9387358770557e-39\n";
    // Bytes 0, 1, 127 and 255 pass through, in a line and in a vertex line.
    text += std::string("\x01\xff", 2) + '\0' + " \x7f\n";
    text += std::string("v 1 \xff", 5) + '\0' + " 2\n";
    // A number longer than a buffer: 1.5, written with 152 decimals.
    text += "v 0." + std::string(150, '0') + "15e151 -1 2\r\n";
    text += "v 4 5 6\n";
    text += "#" + std::string(kColumnLimit - 2, '.') + "\n";
    text += "v 1 2 3 " + std::string(kColumnLimit - 9, '7') + "\r\n";
    text += "v 1 2 0." + std::string(kColumnLimit, '0') + "5\n";
    return text;
}

// The record-edge sources without an ending: the body after a pad of every
// length from 0 to 129, each under two month names.
std::vector<Source> BodySources() {
    const std::string body = Body();
    std::vector<Source> sources;
    for (std::size_t k = 0; k < 130; ++k) {
        for (const std::string& month : {std::string("March"), MonthName(2 * k + 1)}) {
            Source source;
            source.label = "body after a pad of " + std::to_string(k) + ", month name of " +
                           std::to_string(month.size());
            source.text = Pad(k) + body;
            source.monthName = month;
            source.progress = k % 2 == 0;
            source.destinationWithoutObj = k % 3 == 0;
            sources.push_back(std::move(source));
        }
    }
    return sources;
}

// The ways a source can end: in an error, at a Ctrl-Z, or at its last byte.
struct Ending {
    const char* name;
    std::string_view text;
    const char* ending;  // as Source::ending
};

const Ending kEndings[] = {
    {"invalid first number", "v 1.2.3 2 3\n", "EConvertError: '1.2.3' is not a valid floating point value"},
    {"invalid third number", "v 1 2 1.2.3\r\n", "EConvertError: '1.2.3' is not"},
    {"lone e", "v 1 e 3\n", "EConvertError: 'e' is not"},
    {"word", "v 1 2 red\n", "EConvertError: 'e' is not"},
    {"minus inside", "v 1-2 3 4\r", "EConvertError: '1-2' is not"},
    {"lone sign at the end", "v 2 -", "EConvertError: '-' is not"},
    {"invalid at the end", "v 1 2 1.2.3", "EConvertError: '1.2.3' is not"},
    {"beyond the extended range", "v 1 2 3e4933\n", "EConvertError: '3e4933' is not"},
    {"beyond the six-byte range", "v 1 2 1e39\n", "EOverflow"},
    {"product overflows", "v 1e37 1 2\r\n", "EOverflow"},
    {"long overflowing number", "v 1 123456789012345678901234567890123456789012345678901234567890 3\n", "EOverflow"},
    {"Ctrl-Z after a number", "v 1 2\x1a" "3 4\n", nullptr},
    {"Ctrl-Z in a number", "v 1 2.5\x1a" "1.2.3\n", nullptr},
    {"Ctrl-Z after v", "v\x1a 1 2\n", nullptr},
    {"Ctrl-Z after v and blank", "v \x1a" "1 2 3\n", nullptr},
    {"Ctrl-Z at a line start", "\x1av 1 2 3\n", nullptr},
    {"Ctrl-Z in another line", "f 1 2\x1a" "3\n", nullptr},
    {"Ctrl-Z between CR and LF", "v 1 2 3\r\x1a\n", nullptr},
    {"end after the numbers", "v 1 2 3", nullptr},
    {"end in a number", "v 1 2 3.25", nullptr},
    {"end in an exponent", "v 1 2 1.5e", nullptr},
    {"end after v", "v", nullptr},
    {"end after v and blank", "v ", nullptr},
    {"end after CR", "v 1 2 3\r", nullptr},
    {"end in another line", "f 1 2 3", nullptr},
};

// The record-edge sources with an ending: each ending after a pad of every
// length from 0 to 129, and from 250 to 265 (in the third buffer).
std::vector<Source> EndingSources() {
    std::vector<Source> sources;
    for (const Ending& ending : kEndings) {
        for (std::size_t k = 0; k < 266; k = k == 129 ? 250 : k + 1) {
            Source source;
            source.label = std::string(ending.name) + " after a pad of " + std::to_string(k);
            source.text = Pad(k) + std::string(ending.text);
            source.monthName = MonthName(k);
            source.progress = k % 2 == 1;
            source.destinationWithoutObj = k % 3 == 1;
            source.ending = ending.ending;
            sources.push_back(std::move(source));
        }
    }
    return sources;
}

// A small fixed generator of model lines (a 64-bit linear congruential one).
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state_ >> 33) % n;
    }

private:
    std::uint64_t state_;
};

// A number as exporters write them: a sign now and then, up to three
// integer digits, up to six decimals.
std::string ModelNumber(Lcg& rng) {
    std::string text = rng.Below(3) == 0 ? "-" : "";
    text += std::to_string(rng.Below(1000));
    if (rng.Below(4) != 0) {
        text += '.';
        for (std::uint32_t i = 0, n = 1 + rng.Below(6); i < n; ++i) text += static_cast<char>('0' + rng.Below(10));
    }
    return text;
}

// One line of a model, at most 40 bytes: mostly faces and vertex lines.
std::string ModelLine(Lcg& rng) {
    const char* const end = rng.Below(4) == 0 ? "\r\n" : "\n";
    switch (rng.Below(8)) {
    case 0:
        return "vn " + ModelNumber(rng) + " " + ModelNumber(rng) + " 1" + end;
    case 1:
        return "vt 0." + std::to_string(rng.Below(1000)) + " 0.5" + end;
    case 2:
    case 3:
    case 4:
    case 5:
        return "f " + std::to_string(rng.Below(99999)) + " " + std::to_string(rng.Below(99999)) + " " +
               std::to_string(rng.Below(99999)) + end;
    default:
        return "v " + ModelNumber(rng) + " " + ModelNumber(rng) + " " + ModelNumber(rng) + end;
    }
}

// Model lines until the text is exactly `size` bytes long.
void FillTo(std::string& text, std::size_t size, Lcg& rng) {
    while (text.size() + 40 + 2 < size) text += ModelLine(rng);
    text += Pad(size - text.size());
}

// A window of bytes placed in a large source so that a mark falls `into`
// bytes into it.
struct Placement {
    std::size_t mark;
    std::size_t into;
    std::string_view window;
};

// Model lines with the windows placed, then `end`, `size` bytes in all.
std::string LargeText(std::initializer_list<Placement> placements, std::size_t size, std::string_view end) {
    Lcg rng(size);
    std::string text;
    text.reserve(size);
    for (const Placement& placement : placements) {
        FillTo(text, placement.mark - placement.into, rng);
        text += placement.window;
    }
    FillTo(text, size - end.size(), rng);
    text += end;
    return text;
}

// Sources of a little over 2 MiB with the 1 MiB and 2 MiB marks inside
// every kind of byte of a short window, and inside the endings.
std::vector<Source> LargeSources() {
    constexpr std::string_view kWindow = "v -1.25e+2 3.5 7\r\nv 12345.678 .5 9\rv\t1\n";
    constexpr std::size_t kSize = 2 * kMiB + 4096;
    std::vector<Source> sources;
    auto add = [&](std::string label, std::string text, const char* ending) {
        Source source;
        source.label = std::move(label);
        source.text = std::move(text);
        source.monthName = MonthName(sources.size());
        source.progress = sources.size() % 4 != 3;
        source.destinationWithoutObj = sources.size() % 3 == 0;
        source.ending = ending;
        sources.push_back(std::move(source));
    };
    // The marks fall before each of the window's first 20 bytes.
    for (std::size_t into = 0; into < 10; ++into) {
        add("window " + std::to_string(into) + " and " + std::to_string(into + 10) + " bytes in",
            LargeText({{kMiB, into, kWindow}, {2 * kMiB, into + 10, kWindow}}, kSize, "v 1 2 3\n"), nullptr);
    }
    add("invalid number across 1 MiB", LargeText({{kMiB, 3, "v 1.2.3 4 5\n"}}, kSize, ""),
        "EConvertError: '1.2.3'");
    add("overflow across 2 MiB", LargeText({{kMiB, 7, kWindow}, {2 * kMiB, 6, "v 1 1e39 2\n"}}, kSize, ""),
        "EOverflow");
    add("Ctrl-Z at 1 MiB", LargeText({{kMiB, 0, "\x1av 1 2 3\n"}}, kSize, ""), nullptr);
    add("Ctrl-Z in a number before 2 MiB", LargeText({{kMiB, 12, kWindow}, {2 * kMiB, 6, "v 1 2\x1a" "5\n"}}, kSize, ""),
        nullptr);
    add("end at 2 MiB in a number", LargeText({{kMiB, 17, kWindow}}, 2 * kMiB, "v 1 2 3.14159"), nullptr);
    add("end one byte after 2 MiB, after v", LargeText({{kMiB, 5, kWindow}}, 2 * kMiB + 1, "\nv"), nullptr);
    return sources;
}

// ---------------------------------------------------------------------------
// Running and comparing.

// What a run shows, as far as the engine's run and the plain one must agree.
struct Outcome {
    std::string error;  // empty when the run completed, else the error's kind and message
    std::vector<std::string> notices;
    std::vector<std::string> names;  // the destination names set
    std::vector<std::uint64_t> progress;
    // What the destination holds once the run's records are released: the
    // whole file after a completed run, the bytes put before the error after
    // a failed one.
    std::string destination;
};

std::string Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EInOutError& e) {
        return "EInOutError " + std::to_string(e.Code()) + ": " + e.Message();
    } catch (const EConvertError& e) {
        return "EConvertError: " + e.Message();
    } catch (const EOverflow& e) {
        return "EOverflow: " + e.Message();
    } catch (const EIntOverflow& e) {
        return "EIntOverflow: " + e.Message();
    } catch (const Exception& e) {
        return "Exception: " + e.Message();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
}

using RunFunction = void (*)(ConversionState&, const RunInputs&, const RunCallbacks&);

// One run from `sourceName` to `destinationName` on `files`; `read` gives
// the bytes of a destination once the run's records are released.
template <class ReadFile>
Outcome RunOnce(RunFunction run,
                FileSystem& files,
                const RunConfig& config,
                const Source& source,
                const std::string& sourceName,
                const std::string& destinationName,
                ReadFile&& read) {
    Outcome outcome;
    {
        ConversionState state(files);
        state.today = [] { return CivilDate{2001, 3, 5}; };
        state.locale.monthNames[2] = source.monthName;
        config.prepare(state);
        RunCallbacks callbacks;
        callbacks.showNotice = [&](const std::string& text) { outcome.notices.push_back(text); };
        callbacks.setDestinationName = [&](const std::string& name) { outcome.names.push_back(name); };
        if (source.progress) callbacks.progress = [&](std::uint64_t bytes) { outcome.progress.push_back(bytes); };
        const std::string given = source.destinationWithoutObj ? destinationName.substr(0, destinationName.size() - 4)
                                                               : destinationName;
        try {
            run(state, RunInputs{sourceName, given, "100", true, false}, callbacks);
        } catch (...) {
            outcome.error = Describe(std::current_exception());
        }
    }  // A failed run's records are closed here, its waiting bytes written out.
    outcome.destination = read(destinationName);
    return outcome;
}

// Where two byte strings part, with the bytes of each from a little before.
std::string Difference(const std::string& a, const std::string& b) {
    const auto parted = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const std::size_t at = static_cast<std::size_t>(parted.first - a.begin());
    const std::size_t from = at < 16 ? 0 : at - 16;
    auto excerpt = [&](const std::string& s) {
        std::string text;
        for (std::size_t i = from; i < s.size() && i < from + 48; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 32 && c < 127 && c != '\\') {
                text += static_cast<char>(c);
            } else {
                static constexpr char kHex[] = "0123456789abcdef";
                text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
            }
        }
        return text;
    };
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at) + "; from byte " + std::to_string(from) + ":\n  engine: " + excerpt(a) +
           "\n  plain:  " + excerpt(b);
}

// The comparison of the two runs; true when they agree.
bool ExpectSameOutcome(const Outcome& engine, const Outcome& plain, const std::string& label) {
    const testing::AssertionResult agreed = [&]() -> testing::AssertionResult {
        if (engine.error != plain.error) {
            return testing::AssertionFailure() << "error '" << engine.error << "', the plain run's '" << plain.error
                                               << "'";
        }
        if (engine.notices != plain.notices) return testing::AssertionFailure() << "the notices differ";
        if (engine.names != plain.names) return testing::AssertionFailure() << "the destination names set differ";
        if (engine.progress != plain.progress) return testing::AssertionFailure() << "the progress reports differ";
        if (engine.destination != plain.destination) {
            return testing::AssertionFailure() << "the destinations differ: "
                                               << Difference(engine.destination, plain.destination);
        }
        return testing::AssertionSuccess();
    }();
    EXPECT_TRUE(agreed) << label;
    return agreed;
}

// The file layers both runs of a source use.
enum class Layer { Memory, Files };

class RunAgainstPlainRun : public testing::TestWithParam<std::tuple<RunConfig, Layer>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) == Layer::Files) {
            std::string pattern = (fs::temp_directory_path() / "zivore-reference-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            dir_ = pattern;
        }
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs every source through both runs and compares them; after ten
    // sources that differ it stops.
    void CompareAll(const std::vector<Source>& sources) {
        int differing = 0;
        for (const Source& source : sources) {
            const auto [engine, plain] = RunBoth(source);
            if (std::get<0>(GetParam()).prepare == kConfigs[0].prepare) {
                const bool endedAsMade = source.ending == nullptr ? plain.error.empty()
                                                                  : plain.error.find(source.ending) != std::string::npos;
                EXPECT_TRUE(endedAsMade) << source.label << ": the plain run ended in '" << plain.error << "'";
            }
            if (!ExpectSameOutcome(engine, plain, source.label) && ++differing == 10) {
                ADD_FAILURE() << "stopped after ten sources that differ";
                return;
            }
        }
    }

private:
    std::tuple<Outcome, Outcome> RunBoth(const Source& source) {
        const RunConfig& config = std::get<0>(GetParam());
        if (std::get<1>(GetParam()) == Layer::Memory) {
            auto inMemory = [&](RunFunction run) {
                FakeFileSystem files;
                files.AddFile("in.obj", source.text);
                return RunOnce(run, files, config, source, "in.obj", "out.obj",
                               [&](const std::string& name) { return files.Content(name); });
            };
            return {inMemory(RunConversion), inMemory(reference::RunConversion)};
        }
        const std::string sourcePath = (dir_ / "in.obj").string();
        const std::string destinationPath = (dir_ / "out.obj").string();
        WriteFile(sourcePath, source.text);
        auto onDisk = [&](RunFunction run) {
            fs::remove(destinationPath);
            return RunOnce(run, SystemFileSystem(), config, source, sourcePath, destinationPath,
                           [](const std::string& name) { return ReadFile(name); });
        };
        return {onDisk(RunConversion), onDisk(reference::RunConversion)};
    }

    fs::path dir_;
};

TEST_P(RunAgainstPlainRun, BodyAtEveryOffsetOfTheRecords) { CompareAll(BodySources()); }

TEST_P(RunAgainstPlainRun, EndingsAtEveryOffsetOfTheRecords) { CompareAll(EndingSources()); }

TEST_P(RunAgainstPlainRun, AroundTheMarksOfOneAndTwoMiB) { CompareAll(LargeSources()); }

INSTANTIATE_TEST_SUITE_P(Configs,
                         RunAgainstPlainRun,
                         testing::Combine(testing::ValuesIn(kConfigs), testing::Values(Layer::Memory, Layer::Files)),
                         [](const testing::TestParamInfo<std::tuple<RunConfig, Layer>>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Layer::Memory ? "InMemory" : "OnDisk");
                         });

}  // namespace
}  // namespace zivore
