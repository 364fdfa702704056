#pragma once
// Orientation and placement of a model, done with its scaling: the turn of
// the up axis, a mirror, and the moves that centre it, stand it on the floor
// or fit it to a length. The order is fixed: scale, then turn, then mirror,
// then centre and ground. Axes 0, 1 and 2 are x, y and z; the mirror, the
// moves and the fit name the axes of the destination, after the turn.
//
// Vertex lines are scaled, turned, mirrored and moved; normal lines are
// turned and mirrored only; an odd number of mirrored axes reverses the
// order of every face's corners, so that the faces still face outwards.
// Coordinates that are only turned or mirrored keep their digits: they are
// moved as text and negated by their sign.

#include <array>
#include <cstdint>
#include <string>

#include "number/ExactDecimal.h"
#include "number/Extended.h"
#include "number/Real6.h"

namespace zivore {

struct ModelInfo;

enum class UpTurn : std::uint8_t {
    None,
    // Z-up to Y-up: (x, y, z) -> (x, z, -y).
    ZToY,
    // Y-up to Z-up: (x, y, z) -> (x, -z, y).
    YToZ,
};

// What a run is asked to do beyond the scaling.
struct Placement {
    UpTurn turn = UpTurn::None;
    std::array<bool, 3> mirror{};
    std::array<bool, 3> centre{};
    // The smallest y becomes 0; it takes the place of a centring of y.
    bool ground = false;
    // The axis whose extent becomes fitLength (a number text with "."), or -1.
    int fitAxis = -1;
    std::string fitLength{};
    // False when no scale was asked for: the coordinates are not scaled
    // (the factor is 1), and those that are not moved keep their texts.
    bool scales = true;

    // Anything beyond the plain scaling.
    bool Active() const;
    // The moves and the fit need the model's extents first, from a pass of
    // their own over the source.
    bool NeedsExtents() const;
};

// What the number step does to each axis of the destination, worked out for
// one run (with the extents of the model when it moves).
struct PlacementPlan {
    bool active = false;
    bool scales = true;
    // Turned or mirrored: the normals change (never scaled or moved).
    bool turnsNormals = false;
    bool reversesFaces = false;
    // Destination axis j takes the source's axis source[j], negated when negate[j].
    std::array<int, 3> source{0, 1, 2};
    std::array<bool, 3> negate{};
    // Moved axes get offset[j] added, a six-byte value held as an extended one.
    std::array<bool, 3> moved{};
    std::array<Extended, 3> offset{};
    // In the exact decimal mode, moved axes get decimalOffset[j] added to
    // the exact value of the (negated) coordinate before the exact scaling,
    // and the result is rounded once.
    std::array<WideDecimal, 3> decimalOffset{};
};

// The plan for a placement; `extents` are the ranges of the source (as
// ReadVertexRanges gives them, with `factor` the run's factor), needed only
// when the placement NeedsExtents.
PlacementPlan PlanPlacement(const Placement& placement, const ModelInfo* extents, Real6 factor);

// The scale value --fit chooses: the length divided by the source's extent
// along the source axis that becomes the fit axis, in extended arithmetic,
// as a 15-digit decimal text with ".". Raises an Exception when the model
// has no extent there.
std::string FitScaleText(const Placement& placement, const ModelInfo& extents);

// The value of a moved coordinate: value + offset, rounded to six bytes.
// EOverflow when the sum is too large.
Real6 MovedValue(Real6 value, Extended offset);

// The extents of one destination axis, smallest first, after the scaling,
// the turn and the mirror (before the move); count 0 when no vertex line
// gave its source axis a number.
struct AxisExtent {
    std::uint64_t count = 0;
    Real6 min;
    Real6 max;
    // In the exact decimal mode, instead of min and max.
    DecimalValue decimalMin;
    DecimalValue decimalMax;
};
AxisExtent TurnedExtent(const PlacementPlan& plan, const ModelInfo& extents, Real6 factor, int axis);

// The exact decimal mode's plan: as PlanPlacement, the offsets exact. The
// offset of a centred axis is -(min + max) / 2 of the turned and mirrored
// values as the file writes them; that of a grounded axis is -min (-max
// for a negative factor, so that the smallest scaled value becomes 0).
// Raises an Exception when a moved axis's smallest or largest value has
// more significant digits than the first pass keeps (34), or the offset
// more than a WideDecimal holds.
PlacementPlan PlanDecimalPlacement(const Placement& placement, const ModelInfo& extents, const DecimalFactor& factor);

// The exact decimal factor --fit chooses: the length divided by the exact
// extent, rounded half to even to two significant digits more than the
// results have (at most 34), used with Enlarge, its results rounded to
// `digits`. The two digits more make a fitted axis that is also grounded or
// centred come out exactly the length where the length (or its half, when
// centred) has at most `digits` digits. Raises as FitScaleText does, and
// as PlanDecimalPlacement does for the fit axis's values.
DecimalFactor DecimalFitFactor(const Placement& placement, const ModelInfo& extents, int digits);

// The extents of one destination axis in the exact decimal mode after the
// scaling, the turn, the mirror and the moves, as the conversion writes
// them, in decimalMin and decimalMax.
AxisExtent PlacedDecimalExtent(
    const PlacementPlan& plan, const ModelInfo& extents, const DecimalFactor& factor, bool fitted, int axis);

}  // namespace zivore
