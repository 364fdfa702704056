/*
 * Counts points into a fixed square grid whose cells grow to cover whatever arrives. Points first
 * collect in a list until there are enough, or the caller finishes, to choose the axes; then the
 * list is counted into the grid and dropped. After that each point is counted directly, and one
 * outside the grid first doubles the cell size along its axis. An empty count vector marks a grid
 * not laid out, so adding, laying out and transforming all branch on it.
 */
#include "picture/DensityRaster.h"

#include <algorithm>
#include <cmath>

namespace zivore::picture {

int DensityRaster::Axis::CellOf(double x) const {
    // Clamped while still a double, since rounding in the product can carry an x just below hi to
    // kCells.
    const double at = std::floor((x - lo) * perCell);
    return at < 0 ? 0 : (at >= kCells ? kCells - 1 : static_cast<int>(at));
}

// An axis over [lo, hi] with half a grid of room on either side in all: the
// points take the middle half of it.
DensityRaster::Axis DensityRaster::AxisOver(double lo, double hi) {
    double extent = hi - lo;
    if (!(extent > 0)) {
        // All points on one line: any cell size shows them; one relative to
        // their place, so that later points a little off still fit.
        extent = std::max(std::fabs(lo), 1.0) * 0x1p-20;
    }
    Axis axis;
    // For points over [0, 8] the grid spans [-4, 12) with cells of 1/64, so 0 falls in cell 256
    // and 8 in cell 768.
    axis.Set(lo - extent / 2, extent * 2 / kCells);
    return axis;
}

void DensityRaster::Add(double u, double v) {
    if (points_ == 0) {
        minU_ = maxU_ = u;
        minV_ = maxV_ = v;
    } else {
        minU_ = std::min(minU_, u);
        maxU_ = std::max(maxU_, u);
        minV_ = std::min(minV_, v);
        maxV_ = std::max(maxV_, v);
    }
    ++points_;
    if (counts_.empty()) {
        early_.emplace_back(u, v);
        // LayOut counts this point along with the other early ones; going on to Count would count
        // it twice.
        if (early_.size() == kEarlyPoints) LayOut();
        return;
    }
    Count(u, v);
}

void DensityRaster::LayOut() {
    if (!counts_.empty() || early_.empty()) return;
    u_ = AxisOver(minU_, maxU_);
    v_ = AxisOver(minV_, maxV_);
    counts_.assign(static_cast<std::size_t>(kCells) * kCells, 0);
    for (const auto& [u, v] : early_) Count(u, v);
    early_.clear();
    early_.shrink_to_fit();
}

void DensityRaster::Count(double u, double v) {
    if (!u_.Holds(u)) GrowU(u);
    if (!v_.Holds(v)) GrowV(v);
    std::uint16_t& count = counts_[Index(u_.CellOf(u), v_.CellOf(v))];
    // A full cell stays at 65535: wrapping to 0 would make it look empty to ForEachCell.
    if (count != UINT16_MAX) ++count;
}

namespace {

std::uint16_t SaturatingSum(std::uint16_t a, std::uint16_t b) {
    const unsigned sum = unsigned{a} + b;
    return static_cast<std::uint16_t>(std::min(sum, unsigned{UINT16_MAX}));
}

// Cells i of an axis, after doubling the cell size: towards lower values the
// old grid takes the upper half of the new one.
int MergedIndex(int i, bool downwards) { return downwards ? (i + DensityRaster::kCells) / 2 : i / 2; }

}  // namespace

// Each pass doubles the span and adds pairs of neighbouring columns. From [-4, 12), u = 20 gives
// [-4, 28) and u = -10 gives [-20, 12).
void DensityRaster::GrowU(double u) {
    while (!u_.Holds(u)) {
        const bool down = u < u_.lo;
        std::vector<std::uint16_t> merged(counts_.size(), 0);
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                std::uint16_t& to = merged[Index(MergedIndex(i, down), j)];
                to = SaturatingSum(to, counts_[Index(i, j)]);
            }
        }
        counts_.swap(merged);
        u_.Set(down ? u_.lo - u_.cell * kCells : u_.lo, u_.cell * 2);
    }
}

void DensityRaster::GrowV(double v) {
    while (!v_.Holds(v)) {
        const bool down = v < v_.lo;
        std::vector<std::uint16_t> merged(counts_.size(), 0);
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                // Here rows merge in pairs, and the column i stays.
                std::uint16_t& to = merged[Index(i, MergedIndex(j, down))];
                to = SaturatingSum(to, counts_[Index(i, j)]);
            }
        }
        counts_.swap(merged);
        v_.Set(down ? v_.lo - v_.cell * kCells : v_.lo, v_.cell * 2);
    }
}

void DensityRaster::Transform(double scale, double du, double dv) {
    // Points still in the early list are not moved, hence the need for Finish first.
    if (counts_.empty()) return;
    if (scale == 0) {
        unsigned total = 0;
        for (const std::uint16_t count : counts_) total = std::min(total + count, unsigned{UINT16_MAX});
        std::fill(counts_.begin(), counts_.end(), std::uint16_t{0});
        counts_[Index(0, 0)] = static_cast<std::uint16_t>(total);
        u_ = AxisOver(du, du);
        v_ = AxisOver(dv, dv);
        // AxisOver would put du in cell 256; starting the axis at du makes cell 0, which holds the
        // total, the right one.
        u_.Set(du, u_.cell);
        v_.Set(dv, v_.cell);
        minU_ = maxU_ = du;
        minV_ = maxV_ = dv;
        return;
    }
    const auto move = [&](Axis& axis, double& lo, double& hi, double shift) {
        // A negative scale turns the upper edge into the lower one: [-4, 12) scaled by -2 becomes
        // [-24, 8).
        const double from = scale > 0 ? axis.lo : axis.hi;
        axis.Set(scale * from + shift, std::fabs(scale) * axis.cell);
        const double a = scale * lo + shift, b = scale * hi + shift;
        lo = std::min(a, b);
        hi = std::max(a, b);
    };
    move(u_, minU_, maxU_, du);
    move(v_, minV_, maxV_, dv);
    // Both axes turn round: cell (i, j) becomes (kCells - 1 - i, kCells - 1 - j).
    if (scale < 0) std::reverse(counts_.begin(), counts_.end());
}

std::uint16_t DensityRaster::MostInOneCell() const {
    const std::uint16_t* counts = Counts();
    return counts == nullptr ? 0 : *std::max_element(counts, counts + static_cast<std::size_t>(kCells) * kCells);
}

DensityRaster::Grid DensityRaster::GridOf() const {
    Grid grid;
    grid.points = points_;
    grid.minU = minU_;
    grid.maxU = maxU_;
    grid.minV = minV_;
    grid.maxV = maxV_;
    grid.uLo = u_.lo;
    grid.uCell = u_.cell;
    grid.vLo = v_.lo;
    grid.vCell = v_.cell;
    // Borrowed, not copied: growing the raster or destroying it leaves this pointer dangling.
    grid.counts = Counts();
    return grid;
}

DensityRaster DensityRaster::Viewing(const Grid& grid) {
    DensityRaster raster;
    if (grid.points == 0 || grid.counts == nullptr) return raster;
    raster.points_ = grid.points;
    raster.minU_ = grid.minU;
    raster.maxU_ = grid.maxU;
    raster.minV_ = grid.minV;
    raster.maxV_ = grid.maxV;
    raster.u_.Set(grid.uLo, grid.uCell);
    raster.v_.Set(grid.vLo, grid.vCell);
    // counts_ stays empty, so Counts() reads the caller's array.
    raster.viewed_ = grid.counts;
    return raster;
}

}  // namespace zivore::picture
