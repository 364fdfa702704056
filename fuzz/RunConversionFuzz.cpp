// The whole conversion run over an in-memory file layer: the fuzz input is the
// source file "in.obj", converted to "out.obj" three times on one state (the
// factor from 100, from the reciprocal of 100, and from -2.54), so that a run
// after a failed one meets the records that run left open. Before those, each
// of a table of openings runs on a state of its own: source names that name
// no file or no .obj file, scale texts that fail, both choices or neither,
// destination names without the .obj ending.
//
// Each run is also made by the plain one-character-at-a-time reference
// (ReferenceRun.h) on a file layer of its own, and both must agree on
// everything: destination bytes, the sizes of every system read and write,
// the error and its message, the notices, and the run's state afterwards.
// A hash of the input picks a variation for both: a small column limit, a
// character-device destination, a refused read or write, or (for the engine
// alone) the run in small chunks, on the calling thread or on worker threads,
// the blocks read one after another or at their offsets. Without the chunks
// the engine streams even this regular-file source through the records. The
// chunks read and write in their own sizes and report progress once a
// chunk, so there the system calls and the progress are not compared.
//
// The engine's error kinds are expected outcomes. Anything else is a finding:
// a crash, a sanitizer report, another exception, a difference from the
// reference, or, in runs without a variation, a broken invariant:
// - the source is never changed;
// - a completed run writes the header, then every body byte; a source without
//   vertex lines comes back byte for byte up to its first Ctrl-Z;
// - reads and writes go in 128-byte blocks (only the reads that find the end
//   and the last write may be shorter), and a completed run leaves no file open.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "FuzzCheck.h"
#include "ReferenceRun.h"
#include "SizedFiles.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"

namespace {

using namespace zivore;

// True when some line of the text up to its first Ctrl-Z starts with "v ".
bool HasVertexLine(std::string_view text) {
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size() && text[i] != 26; ++i) {
        if (lineStart && text[i] == 'v' && i + 1 < text.size() && text[i + 1] == ' ') return true;
        lineStart = text[i] == '\r' || text[i] == '\n';
    }
    return false;
}

bool AllButLastAre128(const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
        if (sizes[i] != 128) return false;
    }
    return sizes.empty() || sizes.back() <= 128;
}

// Reads of 128 bytes up to the first short one; after it at most one more,
// of zero bytes, which finds the end. Nothing is read after the end.
bool ReadsInBlocks(const std::vector<std::size_t>& sizes) {
    std::size_t i = 0;
    while (i < sizes.size() && sizes[i] == 128) ++i;
    if (i == sizes.size()) return true;
    const std::size_t left = sizes.size() - i - 1;
    if (sizes[i] == 0) return left == 0;
    return left == 0 || (left == 1 && sizes.back() == 0);
}

struct Setting {
    const char* scale;
    bool enlarge;
    bool reduce;
};

constexpr Setting kSettings[] = {{"100", true, false}, {"100", false, true}, {"-2.54", true, false}};

// The openings: the input is also there as "in.txt" and "in.Obj", whose
// names do not end in .obj, and as "locked.obj", which exists but cannot
// be opened; the state holds the factor 7 beforehand.
struct Opening {
    const char* source;
    const char* destination;
    Setting setting;
};

constexpr Opening kOpenings[] = {
    {"missing.obj", "out.obj", {"100", true, false}},
    {"missing.txt", "out.obj", {"100", true, false}},  // the missing file before the ending
    {"", "out.obj", {"100", false, true}},
    {"in.txt", "out.obj", {"100", true, false}},
    {"in.Obj", "out.obj", {"100", false, true}},
    {"missing.txt", "out.obj", {"abc", true, false}},  // the factor before any name
    {"in.txt", "out.obj", {"1e39", true, false}},
    {"missing.obj", "out.obj", {"1e-39", false, true}},
    {"in.txt", "out.obj", {"1e-39", true, true}},  // the value rule gives zero, the reciprocal overflows
    {"in.obj", "out", {"100", true, false}},
    {"locked.obj", "out", {"100", true, false}},  // the source opened before the name is changed
    {"in.obj", "out.Obj", {"2.54", false, true}},
    {"in.obj", "out.obj", {"4", true, true}},      // both: the reciprocal stands
    {"in.obj", "out.obj", {"abc", false, false}},  // neither: the factor stays, the text unread
};

// The destinations the openings may write.
constexpr const char* kDestinations[] = {"out.obj", "out.Obj.obj"};

// What a variation changes, picked by a hash of the input.
struct Variation {
    std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max();
    bool device = false;
    int refusedRead = 0;  // the call number of a refused read, 0 for none
    int readCode = 0;
    int refusedWrite = 0;
    std::size_t chunkSize = 0;  // 0: not in chunks
    unsigned threads = 1;
    bool atOffsets = false;  // the chunks read at their offsets
    bool plain = true;
};

Variation Pick(std::string_view input) {
    std::uint64_t h = 1469598103934665603u;
    for (const char c : input) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    Variation v;
    switch (h % 8) {
    case 0:
        v.columnLimit = static_cast<std::int32_t>(4 + (h >> 8) % 40);
        break;
    case 1:
        v.device = true;
        break;
    case 2:
        v.refusedRead = static_cast<int>(1 + (h >> 8) % 6);
        v.readCode = (h >> 16) % 2 == 0 ? 5 : 109;  // 109, a broken pipe, reads as the end
        break;
    case 3:
        v.refusedWrite = static_cast<int>(1 + (h >> 8) % 6);
        break;
    case 4:
    case 5:
        v.chunkSize = 16 + (h >> 8) % 300;
        v.threads = h % 8 == 4 ? 1 : 3;
        v.atOffsets = (h >> 20) % 2 == 0;
        break;
    default:
        return v;
    }
    v.plain = false;
    return v;
}

// One side of the comparison: a file layer, the state on it, what its runs told.
struct World {
    SizedFiles files;
    ConversionState state{files};
    std::vector<std::string> told;  // notices, destination names, beeps, progress, outcomes, errors

    // `inChunks`: this side takes the variation's chunks; the other runs
    // the reference, without progress reports all the same.
    World(const std::string& source, const Variation& variation, bool inChunks) {
        files.AddFile("in.obj", source);
        if (variation.device) files.AddFile("out.obj", "", FileKind::CharacterDevice);
        if (variation.refusedRead != 0) files.RefuseRead(variation.refusedRead, variation.readCode);
        if (variation.refusedWrite != 0) files.RefuseWrite(variation.refusedWrite, FakeFileSystem::kDiskFull);
        state.today = [] { return CivilDate{2001, 3, 5}; };
        state.columnLimit = variation.columnLimit;
        withProgress = variation.chunkSize == 0;
        chunked = inChunks && !withProgress;
        if (chunked) {
            state.chunkedFrom = 1;
            state.workersFrom = 1;
            state.chunkSize = variation.chunkSize;
            state.threads = variation.threads;
            files.atOffsets = variation.atOffsets;
        } else {
            // Streamed through the records, as a pipe or a device is, so
            // that every system read and write is compared.
            state.chunkedFrom = std::numeric_limits<std::uint64_t>::max();
        }
    }

    bool withProgress = true;
    bool chunked = false;

    // Runs one conversion; true when it completed.
    bool Convert(const Setting& setting, bool reference) {
        return Convert(RunInputs{"in.obj", "out.obj", setting.scale, setting.enlarge, setting.reduce}, reference);
    }

    bool Convert(const RunInputs& inputs, bool reference) {
        RunCallbacks callbacks;
        callbacks.showNotice = [this](const std::string& text) { told.push_back("notice " + text); };
        callbacks.setDestinationName = [this](const std::string& text) { told.push_back("name " + text); };
        callbacks.beep = [this] { told.push_back("beep"); };
        if (withProgress) {
            callbacks.progress = [this](std::uint64_t bytes, std::uint64_t total) {
                told.push_back("progress " + std::to_string(bytes) + " of " + std::to_string(total));
            };
        }
        try {
            const RunOutcome outcome = reference ? reference::RunConversion(state, inputs, callbacks)
                                                 : RunConversion(state, inputs, callbacks);
            told.push_back("outcome " + std::to_string(static_cast<int>(outcome)));
            return true;
        } catch (const EInOutError& error) {
            told.push_back("EInOutError " + std::to_string(error.Code()) + " " + error.Message());
        } catch (const EConvertError& error) {
            told.push_back("EConvertError " + error.Message());
        } catch (const EOverflow& error) {
            told.push_back("EOverflow " + error.Message());
        } catch (const EIntOverflow& error) {
            told.push_back("EIntOverflow " + error.Message());
        } catch (const Exception& error) {
            told.push_back("Exception " + error.Message());
        }
        return false;
    }
};

void CheckSame(const World& engine, const World& slow) {
    Check(engine.told == slow.told, "notices, errors or progress differ from the reference");
    for (const char* destination : kDestinations) {
        Check(engine.files.Content(destination) == slow.files.Content(destination),
              "the destination differs from the reference");
    }
    Check(engine.files.OpenedNames() == slow.files.OpenedNames(), "the files opened differ from the reference");
    if (!engine.chunked) {
        Check(engine.files.Reads() == slow.files.Reads(), "the system reads differ from the reference");
        Check(engine.files.Writes() == slow.files.Writes(), "the system writes differ from the reference");
    }
    Check(engine.files.OpenHandles() == slow.files.OpenHandles(), "the open files differ from the reference");
    const ConversionState& a = engine.state;
    const ConversionState& b = slow.state;
    Check(
        a.Collecting == b.Collecting && a.NumberText == b.NumberText && a.Factor == b.Factor && a.Scratch == b.Scratch,
        "the run's state differs from the reference");
    Check(a.SourceFile.Mode() == b.SourceFile.Mode() && a.DestFile.Mode() == b.DestFile.Mode(),
          "the records' modes differ from the reference");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const std::string_view body(source.data(), std::min(source.find('\x1a'), source.size()));
    const bool hasVertexLine = HasVertexLine(source);
    const Variation variation = Pick(source);

    for (const Opening& opening : kOpenings) {
        World engineOpening(source, variation, true);
        World slowOpening(source, variation, false);
        for (World* world : {&engineOpening, &slowOpening}) {
            world->files.AddFile("in.txt", source);
            world->files.AddFile("in.Obj", source);
            world->files.AddFile("locked.obj", source);
            world->files.RefuseOpen("locked.obj", 5);
            world->state.Factor = FactorFromValue("7", '.');
        }
        const RunInputs inputs{opening.source, opening.destination, opening.setting.scale, opening.setting.enlarge,
                               opening.setting.reduce};
        engineOpening.Convert(inputs, false);
        slowOpening.Convert(inputs, true);
        CheckSame(engineOpening, slowOpening);
    }

    World engine(source, variation, true);
    World slow(source, variation, false);
    FakeFileSystem& files = engine.files;

    bool previousCompleted = true;
    for (const Setting& setting : kSettings) {
        const std::size_t readsBefore = files.Reads().size();
        const std::size_t writesBefore = files.Writes().size();
        const std::size_t toldBefore = engine.told.size();
        const bool completed = engine.Convert(setting, false);
        slow.Convert(setting, true);
        CheckSame(engine, slow);

        Check(files.Content("in.obj") == source, "the source was changed");
        if (!variation.plain) continue;
        const std::vector<std::size_t> reads(files.Reads().begin() + static_cast<std::ptrdiff_t>(readsBefore),
                                             files.Reads().end());
        Check(ReadsInBlocks(reads), "the reads are not 128-byte blocks up to the end");
        // After a failed run, the first write may be that run's waiting bytes,
        // written out when this run binds the destination again.
        const std::size_t skip = !previousCompleted && files.Writes().size() > writesBefore ? 1 : 0;
        const std::vector<std::size_t> writes(files.Writes().begin() + static_cast<std::ptrdiff_t>(writesBefore + skip),
                                              files.Writes().end());
        previousCompleted = completed;
        if (!completed) continue;

        const std::vector<std::string> completion{"beep", "notice Conversion Complete", "outcome 0"};
        Check(std::equal(engine.told.begin() + static_cast<std::ptrdiff_t>(toldBefore), engine.told.end(),
                         completion.begin(), completion.end()),
              "a completed run without its beep, notice and outcome");
        Check(files.OpenHandles() == 0, "a completed run left a file open");
        Check(AllButLastAre128(writes), "a write other than the last is not 128 bytes");
        const std::string output = files.Content("out.obj");
        const std::string header = "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor = " +
                                   FormatFactor(FromReal6(engine.state.Factor)) + "\r\n";
        Check(output.compare(0, header.size(), header) == 0, "the header line is wrong");
        if (!hasVertexLine) Check(std::string_view(output).substr(header.size()) == body, "the body was changed");
    }
    return 0;
}
