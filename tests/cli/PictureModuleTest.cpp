// The picture module: a picture handed to it draws the very bytes the
// drawing itself makes, and a request it cannot read gets an error back.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <regex>
#include <stdexcept>
#include <string>

#include "picture/ModelPicture.h"
#include "picture/PictureModule.h"
#include "picture/PictureRequest.h"

namespace zivore::picture {
namespace {

const ZivorePictureModule& Module() {
    static const ZivorePictureModule* module = [] {
        void* handle = dlopen(ZIVORE_PICTURE_MODULE, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        return handle == nullptr ? nullptr
                                 : static_cast<const ZivorePictureModule*>(dlsym(handle, ZIVORE_PICTURE_MODULE_SYMBOL));
    }();
    if (module == nullptr) throw std::runtime_error("no picture module");
    return *module;
}

void Append(void* closure, const char* bytes, std::size_t length) {
    static_cast<std::string*>(closure)->append(bytes, length);
}

// The module's bytes, or its error after "error: ".
std::string ThroughModule(ZivorePictureRequest request) {
    std::string bytes;
    request.write = Append;
    request.closure = &bytes;
    const char* error = Module().draw(&request);
    return error != nullptr ? "error: " + std::string(error) + (bytes.empty() ? "" : " (and bytes written)") : bytes;
}

// Cairo numbers the surfaces and images of an SVG on from those of the
// process's earlier pictures: in one process, two drawings of one picture
// differ in those numbers alone.
std::string Comparable(const std::string& bytes, PictureFormat format) {
    if (format == PictureFormat::Png) return bytes;
    static const std::regex numbered("(surface|image)[0-9]+");
    return std::regex_replace(bytes, numbered, "$1#");
}

enum class Kind { Grown, OnePoint, FrontOnly };

// Pictures that take every path of a raster across: grids that grew on
// every side and were turned round, one point moved by a zero scale, and a
// model with no side view; texts that SVG escapes.
Picture Sample(Kind kind) {
    Picture picture;
    picture.caption = "a <model> & its \"size\"";
    picture.source.title = "Source";
    picture.destination.title = "Destination";
    switch (kind) {
    case Kind::Grown:
        picture.source.unit = "cm";
        picture.source.metresPerUnit = 0.01;
        picture.destination.unit = "in";
        picture.destination.metresPerUnit = 0.0254;
        for (int i = 0; i < 5000; ++i) {
            const std::array<double, 3> p = {1 + (i % 70) * 1e-2, 2 + (i / 70) * 3e-2, -(i % 13) * 0.5};
            picture.source.Add(p, 7);
            picture.destination.Add(p, 7);
        }
        for (const double far : {40.0, -30.0, 0.5, 90.0}) {
            picture.source.Add({far, -far / 2, far / 3}, 7);
            picture.destination.Add({far, -far / 2, far / 3}, 7);
        }
        picture.destination.front.Finish();
        picture.destination.side.Finish();
        picture.destination.front.Transform(-2.5, 3, -1);
        picture.destination.side.Transform(-2.5, 7, -1);
        break;
    case Kind::OnePoint:
        picture.source.Add({1.5, -2, 8}, 7);
        picture.destination.Add({1.5, -2, 8}, 7);
        picture.destination.front.Finish();
        picture.destination.side.Finish();
        picture.destination.front.Transform(0, 4, 5);
        picture.destination.side.Transform(0, 6, 5);
        break;
    case Kind::FrontOnly:
        for (int i = 0; i < 300; ++i) {
            picture.source.Add({i * 0.25, (i % 17) * 0.5, 0}, 3);
            picture.destination.Add({i * 2.5, (i % 17) * 5.0, 0}, 3);
        }
        break;
    }
    for (ModelViews* views : {&picture.source, &picture.destination}) views->sizeTexts = {"1.5", "-", "2 & 3"};
    return picture;
}

TEST(PictureModule, DrawsTheSameBytesAsTheDrawingItself) {
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"grown and turned round", Kind::Grown},
        {"one point under a zero scale", Kind::OnePoint},
        {"no side view", Kind::FrontOnly},
    };
    for (const auto& c : cases) {
        for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Svg}) {
            SCOPED_TRACE(std::string(c.name) + (format == PictureFormat::Png ? ", PNG" : ", SVG"));
            Picture direct = Sample(c.kind);
            const std::string expected = DrawPicture(direct, format);
            Picture handed = Sample(c.kind);
            const std::string drawn = ThroughModule(RequestOf(handed, format));
            ASSERT_GT(expected.size(), std::size_t{100});
            EXPECT_TRUE(Comparable(drawn, format) == Comparable(expected, format)) << drawn.substr(0, 200);
        }
    }
}

TEST(PictureModule, ARequestItCannotReadGetsItsErrorAndNoBytes) {
    Picture picture = Sample(Kind::FrontOnly);
    const ZivorePictureRequest good = RequestOf(picture, PictureFormat::Png);
    ZivorePictureRequest format = good;
    format.format = 7;
    ZivorePictureRequest cells = good;
    cells.destination.front.cells = 512;
    // A raster with points but no counts.
    ZivorePictureRequest counts = good;
    counts.source.front.counts = nullptr;
    const struct {
        const char* name;
        ZivorePictureRequest request;
        const char* error;
    } cases[] = {
        {"an unknown format", format,
         "error: the picture request asks for a format of number 7, which is neither PNG "
         "nor SVG"},
        {"a grid of another size", cells, "error: the picture's raster has 512 cells a side, not 1024"},
        {"no counts", counts, "error: the picture's raster of 300 points has no counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThroughModule(c.request), c.error);
    }
    // Nowhere to write.
    ZivorePictureRequest nowhere = good;
    const char* error = Module().draw(&nowhere);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error), "the picture request has nowhere to write");
}

}  // namespace
}  // namespace zivore::picture
