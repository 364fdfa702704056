// RunConversion against the plain one-character-at-a-time run of
// tests/reference/ReferenceRun.h. The engine's run takes most bytes in
// blocks straight from the records' buffers, and cuts a regular-file source
// into chunks that it converts in memory, a large one on worker threads; the
// generated sources here
// put every kind of byte those paths treat specially (number characters,
// blanks and tabs, LF, CR LF and CR, Ctrl-Z, invalid and overflowing
// numbers, lines longer than a chunk, the end of the source) at every offset
// around the 128-byte buffer edges of the records, around the chunk edges,
// and around the 1 MiB and 2 MiB marks (the blocks of the system's file
// layer) of sources of a few MiB.
//
// Both runs must end alike (the same outcome, or the same error kind and
// message), tell the same notices and destination names, report the same
// progress (the chunked run reports once per chunk instead), and leave the
// same destination bytes; on the in-memory file layer they also make the
// same system reads and writes.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "FileTestSupport.h"
#include "ReferenceRun.h"
#include "run/ConversionRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::int32_t kColumns = 200;

// ---------------------------------------------------------------------------
// The configurations of the engine's run. Each prepares the state of both
// runs, the engine's and the plain one, before they start (the plain run
// uses only the parts of the state it knows); every source runs under each.

// The chunks of the chunked configurations: larger than every line of the
// record-edge sources, and a divisor of 1 MiB, so that chunk edges fall on
// the 1 MiB marks too.
constexpr std::size_t kChunk = 1024;

struct RunConfig {
    const char* name;
    void (*prepare)(ConversionState& state);
    bool chunked = false;        // the engine converts regular-file sources in chunks
    std::size_t chunk = kChunk;  // of this size
};

void Chunked(ConversionState& state) {
    state.threads = 3;
    state.chunkedFrom = 1;
    state.workersFrom = 1;
    state.chunkSize = kChunk;
}

// Streamed through the records, as a pipe or a device is. The block paths
// stop short of the column limit; the longest lines of the record-edge
// sources reach it.
const RunConfig kStream{"Stream", [](ConversionState& state) {
                            state.threads = 1;
                            state.chunkedFrom = std::numeric_limits<std::uint64_t>::max();
                        }};
const RunConfig kColumnLimit{"ColumnLimit", [](ConversionState& state) {
                                 kStream.prepare(state);
                                 state.columnLimit = kColumns;
                             }};
// What a run does unless told otherwise: a regular-file source of a few MiB
// in chunks of 256 KiB on the calling thread.
const RunConfig kDefault{"Default", [](ConversionState& /*state*/) {}, true, std::size_t{256} << 10};
const RunConfig kChunked{"Chunked", Chunked, true};
const RunConfig kChunkedOneThread{"ChunkedOneThread",
                                  [](ConversionState& state) {
                                      Chunked(state);
                                      state.threads = 1;
                                  },
                                  true};
const RunConfig kChunkedColumnLimit{"ChunkedColumnLimit",
                                    [](ConversionState& state) {
                                        Chunked(state);
                                        state.columnLimit = kColumns;
                                    },
                                    true};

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
    // How the plain run ends under the Stream configuration: completed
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

// Short lines of every kind the run tells apart, with every line end, 0.9 KiB.
std::string ShortLines() {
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
    return text;
}

// The short lines, then lines longer than a buffer, 1.6 KiB. The last three
// reach the column limit of the ColumnLimit configuration: the first two
// have one column less, the last fails in its third number.
std::string Body() {
    std::string text = ShortLines();
    // A number longer than a buffer: 1.5, written with 152 decimals.
    text += "v 0." + std::string(150, '0') + "15e151 -1 2\r\n";
    text += "v 4 5 6\n";
    text += "#" + std::string(kColumns - 2, '.') + "\n";
    text += "v 1 2 3 " + std::string(kColumns - 9, '7') + "\r\n";
    text += "v 1 2 0." + std::string(kColumns, '0') + "5\n";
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
            source.label =
                "body after a pad of " + std::to_string(k) + ", month name of " + std::to_string(month.size());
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
    {"Ctrl-Z after a number",
     "v 1 2\x1a"
     "3 4\n",
     nullptr},
    {"Ctrl-Z in a number",
     "v 1 2.5\x1a"
     "1.2.3\n",
     nullptr},
    {"Ctrl-Z after v", "v\x1a 1 2\n", nullptr},
    {"Ctrl-Z after v and blank",
     "v \x1a"
     "1 2 3\n",
     nullptr},
    {"Ctrl-Z at a line start", "\x1av 1 2 3\n", nullptr},
    {"Ctrl-Z in another line",
     "f 1 2\x1a"
     "3\n",
     nullptr},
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

// The chunked run reads the source in reads of a chunk each and cuts every
// chunk after its last line end, so the reads end at the multiples of
// kChunk. These sources put the lines there.
std::vector<Source> ChunkEdgeSources() {
    std::vector<Source> sources;
    auto add = [&](std::string label, std::string text, const char* ending) {
        Source source;
        source.label = std::move(label);
        source.text = std::move(text);
        source.monthName = MonthName(sources.size());
        source.progress = sources.size() % 3 != 2;
        source.destinationWithoutObj = sources.size() % 4 == 0;
        source.ending = ending;
        sources.push_back(std::move(source));
    };
    // The short lines in pieces of kChunk + 1 bytes: the end of the k-th
    // read falls k bytes before the end of the k-th piece, so that one
    // source puts a chunk edge at every offset of the short lines.
    const std::string lines = ShortLines();
    std::string sweep;
    for (std::size_t k = 1; k <= lines.size() + 2; ++k) sweep += Pad(kChunk + 1 - lines.size()) + lines;
    add("short lines with a chunk edge at each of their offsets", sweep, nullptr);
    const std::string body = Body();
    // Lines longer than a chunk, starting on and around chunk edges: the
    // writer converts them across the chunks, the workers the lines after.
    const std::string longComment = "#" + std::string(2 * kChunk + 5, '-') + "\r\n";
    const std::string longNumber = "v 0." + std::string(kChunk, '0') + "25e" + std::to_string(kChunk) + " 1 2\n";
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk - 7}) {
        const std::string where = " at " + std::to_string(at);
        add("long comment" + where, Pad(at) + longComment + lines, nullptr);
        add("long number" + where, Pad(at) + longNumber + lines + "v 1 2 3", nullptr);
        add("long comment, then an invalid number" + where, Pad(at) + longComment + lines + "v 1 1.2.3 2\n",
            "EConvertError: '1.2.3' is not");
        add("long comment, then a Ctrl-Z" + where,
            Pad(at) + longComment +
                "v 1 2\x1a"
                "3\n" +
                body,
            nullptr);
    }
    // A CR at a chunk's end and its LF at the next one's start.
    add("CR LF across a chunk edge", Pad(kChunk - 8) + "v 1 2 3\r\nv 4 5 6\r\n" + body, nullptr);
    return sources;
}

// Every ending with a chunk edge before each of its bytes and after the last.
std::vector<Source> ChunkEdgeEndingSources() {
    std::vector<Source> sources;
    for (const Ending& ending : kEndings) {
        for (std::size_t into = 0; into <= ending.text.size(); ++into) {
            Source source;
            source.label = std::string(ending.name) + ", " + std::to_string(into) + " bytes of it before a chunk edge";
            source.text = Pad(kChunk - into) + std::string(ending.text);
            source.monthName = MonthName(into);
            source.progress = into % 2 == 0;
            source.destinationWithoutObj = into % 3 == 0;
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

// One line of a model, at most 40 bytes: mostly faces.
std::string ModelLine(Lcg& rng) {
    const char* const end = rng.Below(4) == 0 ? "\r\n" : "\n";
    switch (rng.Below(8)) {
    case 0:
        return "vn " + ModelNumber(rng) + " " + ModelNumber(rng) + " 1" + end;
    case 1:
        return "vt 0." + std::to_string(rng.Below(1000)) + " 0.5" + end;
    case 2:
        return "v " + ModelNumber(rng) + " " + ModelNumber(rng) + " " + ModelNumber(rng) + end;
    default:
        return "f " + std::to_string(rng.Below(99999)) + " " + std::to_string(rng.Below(99999)) + " " +
               std::to_string(rng.Below(99999)) + end;
    }
}

// 2 MiB of model lines, made once.
const std::string& ModelText() {
    static const std::string text = [] {
        Lcg rng(2024);
        std::string lines;
        while (lines.size() < 2 * kMiB) lines += ModelLine(rng);
        return lines;
    }();
    return text;
}

// Model lines until the text is exactly `size` bytes long.
void FillTo(std::string& text, std::size_t size) {
    const std::string& model = ModelText();
    // The model lines from a place that changes with the size, up to the
    // last line end that leaves room for a pad.
    const std::size_t from = model.find('\n', size % 4096) + 1;
    const std::size_t need = size - text.size();
    if (need > 42) {
        const std::size_t end = model.rfind('\n', from + need - 42) + 1;
        if (end > from) text.append(model, from, end - from);
    }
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
    std::string text;
    text.reserve(size);
    for (const Placement& placement : placements) {
        FillTo(text, placement.mark - placement.into);
        text += placement.window;
    }
    FillTo(text, size - end.size());
    text += end;
    return text;
}

// Sources of a little over 1 or 2 MiB with the 1 MiB and 2 MiB marks
// inside every kind of byte of a short window, and inside the endings.
std::vector<Source> LargeSources() {
    constexpr std::string_view kWindow = "v -1.25e+2 3.5 7\r\nv 12345.678 .5 9\rv\t1\n";
    constexpr std::size_t kSize = 2 * kMiB + 4096;
    constexpr std::size_t kOneMiBSize = kMiB + 4096;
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
    // The marks fall before a v, the blank after it, a sign, a digit, an
    // exponent letter, a blank between numbers, CR, LF, a CR alone and a tab.
    const std::pair<std::size_t, std::size_t> kInto[] = {{0, 17}, {1, 16}, {2, 34}, {3, 36}, {7, 10}};
    for (const auto& [first, second] : kInto) {
        add("window " + std::to_string(first) + " and " + std::to_string(second) + " bytes in",
            LargeText({{kMiB, first, kWindow}, {2 * kMiB, second, kWindow}}, kSize, "v 1 2 3\n"), nullptr);
    }
    add("invalid number across 1 MiB", LargeText({{kMiB, 3, "v 1.2.3 4 5\n"}}, kOneMiBSize, ""),
        "EConvertError: '1.2.3'");
    add("overflow across 1 MiB", LargeText({{kMiB, 6, "v 1 1e39 2\n"}}, kOneMiBSize, ""), "EOverflow");
    add("Ctrl-Z at 1 MiB", LargeText({{kMiB, 0, "\x1av 1 2 3\n"}}, kOneMiBSize, ""), nullptr);
    add("Ctrl-Z in a number before 1 MiB",
        LargeText({{kMiB, 6,
                    "v 1 2\x1a"
                    "5\n"}},
                  kOneMiBSize, ""),
        nullptr);
    add("end at 1 MiB in a number", LargeText({}, kMiB, "v 1 2 3.14159"), nullptr);
    add("end one byte after 1 MiB, after v", LargeText({}, kMiB + 1, "\nv"), nullptr);
    return sources;
}

// ---------------------------------------------------------------------------
// Running and comparing.

// What a run shows, as far as the engine's run and the plain one must agree.
struct Outcome {
    std::string ended;  // the outcome, or the error's kind and message
    std::vector<std::string> notices;
    std::vector<std::string> names;  // the destination names set
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    // What the destination holds once the run's records are released: the
    // whole file after a completed run, the bytes put before the error after
    // a failed one (nothing when the failed destination was discarded).
    std::string destination;
    // The system reads and writes, on the in-memory layer.
    std::vector<std::size_t> reads;
    std::vector<std::size_t> writes;
    std::size_t largestRead = 0;
};

std::string Describe(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return "completed";
    case RunOutcome::SourceMissing:
        return "source missing";
    case RunOutcome::NotObj:
        return "not .obj";
    }
    return "unknown outcome";
}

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

// The bytes of a file, or none when it is missing.
std::string ReadWhole(const std::string& name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

using RunFunction = RunOutcome (*)(ConversionState&, const RunInputs&, const RunCallbacks&);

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
        if (source.progress) {
            callbacks.progress = [&](std::uint64_t done, std::uint64_t total) {
                outcome.progress.emplace_back(done, total);
            };
        }
        const std::string given =
            source.destinationWithoutObj ? destinationName.substr(0, destinationName.size() - 4) : destinationName;
        try {
            outcome.ended = Describe(run(state, RunInputs{sourceName, given, "100", true, false}, callbacks));
        } catch (...) {
            outcome.ended = Describe(std::current_exception());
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

// The chunked run reports its progress once per chunk: the bytes of the
// chunks converted so far, rising, and the size of the source.
testing::AssertionResult ChunkedProgress(const Outcome& engine, std::uint64_t size) {
    std::uint64_t before = 0;
    for (const auto& [done, total] : engine.progress) {
        if (total != size || done <= before || done > size) {
            return testing::AssertionFailure() << "progress " << done << " of " << total << " after " << before
                                               << ", in a source of " << size << " bytes";
        }
        before = done;
    }
    return testing::AssertionSuccess();
}

// The comparison of the two runs; true when they agree.
bool ExpectSameOutcome(
    const Outcome& engine, const Outcome& plain, const RunConfig& config, const Source& source, bool onDisk) {
    const testing::AssertionResult agreed = [&]() -> testing::AssertionResult {
        if (engine.ended != plain.ended) {
            return testing::AssertionFailure()
                   << "ended in '" << engine.ended << "', the plain run in '" << plain.ended << "'";
        }
        if (engine.notices != plain.notices) return testing::AssertionFailure() << "the notices differ";
        if (engine.names != plain.names) return testing::AssertionFailure() << "the destination names set differ";
        if (config.chunked && onDisk) {
            if (engine.largestRead != config.chunk) {
                return testing::AssertionFailure()
                       << "the largest read was " << engine.largestRead << " bytes: the run was not chunked";
            }
            if (testing::AssertionResult progress = ChunkedProgress(engine, source.text.size()); !progress) {
                return progress;
            }
        } else if (engine.progress != plain.progress) {
            return testing::AssertionFailure() << "the progress reports differ";
        }
        if (engine.destination != plain.destination) {
            return testing::AssertionFailure()
                   << "the destinations differ: " << Difference(engine.destination, plain.destination);
        }
        if (engine.reads != plain.reads) return testing::AssertionFailure() << "the system reads differ";
        if (engine.writes != plain.writes) return testing::AssertionFailure() << "the system writes differ";
        return testing::AssertionSuccess();
    }();
    EXPECT_TRUE(agreed) << source.label;
    return agreed;
}

// The file layers both runs of a source use.
enum class Layer {
    Memory,  // FakeFileSystem
    Files,   // real files; a failed run's destination is discarded
    // Real files, the destination with a second name: it is written in
    // place and keeps what a failed run wrote.
    FilesInPlace,
};

struct Param {
    RunConfig config;
    Layer layer;
};

const char* LayerName(Layer layer) {
    switch (layer) {
    case Layer::Memory:
        return "InMemory";
    case Layer::Files:
        return "OnDisk";
    case Layer::FilesInPlace:
        return "OnDiskInPlace";
    }
    return "";
}

// Names the parameter in test names and failures.
void PrintTo(const Param& param, std::ostream* out) { *out << param.config.name << LayerName(param.layer); }

class RunAgainstPlainRun : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (GetParam().layer != Layer::Memory) {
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
            if (GetParam().config.prepare == kStream.prepare) {
                const bool endedAsMade = source.ending == nullptr
                                             ? plain.ended == "completed"
                                             : plain.ended.find(source.ending) != std::string::npos;
                EXPECT_TRUE(endedAsMade) << source.label << ": the plain run ended in '" << plain.ended << "'";
            }
            if (!ExpectSameOutcome(engine, plain, GetParam().config, source, GetParam().layer != Layer::Memory) &&
                ++differing == 10) {
                ADD_FAILURE() << "stopped after ten sources that differ";
                return;
            }
        }
    }

private:
    std::tuple<Outcome, Outcome> RunBoth(const Source& source) {
        const RunConfig& config = GetParam().config;
        if (GetParam().layer == Layer::Memory) {
            auto inMemory = [&](RunFunction run) {
                FakeFileSystem files;
                files.AddFile("in.obj", source.text);
                Outcome outcome = RunOnce(run, files, config, source, "in.obj", "out.obj",
                                          [&](const std::string& name) { return files.Content(name); });
                outcome.reads = files.Reads();
                outcome.writes = files.Writes();
                return outcome;
            };
            return {inMemory(RunConversion), inMemory(reference::RunConversion)};
        }
        const fs::path sourcePath = dir_ / "in.obj";
        const fs::path destinationPath = dir_ / "out.obj";
        WriteFile(sourcePath, source.text);
        auto onDisk = [&](RunFunction run) {
            fs::remove(destinationPath);
            fs::remove(dir_ / "out-link.obj");
            if (GetParam().layer == Layer::FilesInPlace) {
                WriteFile(destinationPath, "old");
                fs::create_hard_link(destinationPath, dir_ / "out-link.obj");
            }
            ObservedFiles files;
            Outcome outcome = RunOnce(run, files, config, source, sourcePath.string(), destinationPath.string(),
                                      [](const std::string& name) { return ReadWhole(name); });
            outcome.largestRead = files.largestRead.load();
            return outcome;
        };
        return {onDisk(RunConversion), onDisk(reference::RunConversion)};
    }

    fs::path dir_;
};

std::string ParamName(const testing::TestParamInfo<Param>& info) {
    return std::string(info.param.config.name) + LayerName(info.param.layer);
}

// The 128-byte edges of the records are the same on every file layer: the
// in-memory one shows every system read and write.
class RecordEdges : public RunAgainstPlainRun {};

TEST_P(RecordEdges, BodyAtEveryOffset) {
    static const std::vector<Source> sources = BodySources();
    CompareAll(sources);
}

TEST_P(RecordEdges, EndingsAtEveryOffset) {
    static const std::vector<Source> sources = EndingSources();
    CompareAll(sources);
}

INSTANTIATE_TEST_SUITE_P(Configs,
                         RecordEdges,
                         testing::Values(Param{kStream, Layer::Memory}, Param{kColumnLimit, Layer::Memory}),
                         ParamName);

// The 1 MiB blocks of the system's file layer, streamed, in chunks of the
// usual size on the calling thread, and in small chunks on workers.
class BlockEdges : public RunAgainstPlainRun {};

TEST_P(BlockEdges, AroundTheMarksOfOneAndTwoMiB) {
    static const std::vector<Source> sources = LargeSources();
    CompareAll(sources);
}

INSTANTIATE_TEST_SUITE_P(Configs,
                         BlockEdges,
                         testing::Values(Param{kStream, Layer::Files},
                                         Param{kDefault, Layer::Files},
                                         Param{kChunked, Layer::FilesInPlace}),
                         ParamName);

class ChunkEdges : public RunAgainstPlainRun {};

TEST_P(ChunkEdges, LinesAtTheEdges) {
    static const std::vector<Source> sources = ChunkEdgeSources();
    CompareAll(sources);
}

INSTANTIATE_TEST_SUITE_P(Configs,
                         ChunkEdges,
                         testing::Values(Param{kChunked, Layer::FilesInPlace},
                                         Param{kChunkedOneThread, Layer::FilesInPlace},
                                         Param{kChunkedColumnLimit, Layer::Files}),
                         ParamName);

// The endings are short lines: the column limit changes nothing for them.
class ChunkEdgeEndings : public RunAgainstPlainRun {};

TEST_P(ChunkEdgeEndings, AtEveryOffset) {
    static const std::vector<Source> sources = ChunkEdgeEndingSources();
    CompareAll(sources);
}

INSTANTIATE_TEST_SUITE_P(Configs, ChunkEdgeEndings, testing::Values(Param{kChunked, Layer::FilesInPlace}), ParamName);

}  // namespace
}  // namespace zivore
