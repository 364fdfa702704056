// Prints the main window's controls for compare-windows.py, one a line:
// "NAME LEFT TOP WIDTH HEIGHT frame|text", in pixels from the logo's control
// (the one place both front ends draw alike to the pixel), scaled for a
// window font of the text height given as the argument (13 unless given).

#include <cstdio>
#include <cstdlib>

#include "FormLayout.h"

int main(int argc, char** argv) {
    using namespace zivore::form;
    const int textHeight = argc > 1 ? std::atoi(argv[1]) : kDesignTextHeight;
    if (textHeight <= 0) return 64;
    auto scaled = [textHeight](int length) { return ScaledLength(length, textHeight); };
    const Rect logo = PlaceInWindow(Control::Logo);
    for (const ControlSpec& spec : Controls()) {
        if (spec.control == Control::Logo) continue;
        const Rect place = PlaceInWindow(spec.control);
        const bool frame = spec.kind == Kind::Edit || spec.kind == Kind::Button;
        std::printf("%.*s %d %d %d %d %s\n", static_cast<int>(spec.name.size()), spec.name.data(),
                    scaled(place.left) - scaled(logo.left), scaled(place.top) - scaled(logo.top), scaled(place.width),
                    scaled(place.height), frame ? "frame" : "text");
    }
    return 0;
}
