/*
 * Flattens a Picture into a plain struct of pointers and numbers for the module's C interface, and
 * rebuilds a Picture from such a struct on the other side. Both directions walk the same tree:
 * source and destination views, each with its texts and a front and a side raster. Checks are made
 * only on the way back, where RasterFrom throws on a raster it cannot read.
 */
#include "picture/PictureRequest.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zivore::picture {
namespace {

ZivorePictureRaster RasterOf(DensityRaster& raster) {
    // Finish runs before the grid is read, which is why the raster, and the whole Picture above
    // it, is taken by non-const reference.
    raster.Finish();
    const DensityRaster::Grid grid = raster.GridOf();
    ZivorePictureRaster out{};
    out.points = grid.points;
    out.minU = grid.minU;
    out.maxU = grid.maxU;
    out.minV = grid.minV;
    out.maxV = grid.maxV;
    out.uLo = grid.uLo;
    out.uCell = grid.uCell;
    out.vLo = grid.vLo;
    out.vCell = grid.vCell;
    // The side length travels with the counts so that RasterFrom can refuse a grid laid out for
    // another kCells.
    out.cells = DensityRaster::kCells;
    out.counts = grid.counts;
    return out;
}

ZivorePictureViews ViewsOf(ModelViews& views) {
    ZivorePictureViews out{};
    out.title = views.title.c_str();
    out.unit = views.unit.c_str();
    out.metresPerUnit = views.metresPerUnit;
    // The bound is the model's array, here and in ViewsFrom, so the struct's sizeTexts must have
    // at least as many places.
    for (std::size_t i = 0; i < views.sizeTexts.size(); ++i) out.sizeTexts[i] = views.sizeTexts[i].c_str();
    out.front = RasterOf(views.front);
    out.side = RasterOf(views.side);
    return out;
}

// A null pointer becomes an empty text, since a std::string must not be built from null.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

DensityRaster RasterFrom(const ZivorePictureRaster& raster) {
    // Tested first, so an empty raster passes whatever its cells and counts hold, a zeroed struct
    // included.
    if (raster.points == 0) return DensityRaster{};
    if (raster.cells != DensityRaster::kCells) {
        throw std::runtime_error("the picture's raster has " + std::to_string(raster.cells) + " cells a side, not " +
                                 std::to_string(DensityRaster::kCells));
    }
    if (raster.counts == nullptr) {
        throw std::runtime_error("the picture's raster of " + std::to_string(raster.points) + " points has no counts");
    }
    DensityRaster::Grid grid;
    grid.points = raster.points;
    grid.minU = raster.minU;
    grid.maxU = raster.maxU;
    grid.minV = raster.minV;
    grid.maxV = raster.maxV;
    grid.uLo = raster.uLo;
    grid.uCell = raster.uCell;
    grid.vLo = raster.vLo;
    grid.vCell = raster.vCell;
    grid.counts = raster.counts;
    return DensityRaster::Viewing(grid);
}

void ViewsFrom(const ZivorePictureViews& views, ModelViews& out) {
    out.title = Text(views.title);
    out.unit = Text(views.unit);
    out.metresPerUnit = views.metresPerUnit;
    for (std::size_t i = 0; i < out.sizeTexts.size(); ++i) out.sizeTexts[i] = Text(views.sizeTexts[i]);
    out.front = RasterFrom(views.front);
    out.side = RasterFrom(views.side);
}

}  // namespace

ZivorePictureRequest RequestOf(Picture& picture, PictureFormat format) {
    // Zeroed, so write stays null until the caller sets it, and Draw refuses a request without it.
    ZivorePictureRequest request{};
    request.caption = picture.caption.c_str();
    request.source = ViewsOf(picture.source);
    request.destination = ViewsOf(picture.destination);
    request.format = format == PictureFormat::Svg ? ZIVORE_PICTURE_SVG : ZIVORE_PICTURE_PNG;
    return request;
}

Picture PictureOf(const ZivorePictureRequest& request) {
    Picture picture;
    picture.caption = Text(request.caption);
    ViewsFrom(request.source, picture.source);
    ViewsFrom(request.destination, picture.destination);
    return picture;
}

}  // namespace zivore::picture
