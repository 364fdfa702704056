/*
 * Keeps the window's design as one compile-time table and derives positions and sizes from it. The
 * rows follow the order of the Control values, so Spec finds one by plain indexing, and
 * PlaceInWindow calls it for a control and again for its group box. Static assertions tie the
 * table to the enumeration and to the contact text.
 */
#include "FormLayout.h"

#include <stdexcept>

namespace zivore::form {
namespace {

constexpr std::string_view kNotAvailable = "Feature not available in this version";
constexpr std::string_view kBeforeScaling = "Filename and path before scaling";
constexpr std::string_view kAfterScaling = "Filename and path after scaling";

using enum Control;
using enum Kind;
constexpr std::optional<Control> kWindow;

// Label2's hint: the credit line's contact.
constexpr std::string_view kCommentsHint = "Comments please to: the Zivore project's issue tracker";
// The hint repeats the contact as a literal. The 20 characters skipped are its lead-in and the
// blank after it, so changing one text alone stops the build.
static_assert(kCommentsHint.substr(20) == kContact);

// Tab positions restart inside each group box: ScalingGroup is 5 in the window, while ScaleFactor,
// Enlarge and Reduce are 0, 1 and 2 within it.
constexpr std::array<ControlSpec, kControlCount> kControls = {{
    {Label2, "Label2", Label, kWindow, 152, 328, 128, 29, kCreditLine, kCommentsHint, true, false, -1, ""},
    {Logo, "Logo", Image, kWindow, 32, 8, 153, 49, "",
     "Polyvance is a suite of programs for manipulating files in .OBJ format. ", true, false, -1, "Polyvance logo"},
    {Label1, "Label1", Label, kWindow, 200, 24, 119, 29, "Zivore 3.0c",
     "Enlarges or reduces .OBJ files for transfer between Poser and other 3D programs", true, false, -1, ""},
    {FromFile, "FromFile", Edit, kWindow, 32, 90, 281, 21, "", kBeforeScaling, true, false, 0, "Source file"},
    {InputButton, "InputButton", Button, kWindow, 326, 88, 75, 25, "Input File", kBeforeScaling, true, false, 1, ""},
    {OutputButton, "OutputButton", Button, kWindow, 326, 128, 75, 25, "Output File", kAfterScaling, true, false, 2, ""},
    {ToFile, "ToFile", Edit, kWindow, 32, 130, 281, 21, "", kAfterScaling, true, false, 3, "Destination file"},
    {ConvertButton, "ConvertButton", Button, kWindow, 326, 328, 75, 25, "Convert", "Perform conversion", false, false,
     4, ""},
    {ScalingGroup, "ScalingGroup", GroupBox, kWindow, 32, 200, 161, 65, "Scaling", "", true, false, 5, ""},
    {Label3, "Label3", Label, ScalingGroup, 80, 44, 60, 13, "Scale Factor", "", true, false, -1, ""},
    {ScaleFactor, "ScaleFactor", Edit, ScalingGroup, 72, 16, 81, 21, "100",
     "Enter a positive integer or decimal number for scale factor (default = 100)", true, false, 0, "Scale factor"},
    {Enlarge, "Enlarge", RadioButton, ScalingGroup, 8, 16, 57, 17, "Enlarge", "Used when transferring from Poser", true,
     true, 1, ""},
    {Reduce, "Reduce", RadioButton, ScalingGroup, 8, 40, 57, 17, "Reduce", "Used when transferring to Poser", true,
     false, 2, ""},
    {ExitButton, "ExitButton", Button, kWindow, 30, 328, 75, 25, "Exit", "Quit Polyvance Zivore", true, false, 6, ""},
    {CentringBox, "CentringBox", GroupBox, kWindow, 200, 200, 97, 65, "Centring", kNotAvailable, true, false, 7, ""},
    {CentringOn, "CentringOn", RadioButton, CentringBox, 8, 16, 41, 17, "On", kNotAvailable, false, false, 0, ""},
    {CentringOff, "CentringOff", RadioButton, CentringBox, 8, 40, 81, 17, "Off (default)", kNotAvailable, false, true,
     1, ""},
    {GroupBox1, "GroupBox1", GroupBox, kWindow, 304, 200, 97, 65, "Auto-Rotation", kNotAvailable, true, false, 8, ""},
    {RadioButton1, "RadioButton1", RadioButton, GroupBox1, 8, 16, 81, 17, "On (default)", kNotAvailable, false, true, 0,
     ""},
    {RadioButton2, "RadioButton2", RadioButton, GroupBox1, 8, 40, 49, 17, "Off", kNotAvailable, false, false, 1, ""},
}};

// Leaving out the last row is caught too: the array would then end in a zeroed row, whose control
// is Label2 and not the value 19.
constexpr bool InOrder() {
    for (int i = 0; i < kControlCount; ++i) {
        if (static_cast<int>(kControls[static_cast<std::size_t>(i)].control) != i) return false;
    }
    return true;
}
static_assert(InOrder(), "the table is indexed by Control");

}  // namespace

const std::array<ControlSpec, kControlCount>& Controls() { return kControls; }

const ControlSpec& Spec(Control control) { return kControls[static_cast<std::size_t>(control)]; }

Rect PlaceInWindow(Control control) {
    const ControlSpec& spec = Spec(control);
    Rect place{spec.left, spec.top, spec.width, spec.height};
    // One step up is enough, as the group boxes stand in the window itself. ScaleFactor at 72, 16
    // in ScalingGroup at 32, 200 gives 104, 216.
    if (spec.parent) {
        const ControlSpec& box = Spec(*spec.parent);
        place.left += box.left;
        place.top += box.top;
    }
    return place;
}

int ScaledLength(int designLength, int textHeight) {
    if (textHeight <= 0) throw std::invalid_argument("a text height must be positive");
    // With 13 as the divisor there are no halves to round.
    const int product = designLength * textHeight;
    const int half = kDesignTextHeight / 2;
    // Division drops the fraction, so adding 6 first rounds to nearest: 75 at text height 16 is
    // 1200, and 1206 / 13 gives 92. Negative products are rounded by their size, so 8 gives 10 and
    // -8 gives -10.
    return product >= 0 ? (product + half) / kDesignTextHeight : -((-product + half) / kDesignTextHeight);
}

Point DialogPlace(const Rect& area, int width, int height) {
    // A 400 × 400 dialog in a 1000 × 700 area at 0, 0 goes to 300, 100. One 1200 wide starts at
    // -100, outside the area.
    return {area.left + (area.width - width) / 2, area.top + (area.height - height) / 3};
}

}  // namespace zivore::form
