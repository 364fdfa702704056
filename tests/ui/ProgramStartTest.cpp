// The program's start without a toolkit: its arguments, the title rule, and
// the layout data both front ends build from.

#include "ProgramStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FormLayout.h"

namespace zivore {
namespace {

using Action = StartRequest::Action;

// One row of the table: `arguments` leaves out the program's own name, so an empty list is a start
// without arguments. `names` stays empty where help or the version is asked for, even when a name
// follows the option.
struct ArgumentsCase {
    std::vector<std::string> arguments;
    Action action;
    std::vector<std::string> names;
};

TEST(StartArguments, HelpVersionAndNames) {
    const std::vector<ArgumentsCase> cases = {
        {{}, Action::OpenWindow, {}},
        {{"a.obj", "b.obj"}, Action::OpenWindow, {"a.obj", "b.obj"}},
        {{"--help"}, Action::ShowHelp, {}},
        {{"--version", "a.obj"}, Action::ShowVersion, {}},
        // After "--" every argument is a name, a dash or not.
        {{"--", "--help"}, Action::OpenWindow, {"--help"}},
        {{"--", "-model.obj", "--"}, Action::OpenWindow, {"-model.obj", "--"}},
        // After a name the options are over too.
        {{"a.obj", "--help"}, Action::OpenWindow, {"a.obj", "--help"}},
        // A name starting with one dash is a name, as it always was.
        {{"-x.obj"}, Action::OpenWindow, {"-x.obj"}},
    };
    for (const ArgumentsCase& c : cases) {
        const StartRequest request = ParseStartArguments(c.arguments);
        EXPECT_EQ(request.action, c.action) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(request.names, c.names) << ::testing::PrintToString(c.arguments);
    }
}

TEST(StartArguments, TextsNameTheOptionsAndTheVersion) {
    const std::string usage = UsageText("zivore", "Toolkit options.");
    // With a start position of 0, `rfind` can match only at the very beginning, so 0 means that
    // the text starts with this line; a match further down gives npos.
    EXPECT_EQ(usage.rfind("Usage: zivore [FILE [DESTINATION]]\n", 0), 0U);
    // The two blanks after "--" matter: a bare "--" would already be found inside "--help", and a
    // missing entry for it would go unnoticed.
    for (const char* option : {"--help", "--version", "--  "}) EXPECT_NE(usage.find(option), std::string::npos);
    // 18 is the length of the expected ending, 16 characters and two line feeds. The leading line
    // feed checks that the toolkit's text starts on a line of its own.
    EXPECT_EQ(usage.substr(usage.size() - 18), "\nToolkit options.\n");
    EXPECT_EQ(VersionText(), std::string("zivore ") + ZIVORE_VERSION + "\n");
}

TEST(Title, PartsOfTheProgramFilesName) {
    struct Case {
        const char* path;
        const char* separators;
        const char* first;
        const char* rest;
    };
    // The name starts after the last of any of the separator characters and ends before its first
    // dot, so "scale.obj.exe" leaves "scale" and ".hidden" leaves nothing; dots in directories do
    // not count. In the row with "chelle" the literal is split because a hex escape takes in every
    // hex digit that follows, and the "c" is one.
    const Case cases[] = {
        {"/opt/tools/scale.obj.exe", "/", "s", "cale"},
        {"C:\\Program Files\\Zivore\\RESIZER.EXE", "\\/", "R", "ESIZER"},
        {"C:/mixed\\OBJ2", "\\/", "O", "BJ2"},
        {"/home/a.b/bin.d/Tool", "/", "T", "ool"},
        {"/x/.hidden", "/", "", ""},
        {"/x/y/", "/", "", ""},
        {"Q", "/", "Q", ""},
        // The first character is one code point however many bytes it takes.
        {"/x/\xC3\xA9"
         "chelle",
         "/", "\xC3\xA9", "chelle"},
        {"/x/\xF0\x90\x90\xA8\xF0\x90\x90\x80", "/", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},
        // A backslash is a character of the name where it is no separator.
        {"/x/a\\b.exe", "/", "a", "\\b"},
    };
    for (const Case& c : cases) {
        const TitleParts parts = SplitTitle(c.path, c.separators);
        EXPECT_EQ(parts.first, c.first) << c.path;
        EXPECT_EQ(parts.rest, c.rest) << c.path;
    }
}

TEST(Layout, ScaledLengthsRoundToTheNearestPixel) {
    struct Case {
        int length, textHeight, scaled;
    };
    // Lengths are designed for a text height of 13, where they stay as they are: 281 at 16 is 281
    // * 16 / 13 = 345.8, so 346. The negative row guards the rounding below zero: -6 at 16 is -7.4
    // and must give -7, while adding a half and cutting off the fraction would give -6.
    const Case cases[] = {{281, 13, 281}, {281, 16, 346}, {75, 15, 87}, {8, 20, 12}, {440, 26, 880},
                          {-6, 16, -7},   {0, 16, 0},     {1, 6, 0},    {2, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(form::ScaledLength(c.length, c.textHeight), c.scaled) << c.length << " at " << c.textHeight;
    }
    EXPECT_THROW(form::ScaledLength(10, 0), std::invalid_argument);
}

TEST(Layout, NoTwoControlsOverlapAndBoxesHoldTheirControls) {
    for (const form::ControlSpec& a : form::Controls()) {
        const form::Rect ra = form::PlaceInWindow(a.control);
        if (a.parent) {
            const form::ControlSpec& box = form::Spec(*a.parent);
            EXPECT_EQ(box.kind, form::Kind::GroupBox) << a.name;
            // A control's left and top count from its box's corner, so they are compared with the
            // box's size alone. The strict comparison keeps at least one pixel free before the
            // right and bottom edges.
            EXPECT_LT(a.left + a.width, box.width) << a.name;
            EXPECT_LT(a.top + a.height, box.height) << a.name;
        }
        for (const form::ControlSpec& b : form::Controls()) {
            // A box and the controls inside it are the only overlaps.
            if (a.control == b.control || a.parent == b.control || b.parent == a.control) continue;
            const form::Rect rb = form::PlaceInWindow(b.control);
            // All comparisons are strict, so two rectangles that merely share an edge count as
            // apart.
            const bool overlap =
                ra.left < rb.Right() && rb.left < ra.Right() && ra.top < rb.Bottom() && rb.top < ra.Bottom();
            EXPECT_FALSE(overlap) << a.name << " and " << b.name;
        }
    }
    // The loop above relies on PlaceInWindow, so one result is checked against fixed numbers, 104
    // and 216, each the sum of two offsets.
    const form::Rect scale = form::PlaceInWindow(form::Control::ScaleFactor);
    EXPECT_EQ(scale.left, 32 + 72);
    EXPECT_EQ(scale.top, 200 + 16);
}

TEST(Layout, KeyboardOrderAmongSiblingsHasNoGapsOrTwins) {
    // List 0 takes the controls that lie directly in the window, and list p + 1 those whose parent
    // has the value p. Without the shift, the children of the control with value 0 would be mixed
    // with the window's own.
    std::vector<std::vector<int>> orders(form::kControlCount + 1);
    for (const form::ControlSpec& spec : form::Controls()) {
        // A negative order marks a control outside the keyboard order; left in, it would sort to
        // the front and shift every later comparison.
        if (spec.tabOrder < 0) continue;
        const std::size_t parent = spec.parent ? static_cast<std::size_t>(*spec.parent) + 1 : 0;
        orders[parent].push_back(spec.tabOrder);
    }
    for (std::vector<int>& order : orders) {
        std::sort(order.begin(), order.end());
        // Once sorted, the orders must equal their indexes: 0, 1, 1 fails at index 2 and 0, 2
        // fails at index 1. A parent without ordered children has an empty list and passes.
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i));
    }
}

TEST(Layout, DialogsCentreAcrossAndATopThirdDown) {
    // Half the spare width and a third of the spare height: (1024 - 424) / 2 = 300 and (768 - 318)
    // / 3 = 150. The second dialog fills its area, which leaves no spare room, so the area's own
    // corner must come back.
    const form::Point place = form::DialogPlace({0, 0, 1024, 768}, 424, 318);
    EXPECT_EQ(place.x, 300);
    EXPECT_EQ(place.y, 150);
    const form::Point offset = form::DialogPlace({100, 30, 800, 600}, 800, 600);
    EXPECT_EQ(offset.x, 100);
    EXPECT_EQ(offset.y, 30);
}

}  // namespace
}  // namespace zivore
