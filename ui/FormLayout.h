#pragma once
// The main window as data, for every front end: its caption, place and outer
// size, and each control's kind, parent, place, size, caption, hint and
// initial state in the design's pixels (96 per inch, a window font 13 pixels
// high). The Qt front end holds the same layout in its form description
// (qt/ZivoreMain2.ui), which its tests check against this table; the Win32
// front end builds its window from it.

#include <array>
#include <optional>
#include <string_view>

namespace zivore::form {

inline constexpr std::string_view kWindowCaption = "Polyvance Zivore 3.0";
inline constexpr int kWindowLeft = 218;
inline constexpr int kWindowTop = 138;
// Frame, caption bar and menu bar included; never scaled.
inline constexpr int kOuterWidth = 440;
inline constexpr int kOuterHeight = 425;
// The text height of the font the layout was designed with.
inline constexpr int kDesignTextHeight = 13;
// The window font: 8 points, 11 pixels at 96 per inch; the two large labels'
// font: 18 points, 24 pixels.
inline constexpr std::string_view kWindowFontFamily = "MS Sans Serif";
inline constexpr int kWindowFontPoints = 8;
inline constexpr int kLabelFontPoints = 18;

// The maker's credit line (Label2's caption, the About text's last line) and
// the contact address its hint ends in.
inline constexpr std::string_view kCreditLine = "Zivore project";
inline constexpr std::string_view kContact = "the Zivore project's issue tracker";

// The timing of the hints, in milliseconds: the pause before the first hint,
// the pause before the next one while a hint is showing, and how long a hint
// shows.
inline constexpr int kHintPause = 500;
inline constexpr int kHintShortPause = 50;
inline constexpr int kHintShowTime = 2500;

enum class Kind { Label, Image, Edit, Button, GroupBox, RadioButton };

// Every control of the window, in the order of the form description.
enum class Control {
    Label2,
    Logo,
    Label1,
    FromFile,
    InputButton,
    OutputButton,
    ToFile,
    ConvertButton,
    ScalingGroup,
    Label3,
    ScaleFactor,
    Enlarge,
    Reduce,
    ExitButton,
    CentringBox,
    CentringOn,
    CentringOff,
    GroupBox1,
    RadioButton1,
    RadioButton2,
};
inline constexpr int kControlCount = 20;

struct ControlSpec {
    Control control;
    std::string_view name;
    Kind kind;
    // The group box the control stands in; none for the window itself.
    std::optional<Control> parent;
    // Relative to the parent's client area, in design pixels.
    int left, top, width, height;
    std::string_view caption;
    // Empty: the control has no hint of its own.
    std::string_view hint;
    bool enabled;
    bool checked;  // radio buttons only
    // Place in the keyboard order among its siblings; -1 for controls that
    // never take the focus.
    int tabOrder;
    // The name a screen reader announces, by the control's role; empty for
    // controls that only decorate.
    std::string_view accessibleName;
};

const std::array<ControlSpec, kControlCount>& Controls();
const ControlSpec& Spec(Control control);

// The place of the control relative to the window's client area (a control
// in a group box adds the box's place), in design pixels.
struct Rect {
    int left, top, width, height;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};
Rect PlaceInWindow(Control control);

// A design length scaled by the window font's text height over 13, rounded
// to the nearest pixel.
int ScaledLength(int designLength, int textHeight);

// The dialogs' filters: the text each shows and the pattern it matches.
struct FileFilter {
    std::string_view text;
    std::string_view pattern;
};
inline constexpr std::array<FileFilter, 2> kOpenFilters = {
    {{"Obj Files (*.OBJ)", "*.obj"}, {"All Files (*.*)", "*.*"}}};
inline constexpr std::array<FileFilter, 1> kSaveFilters = {{{"OBJ Files (*.OBJ)", "*.obj"}}};

// Where a file dialog of `width` × `height` goes in a free area: centred
// across it, its top a third of the way down the space left above and below.
struct Point {
    int x, y;
};
Point DialogPlace(const Rect& area, int width, int height);

}  // namespace zivore::form
