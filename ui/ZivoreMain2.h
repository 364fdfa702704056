#pragma once
// The main window TForm1: built from its form description (ZivoreMain2.ui),
// with the event actions behind its controls.

#include <memory>

#include <QMainWindow>
#include <QString>

#include "ConversionRun.h"
#include "Messages.h"

class QFileDialog;

namespace Ui {
class TForm1;
}

namespace zivore {

class HintController;

class TForm1 final : public QMainWindow {
    Q_OBJECT
public:
    // The window's outer size and place on the screen, frame included.
    static constexpr int kOuterWidth = 440;
    static constexpr int kOuterHeight = 425;
    static constexpr int kLeft = 218;
    static constexpr int kTop = 138;
    // The text height of the font the layout was designed with.
    static constexpr int kDesignTextHeight = 13;

    // The window keeps `state` (the runs' records and Factor) and `boxes` for
    // its whole life; both must outlive it.
    TForm1(ConversionState& state, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TForm1() override;

    // The About text: three lines ending in the maker's credit line.
    QString AboutText() const;

    // The window font's text height. Every designed position and size was
    // scaled by it over 13, each rounded to the nearest pixel.
    int TextHeight() const { return textHeight_; }
    static int ScaledLength(int designLength, int textHeight);

    HintController& Hints() { return *hints_; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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

    // A slot that runs the action under the error guard.
    template <class Action>
    auto Guard(Action action);

    void ConnectActions();
    void CreateFileDialogs();
    void UseClassicControlStyle();
    void UseDesktopFontForDesignFont();
    void ScaleLayoutToFont();
    void KeepCheckedRadioButtonsAsTabStops();
    bool RunFileDialog(QFileDialog& dialog, QString& lastName);
    void FitOuterSize();

    std::unique_ptr<Ui::TForm1> ui_;
    ConversionState& state_;
    MessageBoxes& boxes_;
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QString openDialogName_;
    QString saveDialogName_;
    HintController* hints_ = nullptr;
    int textHeight_ = kDesignTextHeight;
    bool outerSizeFitted_ = false;
};

}  // namespace zivore
