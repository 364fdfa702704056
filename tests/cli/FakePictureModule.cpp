// Picture modules that are not the right one, for the tests of how
// zivore-cli refuses them: built once per kind.
//   FAKE_NO_ENTRY    a shared object without the entry point
//   FAKE_VERSION=N   the entry point of another version of the interface
//   FAKE_FAILS       the right version, whose drawing fails

#include "picture/PictureModule.h"

#if defined(FAKE_NO_ENTRY)

extern "C" {
__attribute__((visibility("default"))) int zivore_something_else = 1;
}

#else

namespace {

const char* Draw(const ZivorePictureRequest* /*request*/) {
#ifdef FAKE_FAILS
    return "the picture could not be drawn: no room left for it";
#else
    return nullptr;
#endif
}

}  // namespace

#ifndef FAKE_VERSION
#define FAKE_VERSION ZIVORE_PICTURE_MODULE_VERSION
#endif

extern "C" __attribute__((visibility("default")))
const ZivorePictureModule zivore_picture_module = {FAKE_VERSION, Draw};

#endif
