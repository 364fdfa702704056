#pragma once
// What a model holds, read without converting it: the number of its vertex
// lines and, for x, y and z, the smallest and the largest value, both as the
// file holds them and as a conversion would write them.
//
// The source is read by the line rule of a conversion run (run/LineRule.h),
// through its record as a one-thread run reads it, and every coordinate goes
// through the run's number step, so a number the run cannot read or scale
// raises the same error here, at the same place.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "files/TextFileRecord.h"
#include "number/ExactDecimal.h"
#include "number/Real6.h"
#include "run/ConversionRun.h"
#include "run/Placement.h"

namespace zivore {

// The values of one axis (x, y or z) over the vertex lines.
struct AxisRange {
    // How many vertex lines gave this axis a number; the rest is unset when 0.
    std::uint64_t count = 0;
    // The smallest and the largest value as the run holds it, ToReal6(ParseNumber(text)).
    Real6 min;
    Real6 max;
    // The smallest and the largest scaled value, as the destination holds it.
    // With a negative factor these are the scaled max and min.
    Real6 scaledMin;
    Real6 scaledMax;
    // The smallest and the largest value as the file writes it: the exact
    // value of its text (rounded to 34 digits where it has more).
    DecimalValue fileMin;
    DecimalValue fileMax;
    // Whether fileMin or fileMax may differ from the exact extreme: a text
    // of more than 34 significant digits was (or tied with) the extreme.
    bool fileMinRounded = false;
    bool fileMaxRounded = false;
    // In the exact decimal mode, the smallest and the largest scaled value
    // as the destination holds it; the Real6 fields are unset then.
    DecimalValue decimalMin;
    DecimalValue decimalMax;
};

// One vertex line's x, y and z as the file holds them (ToReal6 of the text),
// for a caller that looks at the model's shape; `given` has bit i set where
// the line gives axis i a number.
struct VertexPoint {
    std::array<Real6, 3> value{};
    std::uint8_t given = 0;
};
using VertexObserver = std::function<void(const VertexPoint&)>;

struct ModelInfo {
    std::uint64_t vertexLines = 0;
    // Where the body ended (a Ctrl-Z, or the source's end) in a source of
    // sourceSize bytes as it was opened (0 for a source without a size).
    std::uint64_t bodyEnd = 0;
    std::uint64_t sourceSize = 0;
    Real6 factor;
    // The exact decimal mode and its factor, instead of `factor`.
    bool decimal = false;
    DecimalFactor decimalFactor;
    std::array<AxisRange, 3> axes{};
    // With a placement: the extents of the destination's x, y and z as the
    // conversion writes them, after the turn, the mirror and the moves.
    bool placed = false;
    std::array<AxisExtent, 3> placedAxes{};
};

// Reads an open source record from where it stands to its end, scaling by
// `factor`. `scratch` receives intermediate values, as in a run; a line
// longer than `columnLimit` characters raises EIntOverflow, as in a run.
ModelInfo ReadVertexRanges(TextFileRecord& source,
                           Real6 factor,
                           Real6& scratch,
                           std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max(),
                           const VertexObserver& vertices = {});
// The same in the exact decimal mode, scaling by `factor`; `vertices` is
// told the values that a Real6 holds (an axis beyond its range is not given).
ModelInfo ReadVertexRanges(TextFileRecord& source,
                           const DecimalFactor& factor,
                           std::int32_t columnLimit = std::numeric_limits<std::int32_t>::max(),
                           const VertexObserver& vertices = {});

// The ranges of a source file as ReadVertexRanges gives them, read by name
// in large blocks straight from the file layer, for the first pass of a run
// that moves the model: the same rule, numbers and errors (the column limit,
// a failed read, Ctrl-Z as the end), without the record's small steps.
// A source changed while it is read fails with EInOutError 32. A regular
// file larger than `partSize` bytes, on a layer that reads at offsets, is
// read in parts of that size by `threads` workers (0: one per processor
// core, at most kMostWorkers), the first error in file order raised.
ModelInfo ReadSourceRanges(FileSystem& files,
                           const std::string& name,
                           Real6 factor,
                           Real6& scratch,
                           std::int32_t columnLimit,
                           unsigned threads,
                           std::size_t partSize);
// The same in the exact decimal mode, scaling by `factor`.
ModelInfo ReadSourceRanges(FileSystem& files,
                           const std::string& name,
                           const DecimalFactor& factor,
                           std::int32_t columnLimit,
                           unsigned threads,
                           std::size_t partSize);

struct InfoInputs {
    std::string sourceName;
    std::string scaleText;
    bool enlarge = true;
    bool reduce = false;
    bool decimal = false;
    int digits = kDefaultDecimalDigits;
    Placement placement{};
};

// The checks of a run (the factor from the scale text, a missing source, a
// name without the .obj ending, with the run's notices through showNotice),
// then the whole source read through state.SourceFile, which is closed
// again. Raises what a run raises for the same source and scale; after an
// error the record stays as it was, and the next BindName closes it.
// The factor in state is left alone. `vertices`, when set, is told every
// vertex line's values in file order. With a placement that is active, the
// factor is the fit's when it fits, and `info` also holds the destination's
// extents (placed, placedAxes).
RunOutcome ReadModelInfo(ConversionState& state,
                         const InfoInputs& inputs,
                         ModelInfo& info,
                         const std::function<void(const std::string&)>& showNotice,
                         const VertexObserver& vertices = {});

// A value as the destination prints a number: 15 significant digits, ".".
std::string ValueText(Real6 value);
// max - min, computed in extended precision and printed as ValueText
// prints (its magnitude may exceed what a Real6 holds).
std::string ExtentText(Real6 min, Real6 max);
// (min + max) / 2, computed and printed alike.
std::string CentreText(Real6 min, Real6 max);
// (min + max) / 2 of exact values, exact, rounded to 34 digits where it has more.
std::string CentreText(const DecimalValue& min, const DecimalValue& max);
// An exact value in the general layout, with all its digits.
std::string ValueText(const DecimalValue& value);
// max - min, exact, rounded to 34 digits where it has more.
std::string ExtentText(const DecimalValue& min, const DecimalValue& max);
// The factor of the report's head: as the header of the mode's run prints it.
std::string FactorText(const ModelInfo& info);

}  // namespace zivore
