// Orientation and placement in chunks against the same engine streaming the
// source through the records: the fuzz input is the source file "in.obj",
// converted to "out.obj" three times on one state, with two placements that
// a hash of the input picks and a plain scaling between them, so that each
// run meets the chunk memory and the states that the run before it left.
//
// The stream turns, mirrors and moves record by record on one thread; the
// run in chunks does it in chunks of 16 to 315 bytes (so that a line of a
// few hundred bytes crosses several edges and the writer converts it) on 1,
// 2, 4 or 15 threads, read at their offsets or one after another, sometimes
// under a small column limit. Both must agree on everything: destination
// bytes, the outcome, the error's message and place, the notices, the open
// files and the state that the runs leave (the factor, Scratch, the number
// being collected).
//
// The engine's error kinds are expected outcomes. Anything else is a finding:
// a crash, a sanitizer report, another exception, a difference between the two.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FuzzCheck.h"
#include "SizedFiles.h"
#include "run/ConversionRun.h"
#include "run/Placement.h"

namespace {

using namespace zivore;

struct Plan {
    const char* scale;
    Placement placement;
    bool decimal = false;
};

// Turns, mirrors (an odd and an even number of axes), and the moves, which
// read the source twice; some with the scaling, some without, some in the
// exact decimal mode.
const Plan kPlans[] = {
    {"1", {.turn = UpTurn::ZToY, .scales = false}},
    {"2.54", {.mirror = {true, false, false}}},
    {"1", {.turn = UpTurn::YToZ, .mirror = {true, true, false}, .scales = false}},
    {"-2.54", {.turn = UpTurn::ZToY, .mirror = {false, false, true}}},
    {"100", {.centre = {true, true, true}}},
    {"1", {.centre = {true, false, true}, .ground = true}},
    {"1", {.fitAxis = 1, .fitLength = "180"}},
    {"1", {.mirror = {false, true, false}, .fitAxis = 0, .fitLength = "2.5"}},
    {"2.54", {.turn = UpTurn::YToZ, .mirror = {true, false, false}}, true},
    {"1", {.centre = {true, true, false}, .ground = true, .scales = false}, true},
    {"1", {.fitAxis = 2, .fitLength = "180"}, true},
};
constexpr std::size_t kPlanCount = sizeof(kPlans) / sizeof(kPlans[0]);

// What the hash of the input picks for the run in chunks, and the plans.
struct Variation {
    std::size_t chunkSize = 0;
    unsigned threads = 1;
    bool atOffsets = false;
    std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max();
    std::size_t first = 0;
    std::size_t second = 0;
};

Variation Pick(std::string_view input) {
    std::uint64_t h = 1469598103934665603u;
    for (const char c : input) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
    constexpr unsigned kThreads[] = {1, 2, 4, 15};
    Variation v;
    v.chunkSize = 16 + (h >> 8) % 300;
    v.threads = kThreads[(h >> 17) % 4];
    v.atOffsets = (h >> 19) % 2 == 0;
    if ((h >> 20) % 4 == 0) v.columnLimit = static_cast<std::int32_t>(4 + (h >> 24) % 200);
    v.first = (h >> 32) % kPlanCount;
    v.second = (h >> 40) % kPlanCount;
    return v;
}

// One side of the comparison: a file layer, the state on it, what its runs told.
struct World {
    SizedFiles files;
    ConversionState state{files};
    std::vector<std::string> told;

    World(const std::string& source, const Variation& variation, bool inChunks) {
        files.AddFile("in.obj", source);
        state.today = [] { return CivilDate{2001, 3, 5}; };
        state.columnLimit = variation.columnLimit;
        if (inChunks) {
            state.chunkedFrom = 1;
            state.workersFrom = 1;
            state.chunkSize = variation.chunkSize;
            state.threads = variation.threads;
            files.atOffsets = variation.atOffsets;
        } else {
            state.chunkedFrom = std::numeric_limits<std::uint64_t>::max();
            state.threads = 1;
        }
    }

    void Convert(const Plan& plan) {
        RunInputs inputs{"in.obj", "out.obj", plan.scale, true, false};
        inputs.placement = plan.placement;
        inputs.decimal = plan.decimal;
        RunCallbacks callbacks;
        callbacks.showNotice = [this](const std::string& text) { told.push_back("notice " + text); };
        callbacks.beep = [this] { told.push_back("beep"); };
        try {
            told.push_back("outcome " + std::to_string(static_cast<int>(RunConversion(state, inputs, callbacks))));
        } catch (const Exception& error) {
            std::string what = "error " + error.Message();
            if (const auto* io = dynamic_cast<const EInOutError*>(&error))
                what += " code " + std::to_string(io->Code());
            if (error.Place()) {
                const SourcePlace& place = *error.Place();
                what += " at " + std::to_string(place.offset) + " line " + std::to_string(place.line) + " column " +
                        std::to_string(place.column) + " word " + place.word;
            }
            told.push_back(what);
        }
    }
};

void CheckSame(const World& chunks, const World& stream) {
    Check(chunks.told == stream.told, "the outcome, an error or its place differs from the stream's");
    Check(chunks.files.Content("out.obj") == stream.files.Content("out.obj"),
          "the destination differs from the stream's");
    Check(chunks.files.OpenHandles() == stream.files.OpenHandles(), "the open files differ from the stream's");
    const ConversionState& a = chunks.state;
    const ConversionState& b = stream.state;
    Check(
        a.Collecting == b.Collecting && a.NumberText == b.NumberText && a.Factor == b.Factor && a.Scratch == b.Scratch,
        "the run's state differs from the stream's");
    Check(a.SourceFile.Mode() == b.SourceFile.Mode() && a.DestFile.Mode() == b.DestFile.Mode(),
          "the records' modes differ from the stream's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const Variation variation = Pick(source);
    World chunks(source, variation, true);
    World stream(source, variation, false);
    const Plan plain{"100", Placement{}};
    for (const Plan* plan : {&kPlans[variation.first], &plain, &kPlans[variation.second]}) {
        chunks.Convert(*plan);
        stream.Convert(*plan);
        CheckSame(chunks, stream);
        Check(chunks.files.Content("in.obj") == source, "the source was changed");
    }
    return 0;
}
