// The whole conversion run over an in-memory file layer: the fuzz input is the
// source file "in.obj", converted to "out.obj" three times on one state (the
// factor from 100, from the reciprocal of 100, and from -2.54), so that a run
// after a failed one meets the records that run left open.
//
// The engine's error kinds are expected outcomes. Anything else is a finding:
// a crash, a sanitizer report, another exception, or a broken invariant:
// - the source is never changed;
// - a completed run writes the header, then every body byte; a source without
//   vertex lines comes back byte for byte up to its first Ctrl-Z;
// - reads and writes go in 128-byte blocks (only the reads that find the end
//   and the last write may be shorter), and a completed run leaves no file open.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ConversionRun.h"
#include "Errors.h"
#include "FakeFileSystem.h"
#include "NumberScaling.h"
#include "Real6.h"

namespace {

using namespace zivore;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const std::string_view body(source.data(), source.find('\x1a') == std::string::npos ? source.size()
                                                                                      : source.find('\x1a'));
    const bool hasVertexLine = HasVertexLine(source);

    FakeFileSystem files;
    files.AddFile("in.obj", source);
    ConversionState state(files);
    state.today = [] { return CivilDate{2001, 3, 5}; };

    bool previousCompleted = true;
    for (const Setting& setting : kSettings) {
        std::vector<std::string> notices;
        RunCallbacks callbacks;
        callbacks.showNotice = [&](const std::string& text) { notices.push_back(text); };
        callbacks.beep = [] {};
        const std::size_t readsBefore = files.Reads().size();
        const std::size_t writesBefore = files.Writes().size();

        bool completed = false;
        try {
            RunConversion(state, RunInputs{"in.obj", "out.obj", setting.scale, setting.enlarge, setting.reduce},
                          callbacks);
            completed = true;
        } catch (const Exception&) {
            // An expected outcome: a number that does not parse or does not fit.
        }

        Check(files.Content("in.obj") == source, "the source was changed");
        const std::vector<std::size_t> reads(files.Reads().begin() + static_cast<std::ptrdiff_t>(readsBefore),
                                             files.Reads().end());
        // After a failed run, the first write may be that run's waiting bytes,
        // written out when this run binds the destination again.
        const std::size_t skip = !previousCompleted && files.Writes().size() > writesBefore ? 1 : 0;
        const std::vector<std::size_t> writes(
            files.Writes().begin() + static_cast<std::ptrdiff_t>(writesBefore + skip), files.Writes().end());
        previousCompleted = completed;
        Check(ReadsInBlocks(reads), "the reads are not 128-byte blocks up to the end");
        if (!completed) continue;

        Check(notices.size() == 1 && notices[0] == "Conversion Complete", "a completed run without its notice");
        Check(files.OpenHandles() == 0, "a completed run left a file open");
        Check(AllButLastAre128(writes), "a write other than the last is not 128 bytes");
        const std::string output = files.Content("out.obj");
        const std::string header = "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor = " +
                                   FormatFactor(FromReal6(state.Factor)) + "\r\n";
        Check(output.compare(0, header.size(), header) == 0, "the header line is wrong");
        if (!hasVertexLine) Check(std::string_view(output).substr(header.size()) == body, "the body was changed");
    }
    return 0;
}
