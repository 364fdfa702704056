#pragma once
// The interface between zivore-cli and its picture module, the shared object
// that draws the picture with Cairo. zivore-cli opens the module only when a
// picture is asked for, so that every other run starts without loading Cairo
// and the libraries it needs.
//
// Plain C types only: the module exports one ZivorePictureModule under the
// name ZIVORE_PICTURE_MODULE_SYMBOL, whose version zivore-cli checks before
// it reads anything else of it. The version is raised with every change of
// a struct below or of what one of its fields means; the version field stays
// first, so that any module's version can be read.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZIVORE_PICTURE_MODULE_VERSION 1u
#define ZIVORE_PICTURE_MODULE_SYMBOL "zivore_picture_module"
// The module's file name, beside zivore-cli in the build tree and in the
// installed library folder.
#define ZIVORE_PICTURE_MODULE_FILE "zivore-picture.so"

// A density raster as it stands after it was finished: its points, their
// exact extents, and the grid of cells x cells counts, row by row (v by u),
// with the lower edges and the sizes of its cells. counts is NULL when the
// raster holds no point.
typedef struct ZivorePictureRaster {
    uint64_t points;
    double minU, maxU, minV, maxV;
    double uLo, uCell, vLo, vCell;
    int32_t cells;
    const uint16_t* counts;
} ZivorePictureRaster;

// One model of the picture and its labels (UTF-8, NUL-ended): the title,
// the unit's name ("" when no unit is known) and its length in metres (0
// then), and the sizes along x, y and z as the report prints them.
typedef struct ZivorePictureViews {
    const char* title;
    const char* unit;
    double metresPerUnit;
    const char* sizeTexts[3];
    ZivorePictureRaster front;  // (x, y)
    ZivorePictureRaster side;   // (z, y)
} ZivorePictureViews;

enum { ZIVORE_PICTURE_PNG = 0, ZIVORE_PICTURE_SVG = 1 };

typedef struct ZivorePictureRequest {
    const char* caption;
    ZivorePictureViews source;
    ZivorePictureViews destination;
    int32_t format;
    // Takes the picture's bytes, in one or more pieces.
    void (*write)(void* closure, const char* bytes, size_t length);
    void* closure;
} ZivorePictureRequest;

typedef struct ZivorePictureModule {
    uint32_t version;
    // Draws the picture and hands its bytes to request->write. Returns NULL,
    // or why no picture was drawn: a text that stays until the next call.
    const char* (*draw)(const ZivorePictureRequest* request);
} ZivorePictureModule;

#ifdef __cplusplus
}
#endif
