#pragma once
// A picture of a model's size: the source as it is and the destination as a
// conversion writes it, each seen from the front (x across, y up) and the
// side (z across, y up), drawn to one scale per model, with dimension lines,
// a light grid and, where the unit is known, a standing person 1.75 m tall
// beside it. Drawn with Cairo into a PNG or an SVG file.
//
// The outline comes from a density raster of the vertices, filled as they
// pass, so that a model of any size draws in bounded memory.

#include <array>
#include <cstdint>
#include <string>

#include "picture/DensityRaster.h"

namespace zivore::picture {

// One model of the picture (the source or the destination) and how it is labelled.
struct ModelViews {
    // "Source" or "Destination".
    std::string title;
    // The unit's name ("cm") and its length in metres, or "" and 0 when no
    // unit is known.
    std::string unit;
    double metresPerUnit = 0;
    // The sizes along x, y and z as the report prints them.
    std::array<std::string, 3> sizeTexts;
    DensityRaster front;  // (x, y)
    DensityRaster side;   // (z, y)

    // A vertex with the axes `given` (bit i for axis i) set; the views need
    // x and y, or z and y.
    void Add(const std::array<double, 3>& point, unsigned given);
};

struct Picture {
    // The line above the views: the source's name, its vertices, the factor.
    std::string caption;
    ModelViews source;
    ModelViews destination;
};

// Where a model's views lie in the picture, in pixels from its top left
// corner, and the scale they are drawn at: the model's point (u, v) of a view
// is at (left + (u - minU) * scale, ground - (v - minV) * scale).
struct ViewPlace {
    double left = 0;
    double ground = 0;
    double scale = 0;
};

struct RowPlace {
    ViewPlace front;
    ViewPlace side;
    // The person's height in pixels, 0 when none is drawn.
    double personHeight = 0;
    // Why no person is drawn, or "".
    std::string personNote;
};

inline constexpr int kPictureWidth = 1280;
inline constexpr int kPictureHeight = 900;

// The places of a model's views: row 0 the source, row 1 the destination.
RowPlace PlaceRow(const ModelViews& views, int row);

enum class PictureFormat { Png, Svg };

// The format a file name asks for by its ending (.png or .svg, in any case).
bool PictureFormatOf(const std::string& fileName, PictureFormat& format);

// The picture's bytes in the format.
std::string DrawPicture(Picture& picture, PictureFormat format);

}  // namespace zivore::picture
