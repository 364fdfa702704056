// The parts of the picture that zivore-cli fills and checks itself, without
// Cairo: the views a vertex goes into and the format a file name asks for.

#include "picture/ModelPicture.h"

namespace zivore::picture {

void ModelViews::Add(const std::array<double, 3>& point, unsigned given) {
    if ((given & 3u) == 3u) front.Add(point[0], point[1]);
    if ((given & 6u) == 6u) side.Add(point[2], point[1]);
}

bool PictureFormatOf(const std::string& fileName, PictureFormat& format) {
    if (fileName.size() < 4) return false;
    std::string ending = fileName.substr(fileName.size() - 4);
    for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ending == ".png") {
        format = PictureFormat::Png;
        return true;
    }
    if (ending == ".svg") {
        format = PictureFormat::Svg;
        return true;
    }
    return false;
}

}  // namespace zivore::picture
