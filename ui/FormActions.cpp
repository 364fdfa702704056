#include "FormActions.h"

#include "Errors.h"
#include "FormLayout.h"
#include "number/DecimalText.h"
#include "number/NumberScaling.h"

namespace zivore {
namespace {

// The wait cursor while a run works. It goes before any box shows: by End()
// before a notice, and by the destructor as an error leaves the run, before
// the front end shows its box.
class WaitCursor {
public:
    explicit WaitCursor(FormView& view) : view_(view) { view_.ShowWaitCursor(true); }
    ~WaitCursor() { End(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void End() noexcept {
        if (!on_) return;
        on_ = false;
        try {
            view_.ShowWaitCursor(false);
        } catch (...) {
            // The cursor is the front end's to restore at its next move.
        }
    }

private:
    FormView& view_;
    bool on_ = true;
};

}  // namespace

std::string ErrorTextOf(std::exception_ptr error) { return ErrorBoxText(ErrorMessageOf(std::move(error))); }

std::string AboutText() { return " PolyVance  Zivore\n      Version 3.0\n     " + std::string(form::kCreditLine); }

void FormActions::InputButtonClick() {
    std::optional<std::string> chosen = view_.RunDialog(FileDialog::Open, openDialogName_);
    if (!chosen) return;
    openDialogName_ = *chosen;
    view_.SetText(Box::FromFile, openDialogName_);
}

void FormActions::OutputButtonClick() {
    std::optional<std::string> chosen = view_.RunDialog(FileDialog::Save, saveDialogName_);
    if (chosen) {
        saveDialogName_ = *chosen;
        view_.SetText(Box::ToFile, saveDialogName_);
    }
    // Confirmed or not, a destination name gets the OBJ ending.
    const std::string name = view_.Text(Box::ToFile);
    if (name.empty() || HasObjEnding(name)) return;
    view_.SetText(Box::ToFile, name + ".obj");
}

void FormActions::FromFileChange() {
    const bool allSet =
        !view_.Text(Box::ToFile).empty() && !view_.Text(Box::FromFile).empty() && !view_.Text(Box::ScaleFactor).empty();
    view_.SetConvertEnabled(allSet);
}

void FormActions::ToFileChange() { FromFileChange(); }

void FormActions::ScaleFactorChange() {
    if (view_.Text(Box::ToFile).empty() || view_.Text(Box::FromFile).empty()) {
        view_.SetConvertEnabled(false);
        return;
    }
    const std::string text = view_.Text(Box::ScaleFactor);
    const char mark = state_.locale.decimalMark;
    // A text that is no number ends the action here, the button as it was.
    if (IsZero(ParseNumber(text, mark))) {
        view_.SetConvertEnabled(false);
        return;
    }
    view_.SetConvertEnabled(true);
    // Too large a factor ends the action here, Factor as it was.
    state_.Factor = ChosenFactor(text, view_.EnlargeChecked(), view_.ReduceChecked(), mark, state_.Factor);
}

void FormActions::EnlargeClick() {}

void FormActions::ScalingGroupClick() {}

void FormActions::ExitButtonClick() { view_.CloseWindow(); }

void FormActions::About1Click() { view_.ShowNotice(AboutText()); }

void FormActions::ConvertButtonClick() {
    RunInputs inputs;
    inputs.sourceName = view_.Text(Box::FromFile);
    inputs.destinationName = view_.Text(Box::ToFile);
    inputs.scaleText = view_.Text(Box::ScaleFactor);
    inputs.enlarge = view_.EnlargeChecked();
    inputs.reduce = view_.ReduceChecked();

    // The run keeps the thread until it ends; the wait cursor tells that it works.
    WaitCursor waitCursor(view_);
    RunCallbacks callbacks;
    // Setting the text runs ToFileChange at once, inside the run.
    callbacks.setDestinationName = [this](const std::string& name) { view_.SetText(Box::ToFile, name); };
    // A notice ends the run: the cursor is back before it shows.
    callbacks.showNotice = [this, &waitCursor](const std::string& text) {
        waitCursor.End();
        view_.ShowNotice(text);
    };
    callbacks.beep = [this] { view_.Beep(); };
    try {
        RunConversion(state_, inputs, callbacks);
    } catch (...) {
        // A failed run's files are released now, not at the next run: the
        // hidden file that would have become the destination is removed (it
        // may be as large as the source), and the source is free again.
        state_.DestFile.BindName({});
        state_.SourceFile.BindName({});
        throw;
    }
}

void FormActions::OpenWith(const std::vector<std::string>& names) {
    if (!names.empty()) view_.SetText(Box::FromFile, names[0]);
    if (names.size() > 1) view_.SetText(Box::ToFile, names[1]);
}

void FormActions::FileDropped(const std::string& name, bool onDestinationBox) {
    view_.SetText(onDestinationBox ? Box::ToFile : Box::FromFile, name);
}

const std::string& FormActions::LastDialogName(FileDialog dialog) const {
    return dialog == FileDialog::Open ? openDialogName_ : saveDialogName_;
}

}  // namespace zivore
