// The picture module's entry point: the request taken back into a picture,
// drawn with Cairo, and its bytes handed to the caller. Nothing is thrown
// across: every error comes back as its text.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "picture/ModelPicture.h"
#include "picture/PictureModule.h"
#include "picture/PictureRequest.h"

namespace {

// The text of the last error, kept until the next call.
std::string& LastError() {
    static std::string text;
    return text;
}

const char* Draw(const ZivorePictureRequest* request) {
    namespace picture = zivore::picture;
    try {
        if (request == nullptr || request->write == nullptr) {
            throw std::invalid_argument("the picture request has nowhere to write");
        }
        if (request->format != ZIVORE_PICTURE_PNG && request->format != ZIVORE_PICTURE_SVG) {
            throw std::invalid_argument("the picture request asks for a format of number " +
                                        std::to_string(request->format) + ", which is neither PNG nor SVG");
        }
        picture::Picture picture = picture::PictureOf(*request);
        const picture::PictureFormat format =
            request->format == ZIVORE_PICTURE_SVG ? picture::PictureFormat::Svg : picture::PictureFormat::Png;
        const std::string bytes = picture::DrawPicture(picture, format);
        request->write(request->closure, bytes.data(), bytes.size());
        return nullptr;
    } catch (const std::bad_alloc&) {
        LastError() = "the picture could not be drawn: out of memory";
    } catch (const std::exception& e) {
        LastError() = e.what();
    } catch (...) {
        LastError() = "the picture could not be drawn";
    }
    return LastError().c_str();
}

}  // namespace

extern "C" __attribute__((visibility("default")))
const ZivorePictureModule zivore_picture_module = {ZIVORE_PICTURE_MODULE_VERSION, Draw};
