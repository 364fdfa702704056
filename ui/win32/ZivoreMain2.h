#pragma once
// The main window TForm1 of the native Win32 front end: built from the form
// logic's layout data (FormLayout), its event actions those of the form logic
// (FormActions), which it serves as their FormView.
//
// What each control is on the screen:
//
//   Form1          the window itself, captioned "Polyvance Zivore 3.0", with
//                  the menu bar MainMenu1: the menu Help1 ("Help") and its
//                  one item About1 ("About")
//   Canvas         the area below the menu bar that holds every control; a
//                  window smaller than it scrolls over it
//   Logo           the banner picture at the top left
//   Label1         "Zivore 3.0c", large and white, right of the logo
//   Label2         the maker's credit line, large and white, between the
//                  Exit and Convert buttons
//   FromFile       the first edit box: the source file's name; InputButton
//                  ("Input File") right of it opens OpenDialog1
//   ToFile         the second edit box: the destination file's name;
//                  OutputButton ("Output File") right of it opens SaveDialog1
//   ScalingGroup   the "Scaling" box: ScaleFactor (the scale value's edit
//                  box), Label3 ("Scale Factor"), the radio buttons Enlarge
//                  and Reduce
//   CentringBox    the "Centring" box, with the greyed CentringOn, CentringOff
//   GroupBox1      the "Auto-Rotation" box, with the greyed RadioButton1,
//                  RadioButton2
//   ExitButton     "Exit", bottom left: closes the window
//   ConvertButton  "Convert", bottom right: runs the conversion
//
// The group boxes only draw: the controls inside them are children of the
// canvas too, so that their notifications come to one place.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "FormActions.h"
#include "FormLayout.h"
#include "run/ConversionRun.h"

namespace zivore {

class TForm1 final : private FormView {
public:
    // The window keeps `state` (the runs' records and Factor) for its whole
    // life; it must outlive it. The window is made hidden.
    TForm1(ConversionState& state, HINSTANCE instance);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle() const { return Form1; }

    // Fills the boxes with the names the program was started with, as if
    // they were typed.
    void OpenWith(const std::vector<std::string>& names);

    // The message loop's look at each message before it is dispatched: the
    // keyboard's moves between the controls. True when the message was used.
    bool TakeMessage(MSG& message);

    // The window font's text height; every designed place and size was
    // scaled by it over 13.
    int TextHeight() const { return textHeight_; }

private:
    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleForm(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleCanvas(UINT message, WPARAM wParam, LPARAM lParam);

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

    // Runs an action; an error that ends it is shown in the error box.
    template <class Action>
    void Guarded(Action&& action) noexcept;

    void CreateFonts();
    void CreateMenuBar();
    void CreateControls();
    void CreateHints();
    HWND ControlWindow(form::Control control) const { return controls_[static_cast<std::size_t>(control)]; }
    HWND BoxControl(Box box) const;
    void OnCommand(int id, int code);
    void OnRadioClick();
    void OnDropFiles(HDROP drop);
    void UpdateScrollBars();
    void Scroll(int bar, int request);

    ConversionState& state_;
    HINSTANCE instance_;
    HWND Form1 = nullptr;
    HWND Canvas = nullptr;
    HMENU MainMenu1 = nullptr;
    HWND hints_ = nullptr;
    std::array<HWND, form::kControlCount> controls_{};
    std::array<std::wstring, form::kControlCount> hintTexts_;
    HFONT windowFont_ = nullptr;
    HFONT labelFont_ = nullptr;
    HBITMAP logo_ = nullptr;
    int textHeight_ = form::kDesignTextHeight;
    SIZE canvasSize_{};
    POINT scrolled_{};
    HWND lastFocus_ = nullptr;
    bool enlargeWasChecked_ = true;
    bool building_ = true;
    bool waiting_ = false;
    FormActions actions_;
};

}  // namespace zivore
