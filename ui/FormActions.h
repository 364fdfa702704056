#pragma once
// The main window's actions, without a toolkit: what each change, click and
// drop does to the boxes, the Convert button and the held factor, and the
// conversion run with its setter and notices. A front end (qt/, win32/) draws
// the controls, implements FormView over them and calls the action of each
// event; an error an action raises is the front end's to show in its error
// box (ErrorTextOf).

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "run/ConversionRun.h"

namespace zivore {

enum class Box { FromFile, ToFile, ScaleFactor };
enum class FileDialog { Open, Save };

// What the actions need of the window's controls. Texts are those the engine
// takes: file names in the system's own 8-bit form (UTF-8 on Windows, which
// the file layer turns into UTF-16), the scale text as typed.
class FormView {
public:
    virtual ~FormView() = default;
    virtual std::string Text(Box box) const = 0;
    // Sets a box's text; when it differs from the text the box holds, the
    // box's change action runs before this returns, as for typing.
    virtual void SetText(Box box, const std::string& text) = 0;
    virtual bool EnlargeChecked() const = 0;
    virtual bool ReduceChecked() const = 0;
    virtual void SetConvertEnabled(bool enabled) = 0;
    // Runs the dialog modally with `name` filled in; the full name of the
    // chosen file, or nothing when it was cancelled or could not be shown.
    virtual std::optional<std::string> RunDialog(FileDialog dialog, const std::string& name) = 0;
    // Shows a notice and returns once it is closed.
    virtual void ShowNotice(const std::string& text) = 0;
    virtual void Beep() = 0;
    // The wait cursor over the program's windows, on or off.
    virtual void ShowWaitCursor(bool on) = 0;
    virtual void CloseWindow() = 0;
};

// The text of the error box for the error that ended an action.
std::string ErrorTextOf(std::exception_ptr error);

// The About text: three lines ending in the maker's credit line.
std::string AboutText();

class FormActions {
public:
    // `state` (the runs' records and Factor) and `view` must outlive it.
    FormActions(ConversionState& state, FormView& view) : state_(state), view_(view) {}

    void InputButtonClick();
    void OutputButtonClick();
    void FromFileChange();
    void ToFileChange();
    void ScaleFactorChange();
    void EnlargeClick();
    void ScalingGroupClick();
    void ExitButtonClick();
    // Shows the About text.
    void About1Click();
    void ConvertButtonClick();

    // The names the program was started with, as if they were typed: the
    // first into FromFile, the second into ToFile; further names are ignored.
    void OpenWith(const std::vector<std::string>& names);
    // A dropped file fills ToFile when it fell on it, else FromFile. Of several
    // files, the caller hands the first.
    void FileDropped(const std::string& name, bool onDestinationBox);

    // The names last chosen in each dialog, with which it opens next time.
    const std::string& LastDialogName(FileDialog dialog) const;

private:
    ConversionState& state_;
    FormView& view_;
    std::string openDialogName_;
    std::string saveDialogName_;
};

}  // namespace zivore
