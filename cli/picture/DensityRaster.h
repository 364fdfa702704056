#pragma once
// How many points fell where on a plane, in bounded memory, for points that
// come one at a time with no bounds known in advance.
//
// The first points are kept as they come; from them the grid is laid out
// with room to spare on every side. A later point outside it doubles the
// cells along that axis, merging neighbours, until it fits: the grid never
// holds more than kCells × kCells counts, and the extent of the points stays
// at least a quarter of the grid along each axis that grew.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zivore::picture {

class DensityRaster {
public:
    static constexpr int kCells = 1024;

    void Add(double u, double v);

    bool Empty() const { return points_ == 0; }
    std::uint64_t Points() const { return points_; }

    // The exact extents of the points added.
    double MinU() const { return minU_; }
    double MaxU() const { return maxU_; }
    double MinV() const { return minV_; }
    double MaxV() const { return maxV_; }

    // Lays out the grid for the points kept so far, if it is not yet laid
    // out; ForEachCell and MostInOneCell need it.
    void Finish() { LayOut(); }

    // Calls visit(u0, u1, v0, v1, count) for every cell that holds points,
    // with the cell's bounds cut to the points' extents. After Finish.
    template <typename Visit>
    void ForEachCell(Visit&& visit) const {
        const std::uint16_t* counts = Counts();
        if (counts == nullptr) return;
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                const std::uint16_t count = counts[Index(i, j)];
                if (count == 0) continue;
                const double u0 = u_.lo + u_.cell * i;
                const double v0 = v_.lo + v_.cell * j;
                visit(Clamp(u0, minU_, maxU_), Clamp(u0 + u_.cell, minU_, maxU_), Clamp(v0, minV_, maxV_),
                      Clamp(v0 + v_.cell, minV_, maxV_), count);
            }
        }
    }

    // Moves every point (u, v) to (scale * u + du, scale * v + dv), the
    // counts with them; a negative scale turns both axes round, a zero one
    // puts every point at (du, dv). After Finish.
    void Transform(double scale, double du, double dv);

    // The largest count of one cell. After Finish.
    std::uint16_t MostInOneCell() const;

    // The raster as plain numbers, and a raster made from them: how one
    // crosses to the picture module. counts is null for a raster without
    // points, else kCells × kCells counts, row by row. After Finish.
    struct Grid {
        std::uint64_t points = 0;
        double minU = 0, maxU = 0, minV = 0, maxV = 0;
        double uLo = 0, uCell = 0, vLo = 0, vCell = 0;
        const std::uint16_t* counts = nullptr;
    };
    Grid GridOf() const;
    // The raster reads the grid's counts where they are, without a copy of
    // their 2 MiB: they must outlive it. It is drawn, never added to or
    // transformed.
    static DensityRaster Viewing(const Grid& grid);

private:
    struct Axis {
        double lo = 0;
        double cell = 0;
        // 1 / cell and lo + cell * kCells, kept for the points' hot path.
        double perCell = 0;
        double hi = 0;
        bool Holds(double x) const { return x >= lo && x < hi; }
        void Set(double newLo, double newCell) {
            lo = newLo;
            cell = newCell;
            perCell = 1 / newCell;
            hi = newLo + newCell * kCells;
        }
        int CellOf(double x) const;
    };

    static constexpr std::size_t kEarlyPoints = 4096;

    static double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }
    static std::size_t Index(int i, int j) {
        return static_cast<std::size_t>(j) * kCells + static_cast<std::size_t>(i);
    }
    static Axis AxisOver(double lo, double hi);
    const std::uint16_t* Counts() const {
        return viewed_ != nullptr ? viewed_ : (counts_.empty() ? nullptr : counts_.data());
    }

    void LayOut();
    void Count(double u, double v);
    void GrowU(double u);
    void GrowV(double v);

    std::uint64_t points_ = 0;
    double minU_ = 0, maxU_ = 0, minV_ = 0, maxV_ = 0;
    std::vector<std::pair<double, double>> early_;
    std::vector<std::uint16_t> counts_;
    // The counts of a raster made by Viewing, instead of counts_.
    const std::uint16_t* viewed_ = nullptr;
    Axis u_, v_;
};

}  // namespace zivore::picture
