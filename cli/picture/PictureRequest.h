#pragma once
// A picture as the picture module's interface carries it, and back.

#include "picture/ModelPicture.h"
#include "picture/PictureModule.h"

namespace zivore::picture {

// The request to draw `picture` in `format`, its rasters finished first. It
// points into the picture, which must outlive it; write and closure are left
// for the caller.
ZivorePictureRequest RequestOf(Picture& picture, PictureFormat format);

// The picture a request describes, with copies of its texts; its rasters
// read the request's counts where they are, which must outlive it. Raises an
// error when the request is not one this side can read.
Picture PictureOf(const ZivorePictureRequest& request);

}  // namespace zivore::picture
