#pragma once
// The main window TForm1 of the Qt front end: built from its form
// description (ZivoreMain2.ui), its event actions those of the form logic
// (FormActions), which it serves as their FormView.
//
// The names of the form and its parts are kept, and tests find the controls
// by them. What each one is on the screen:
//
//   TForm1         the class of the main window; Form1 is the window itself,
//                  captioned "Polyvance Zivore 3.0"
//   ClientArea     the scroll area that fills the window below the menu bar
//   Canvas         the fixed-size area inside it that holds every control
//   MainMenu1      the menu bar, with the one menu Help1 ("Help") and its one
//                  item About1 ("About")
//   Logo           the banner picture at the top left
//   Label1         "Zivore 3.0c", large and white, right of the logo
//   Label2         the maker's credit line, large and white, between the
//                  Exit and Convert buttons
//   FromFile       the first edit box: the source file's name
//   InputButton    "Input File", right of it: opens OpenDialog1
//   ToFile         the second edit box: the destination file's name
//   OutputButton   "Output File", right of it: opens SaveDialog1
//   ScalingGroup   the "Scaling" box, holding ScaleFactor (the scale value's
//                  edit box), Label3 ("Scale Factor", beneath it) and the
//                  radio buttons Enlarge (multiply by the value) and Reduce
//                  (multiply by its reciprocal)
//   CentringBox    the "Centring" box, with the greyed radio buttons
//                  CentringOn ("On") and CentringOff ("Off (default)")
//   GroupBox1      the "Auto-Rotation" box, with the greyed radio buttons
//                  RadioButton1 ("On (default)") and RadioButton2 ("Off")
//   ExitButton     "Exit", bottom left: closes the window
//   ConvertButton  "Convert", bottom right: runs the conversion
//   OpenDialog1    the file-open dialog behind Input File
//   SaveDialog1    the file-save dialog behind Output File

#include <memory>

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>

#include "FormActions.h"
#include "FormLayout.h"
#include "Messages.h"
#include "run/ConversionRun.h"

class QFileDialog;
class QLineEdit;
class QMimeData;

namespace Ui {
class TForm1;
}

namespace zivore {

class HintController;

class TForm1 final : public QMainWindow, private FormView {
    Q_OBJECT
public:
    // The designed place of the window's frame on the screen. (The form
    // description holds the window's outer size; uic applies only that.)
    static constexpr int kLeft = form::kWindowLeft;
    static constexpr int kTop = form::kWindowTop;
    // The text height of the font the layout was designed with.
    static constexpr int kDesignTextHeight = form::kDesignTextHeight;

    // The window keeps `state` (the runs' records and Factor) and `boxes` for
    // its whole life; both must outlive it.
    TForm1(ConversionState& state, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TForm1() override;

    // Fills the boxes with the names the program was started with, as if they
    // were typed: the first into FromFile, the second into ToFile (each box's
    // change action runs); further names are ignored. Called once the window
    // is built.
    void OpenWith(const QStringList& names);

    // The About text: three lines ending in the maker's credit line.
    QString AboutText() const;

    // The window font's text height. Every designed position and size was
    // scaled by it over 13, each rounded to the nearest pixel.
    int TextHeight() const { return textHeight_; }
    static int ScaledLength(int designLength, int textHeight) { return form::ScaledLength(designLength, textHeight); }

    // The window's outer size, frame included, as the form describes it.
    QSize DesignedOuterSize() const { return designedOuterSize_; }

    HintController& Hints() { return *hints_; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The event actions.
    void InputButtonClick();
    void OutputButtonClick();
    void FromFileChange();
    void ToFileChange();
    void ScaleFactorChange();
    void EnlargeClick();
    void ScalingGroupClick();
    void ExitButtonClick();
    void About1Click();
    void ConvertButtonClick();

    // FormView, over the controls.
    std::string Text(Box box) const override;
    void SetText(Box box, const std::string& text) override;
    bool EnlargeChecked() const override;
    bool ReduceChecked() const override;
    void SetConvertEnabled(bool enabled) override;
    std::optional<std::string> RunDialog(FileDialog dialog, const std::string& name) override;
    void ShowNotice(const std::string& text) override;
    void Beep() override;
    void ShowWaitCursor(bool on) override;
    void CloseWindow() override;
    QLineEdit* BoxControl(Box box) const;

    // A slot that runs the action under the error guard.
    template <class Action>
    auto Guard(Action action);

    void ConnectActions();
    void CreateFileDialogs();
    void UseClassicControlStyle();
    void UseDesktopFontForDesignFont();
    void ScaleLayoutToFont();
    void KeepCheckedRadioButtonsAsTabStops();
    void NameControlsByRole();
    void TakeFileDrops();
    void PlaceOnScreen();
    void FitOuterSize();
    // The local file that a drag carries (the first of its URLs, a local
    // file), or an empty text when it carries anything else.
    static QString DroppedFile(const QMimeData* data);
    QLineEdit* DropTarget(const QPoint& position) const;

    std::unique_ptr<Ui::TForm1> ui_;
    ConversionState& state_;
    MessageBoxes& boxes_;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    FormActions actions_;
    bool waitCursorShown_ = false;
    HintController* hints_ = nullptr;
    int textHeight_ = kDesignTextHeight;
    QSize designedOuterSize_;
    QSize outerSize_;  // the outer size the window was given on its screen
    bool outerSizeFitted_ = false;
};

}  // namespace zivore
