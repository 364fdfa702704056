#pragma once
// The program's two ways of showing text: the notice box (ShowNotice) and the
// box for an error that ended an action (ShowErrorBox). The window reaches
// them through MessageBoxes, so that tests can put recorders in their place.

#include <QDialog>
#include <QString>

class QFontMetrics;
class QLabel;
class QPushButton;
class QScreen;

namespace zivore {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows a notice; returns when the user has closed it.
    virtual void Notice(const QString& text) = 0;
    // Shows the text of an error box, exactly as it stands (see ErrorBoxText).
    virtual void Error(const QString& text) = 0;
};

// The real boxes on the screen.
class ScreenMessageBoxes final : public MessageBoxes {
public:
    void Notice(const QString& text) override;
    void Error(const QString& text) override;
};

// The text an error box shows for an error message: a "." is appended when the
// message is not empty and its last character's code is above 46 (the code of
// "."), so "Floating point overflow" ends in "." and "Done." keeps its one.
QString ErrorBoxText(const QString& message);

// The notice box: the application's name as caption, the text in a left-aligned
// label wrapped within half the screen width (line feeds and carriage returns
// break lines, tabs are expanded), and one centred "OK" button that Enter,
// Escape, a click and the close box all press. No icon, no sound; a fixed size
// fitted to its content and its caption, centred on the screen. Made afresh
// for every notice.
class NoticeBox final : public QDialog {
    Q_OBJECT
public:
    explicit NoticeBox(const QString& text, QWidget* parent = nullptr);

    QLabel* TextLabel() const { return label_; }
    QPushButton* OkButton() const { return ok_; }

    // The width the box takes at least, so that the window manager's caption
    // bar shows its whole caption.
    static int CaptionWidth(const QString& caption);

    // The text with every CR LF, lone CR and lone LF made one line break.
    static QString LineBrokenText(const QString& text);

private:
    QLabel* label_;
    QPushButton* ok_;
};

// Shows the notice modally, over the active window.
void ShowNotice(const QString& text);

// Shows the error box for an error message: its ErrorBoxText, the stop icon,
// one OK button and the application's name as caption, modally.
void ShowErrorBox(const QString& message);

// Shows a text in the error box as it stands, but for its words wider than
// the box may be (FitErrorText, within ErrorTextWidth).
void ShowErrorText(const QString& text);

// The text with every word wider than `width` pixels cut in its middle to
// fit ("/home/…/model.obj"); the box wraps the rest at blanks.
QString FitErrorText(const QString& text, const QFontMetrics& metrics, int width);
int ErrorTextWidth(const QScreen& screen);

}  // namespace zivore
