// The window's actions without a toolkit: a fake view stands in for the
// controls and, like a toolkit, runs a box's change action whenever its text
// changes. The conversions run through the system's file layer in a
// temporary folder.

#include "FormActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "PortableMkdtemp.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

class FakeView final : public FormView {
public:
    std::string Text(Box box) const override { return texts.at(box); }
    void SetText(Box box, const std::string& text) override {
        log.push_back("set " + Name(box) + " " + text);
        if (texts[box] == text) return;
        texts[box] = text;
        if (actions == nullptr) return;
        switch (box) {
        case Box::FromFile:
            actions->FromFileChange();
            break;
        case Box::ToFile:
            actions->ToFileChange();
            break;
        case Box::ScaleFactor:
            actions->ScaleFactorChange();
            break;
        }
    }
    bool EnlargeChecked() const override { return enlarge; }
    bool ReduceChecked() const override { return !enlarge; }
    void SetConvertEnabled(bool enabled) override { convertEnabled = enabled; }
    std::optional<std::string> RunDialog(FileDialog dialog, const std::string& name) override {
        log.push_back(std::string(dialog == FileDialog::Open ? "open" : "save") + " dialog with '" + name + "'");
        return dialogAnswer;
    }
    void ShowNotice(const std::string& text) override { log.push_back("notice " + text); }
    void Beep() override { log.push_back("beep"); }
    void ShowWaitCursor(bool on) override { log.push_back(on ? "wait on" : "wait off"); }
    void CloseWindow() override { log.push_back("close"); }

    static std::string Name(Box box) {
        return box == Box::FromFile ? "FromFile" : box == Box::ToFile ? "ToFile" : "ScaleFactor";
    }

    std::map<Box, std::string> texts{{Box::FromFile, ""}, {Box::ToFile, ""}, {Box::ScaleFactor, "100"}};
    bool enlarge = true;
    bool convertEnabled = false;
    std::optional<std::string> dialogAnswer;
    std::vector<std::string> log;
    FormActions* actions = nullptr;
};

class FormActionsTest : public ::testing::Test {
protected:
    FormActionsTest() { view_.actions = &actions_; }

    // Types into a box: the whole new text at once.
    void Type(Box box, const std::string& text) { view_.SetText(box, text); }

    // The message of the error the action raises, or nothing.
    template <class Action>
    std::optional<std::string> ErrorOf(Action action) {
        try {
            action();
        } catch (...) {
            return ErrorTextOf(std::current_exception());
        }
        return std::nullopt;
    }

    ConversionState state_;
    FakeView view_;
    FormActions actions_{state_, view_};
};

// The Convert button after each change, from a window with both names set
// unless the row empties one.
struct ChangeCase {
    const char* what;
    std::string from, to, scale;
    bool enabled;
    bool error;  // the change shows an error box, the button as it was
};

class ConvertButtonState : public FormActionsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ConvertButtonState, FollowsTheLastChange) {
    const ChangeCase& c = GetParam();
    // Both names first, then the scale text (its change runs last), then
    // the names again where the row changes them.
    Type(Box::FromFile, "a.obj");
    Type(Box::ToFile, "b.obj");
    view_.convertEnabled = true;
    const std::optional<std::string> error = ErrorOf([&] { Type(Box::ScaleFactor, c.scale); });
    if (c.from != "a.obj") Type(Box::FromFile, c.from);
    if (c.to != "b.obj") Type(Box::ToFile, c.to);
    EXPECT_EQ(view_.convertEnabled, c.enabled) << c.what;
    EXPECT_EQ(error.has_value(), c.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         ConvertButtonState,
                         ::testing::Values(ChangeCase{"all set", "a.obj", "b.obj", "2.5", true, false},
                                           ChangeCase{"zero", "a.obj", "b.obj", "0", false, false},
                                           ChangeCase{"minus zero", "a.obj", "b.obj", "-0", false, false},
                                           ChangeCase{"zero point zero", "a.obj", "b.obj", "0.0", false, false},
                                           ChangeCase{"negative", "a.obj", "b.obj", "-3", true, false},
                                           // Not a number: an error, the button kept enabled.
                                           ChangeCase{"letters", "a.obj", "b.obj", "abc", true, true},
                                           ChangeCase{"emptied scale", "a.obj", "b.obj", "", true, true},
                                           ChangeCase{"lone minus", "a.obj", "b.obj", "-", true, true},
                                           // A name changed after a zero scale enables again: the
                                           // scale text is not parsed there.
                                           ChangeCase{"name after zero", "c.obj", "b.obj", "0", true, false},
                                           ChangeCase{"blank name counts", "a.obj", " ", "0", true, false},
                                           ChangeCase{"name emptied", "", "b.obj", "2", false, false}));

TEST_F(FormActionsTest, ScaleChangeWithANameMissingDisablesAndParsesNothing) {
    Type(Box::FromFile, "a.obj");
    view_.convertEnabled = true;
    EXPECT_EQ(ErrorOf([&] { Type(Box::ScaleFactor, ""); }), std::nullopt);
    EXPECT_FALSE(view_.convertEnabled);
}

TEST_F(FormActionsTest, ScaleChangeSetsTheFactorOfTheChosenMode) {
    Type(Box::FromFile, "a.obj");
    Type(Box::ToFile, "b.obj");
    Type(Box::ScaleFactor, "4");
    EXPECT_EQ(state_.Factor, ToReal6(ParseNumber("4", '.')));
    view_.enlarge = false;
    Type(Box::ScaleFactor, "8");
    EXPECT_EQ(state_.Factor, ToReal6(ParseNumber("0.125", '.')));
    // Switching the mode alone touches neither the factor nor the button.
    view_.enlarge = true;
    actions_.EnlargeClick();
    EXPECT_EQ(state_.Factor, ToReal6(ParseNumber("0.125", '.')));
}

TEST_F(FormActionsTest, TooLargeAFactorKeepsTheOldOneAndTheButtonEnabled) {
    Type(Box::FromFile, "a.obj");
    Type(Box::ToFile, "b.obj");
    Type(Box::ScaleFactor, "3");
    const Real6 before = state_.Factor;
    EXPECT_EQ(ErrorOf([&] { Type(Box::ScaleFactor, "1e39"); }), "Floating point overflow.");
    EXPECT_EQ(state_.Factor, before);
    EXPECT_TRUE(view_.convertEnabled);
}

TEST_F(FormActionsTest, ScaleTextFollowsTheLocalesDecimalMark) {
    state_.locale.decimalMark = ',';
    Type(Box::FromFile, "a.obj");
    Type(Box::ToFile, "b.obj");
    Type(Box::ScaleFactor, "2,5");
    EXPECT_EQ(state_.Factor, ToReal6(ParseNumber("2.5", '.')));
    EXPECT_TRUE(ErrorOf([&] { Type(Box::ScaleFactor, "2.5"); }).has_value());
}

// The save dialog's name, then the OBJ ending whether it was confirmed or not.
struct SaveCase {
    const char* what;
    std::string before;
    std::optional<std::string> chosen;
    std::string after;
};

class SaveDialogEnding : public FormActionsTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveDialogEnding, AppendsObjUnlessTheNameEndsInIt) {
    const SaveCase& c = GetParam();
    view_.texts[Box::ToFile] = c.before;
    view_.dialogAnswer = c.chosen;
    actions_.OutputButtonClick();
    EXPECT_EQ(view_.texts[Box::ToFile], c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         SaveDialogEnding,
                         ::testing::Values(SaveCase{"chosen without ending", "", "/m/out", "/m/out.obj"},
                                           SaveCase{"chosen with .OBJ", "", "/m/OUT.OBJ", "/m/OUT.OBJ"},
                                           SaveCase{"cancelled keeps and fixes", "x.txt", std::nullopt, "x.txt.obj"},
                                           SaveCase{".Obj does not count", "", "a.Obj", "a.Obj.obj"},
                                           SaveCase{"shorter than the ending", "", "obj", "obj.obj"},
                                           SaveCase{"cancelled while empty", "", std::nullopt, ""}));

TEST_F(FormActionsTest, DialogsOpenWithTheNameChosenLastTimeEach) {
    view_.dialogAnswer = "/m/first.obj";
    actions_.InputButtonClick();
    view_.dialogAnswer = std::nullopt;  // cancelled: the name stays remembered
    actions_.InputButtonClick();
    view_.dialogAnswer = "/m/out.obj";
    actions_.OutputButtonClick();
    actions_.OutputButtonClick();
    const std::vector<std::string> dialogs = {"open dialog with ''", "open dialog with '/m/first.obj'",
                                              "save dialog with ''", "save dialog with '/m/out.obj'"};
    std::vector<std::string> shown;
    for (const std::string& line : view_.log) {
        if (line.find(" dialog with ") != std::string::npos) shown.push_back(line);
    }
    EXPECT_EQ(shown, dialogs);
    EXPECT_EQ(view_.texts[Box::FromFile], "/m/first.obj");
}

TEST_F(FormActionsTest, StartNamesAndDropsFillTheBoxesAsTyping) {
    actions_.OpenWith({"a.obj", "b.obj", "ignored.obj"});
    EXPECT_EQ(view_.texts[Box::FromFile], "a.obj");
    EXPECT_EQ(view_.texts[Box::ToFile], "b.obj");
    EXPECT_TRUE(view_.convertEnabled);  // the change actions ran

    actions_.FileDropped("/d/c.obj", true);
    actions_.FileDropped("/d/s.obj", false);
    EXPECT_EQ(view_.texts[Box::ToFile], "/d/c.obj");
    EXPECT_EQ(view_.texts[Box::FromFile], "/d/s.obj");

    view_.texts[Box::FromFile] = "";
    actions_.OpenWith({});
    EXPECT_EQ(view_.texts[Box::FromFile], "");
}

TEST_F(FormActionsTest, AboutAndExit) {
    actions_.About1Click();
    actions_.ExitButtonClick();
    EXPECT_EQ(view_.log,
              (std::vector<std::string>{"notice  PolyVance  Zivore\n      Version 3.0\n     Zivore project", "close"}));
}

// Runs through the real file layer in a folder of the test's own.
class FormRunTest : public FormActionsTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-form-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        state_.today = [] { return CivilDate{2001, 3, 5}; };
        state_.threads = 1;
    }
    void TearDown() override {
        state_.DestFile.BindName("");
        state_.SourceFile.BindName("");
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(FormRunTest, ConvertWritesTheDestinationAndTellsInOrder) {
    Write(Path("chair.obj"), "v 1 2 3\nf 1 2 3\n");
    Type(Box::FromFile, Path("chair.obj"));
    Type(Box::ToFile, Path("big"));
    view_.log.clear();
    actions_.ConvertButtonClick();

    EXPECT_EQ(Read(Path("big.obj")),
              "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  1.00000000000000E+0002\r\n"
              "v 100 200 300\nf 1 2 3\n");
    // The ".obj" fix-up goes through the box (its change action runs), the
    // cursor is back before the notice, the beep comes first.
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait on", "set ToFile " + Path("big.obj"), "beep", "wait off",
                                                   "notice Conversion Complete"}));
    EXPECT_TRUE(view_.convertEnabled);
}

TEST_F(FormRunTest, ANoticeStopEndsTheRunNormally) {
    Type(Box::FromFile, Path("missing.obj"));
    Type(Box::ToFile, Path("out.obj"));
    view_.log.clear();
    actions_.ConvertButtonClick();
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait on", "wait off", "notice Source File does not exist"}));
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(FormRunTest, AFailedRunLeavesNoHiddenFileAndTheDestinationAsItWas) {
    // The last vertex overflows once scaled: the run fails after it has
    // written most of the new contents.
    std::string source;
    for (int i = 0; i < 20000; ++i) source += "v 1 2 3\n";
    source += "v 1e38 0 0\n";
    Write(Path("m.obj"), source);
    Write(Path("out.obj"), "old");
    Type(Box::FromFile, Path("m.obj"));
    Type(Box::ToFile, Path("out.obj"));
    view_.log.clear();

    EXPECT_EQ(ErrorOf([&] { actions_.ConvertButtonClick(); }), "Floating point overflow.");
    // Right after the error, before any other run.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"m.obj", "out.obj"}));
    EXPECT_EQ(Read(Path("out.obj")), "old");
    EXPECT_EQ(view_.log, (std::vector<std::string>{"wait on", "wait off"}));
    // The source is free again: it may be written to at once.
    std::ofstream(Path("m.obj"), std::ios::binary | std::ios::app) << "# more\n";
    EXPECT_EQ(Read(Path("m.obj")), source + "# more\n");
}

}  // namespace
}  // namespace zivore
