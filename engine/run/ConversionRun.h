#pragma once
// The conversion run: one source OBJ file to one destination file, with a
// one-line header, every x, y and z number of the vertex lines scaled, and
// every other byte copied.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "files/FileSystem.h"
#include "files/TextFileRecord.h"
#include "number/ExactDecimal.h"
#include "number/NumberScaling.h"
#include "number/Real6.h"
#include "number/RunDate.h"
#include "platform/PlatformLocale.h"
#include "run/Placement.h"

namespace zivore {

// The last `count` characters of text, or the whole text when it is shorter.
std::string_view LastChars(std::uint8_t count, std::string_view text);

// True when the name ends in ".obj" or ".OBJ" (".Obj" does not count).
bool HasObjEnding(std::string_view name);

// The factor the Enlarge and Reduce choice makes of a scale text: the value
// itself for Enlarge, its reciprocal for Reduce, and `unchanged` when neither
// is chosen. Raises EConvertError or EOverflow as the factor rules do.
Real6 ChosenFactor(std::string_view scaleText, bool enlarge, bool reduce, char decimalMark, Real6 unchanged);

// The date a header gives: the day (UTC) that SOURCE_DATE_EPOCH names when
// it is set to a number of seconds, so that a build or script can make the
// same bytes on any day; otherwise today's local date.
CivilDate HeaderDate();

struct LocaleSettings {
    char decimalMark = '.';  // for the scale text typed by the user
    MonthNames monthNames = EnglishMonthNames();
};

struct RunInputs {
    std::string sourceName;
    std::string destinationName;
    std::string scaleText;
    bool enlarge = true;
    bool reduce = false;
    // The exact decimal mode and its significant digits (1 to 34).
    bool decimal = false;
    int digits = kDefaultDecimalDigits;
    // For the command line's streams and special files: a source taken as it
    // is (standard input, or a copy the caller made), without the checks that
    // it exists and ends in .obj, and a destination name used as it is,
    // without .obj appended (standard output, an existing device or pipe).
    bool sourceAsIs = false;
    bool destinationAsIs = false;
    // Turns, mirrors and moves beyond the scaling (the command line's).
    Placement placement{};
};

struct RunCallbacks {
    // Receives the destination name once ".obj" has been appended to it.
    std::function<void(const std::string&)> setDestinationName;
    // Shows a notice and returns when the user has acknowledged it.
    std::function<void(const std::string&)> showNotice;
    // An audible signal that returns at once.
    std::function<void()> beep;
    // Optional: told the number of source bytes read so far, now and then,
    // with the size of the source as it was opened (0 when it has none, as
    // for a pipe or a device).
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

// How a run ended, when it raised no error.
enum class RunOutcome {
    Completed,      // the destination is written and closed: "Conversion Complete"
    SourceMissing,  // "Source File does not exist"; nothing was written
    NotObj,         // "Source File is not .obj Format"; nothing was written
};

// The most threads a run converts on, whatever it asks for and however many
// cores there are: more gain nothing (the writing of the destination is the
// limit long before), and each worker keeps a few blocks of the source and
// their output in flight, which would take the memory past 64 MiB.
inline constexpr unsigned kMostWorkers = 64;

// The blocks of memory of the runs in chunks (run/ChunkedRun.cpp).
class ChunkMemory;

// The state of the runs, kept for the life of the program: the two records,
// the number being collected, and the factor, which keeps its value from one
// run to the next.
class ConversionState {
public:
    explicit ConversionState(FileSystem& files = SystemFileSystem(), LocaleSettings locale = {});

    TextFileRecord SourceFile;
    TextFileRecord DestFile;
    bool Collecting = false;
    // The number being collected, or the one whose step failed, as error
    // messages quote it (QuoteNumberText): whole up to 50 characters, its
    // ends beyond, so that it stays small however long the number is.
    std::string NumberText;
    Real6 Factor;
    // ScaleNumber's working value: the last number parsed or product made.
    Real6 Scratch;
    // What the run's number step does beyond the scaling, worked out by the
    // run from its inputs' placement; inactive for a plain scaling.
    PlacementPlan placement;
    // The exact decimal mode of the last run, and its factor, which also
    // keeps its value from one run to the next; Factor is left alone then.
    bool decimal = false;
    DecimalFactor DecimalScale;

    LocaleSettings locale;
    // Today's date for the header; tests fix it.
    std::function<CivilDate()> today = HeaderDate;
    // The threads that convert a large regular-file source, the calling
    // thread among them; 0 means one per core, 1 converts on the calling
    // thread alone. At most kMostWorkers are used.
    unsigned threads = 0;
    // A regular-file source of at least chunkedFrom bytes, written to a
    // regular file, is converted in memory in chunks of chunkSize bytes
    // (run/ChunkedRun.h); one of at least workersFrom bytes by the workers,
    // a smaller one on the calling thread, for which starting the workers
    // would cost more than they gain. Every other source (an empty one, a
    // pipe, a device) is streamed through the records. Tests raise
    // chunkedFrom for the stream, and lower the others.
    std::uint64_t chunkedFrom = 1;
    std::uint64_t workersFrom = std::uint64_t{4} << 20;
    std::size_t chunkSize = std::size_t{256} << 10;
    // Of the last run in chunks: how many chunks the workers (or the calling
    // thread, converting alone) converted whole in memory; tests read it.
    std::uint64_t chunksConverted = 0;
    // Of the last body converted whole: its vertex lines, and where it
    // ended (where a Ctrl-Z stopped it, or the source's end) in a source of
    // sourceSize bytes as it was opened (0 for a source without a size).
    std::uint64_t vertexLines = 0;
    std::uint64_t bodyEnd = 0;
    std::uint64_t sourceSize = 0;
    // The memory of the runs in chunks, kept from one run to the next so
    // that a batch of files allocates it once; made by the first such run.
    std::shared_ptr<ChunkMemory> chunkMemory;
    // The largest column count before "Integer overflow"; tests lower it.
    std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max();

    FileSystem& Files() { return *files_; }

private:
    FileSystem* files_;
};

// A run whose placement moves the model reads the source twice: first its
// extents, as ReadModelInfo reads them, through a record of its own, then
// the conversion. A source that is no regular file is refused with an
// Exception; one changed between the passes fails with EInOutError 32.
//
// Runs one conversion and tells how it ended. Raises the engine's error kinds (EConvertError,
// EOverflow, EInOutError, EIntOverflow) and catches none, except that any
// error after the source's open is raised as EInOutError 32 when the source
// changed meanwhile; after an error the records stay as they were and the
// next run's BindName closes them.
RunOutcome RunConversion(ConversionState& state, const RunInputs& inputs, const RunCallbacks& callbacks);

// The header's text of the factor of the state's mode.
std::string FactorText(const ConversionState& state);

// For a handler of an error of a run or a read of the source: raises
// EInOutError 32 instead when `source` is still open and changed meanwhile;
// returns otherwise, and the caller raises the error it has.
void RaiseIfSourceChanged(const TextFileRecord& source);

}  // namespace zivore
