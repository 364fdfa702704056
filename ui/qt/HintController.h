#pragma once
// The hints (tooltips) of one window, with their own timing: a hint appears
// 500 ms after the mouse comes to rest on a control that has one, 50 ms when a
// hint is already showing as the mouse moves on to the next control, and goes
// after 2500 ms. A control shows the hint held in its toolTip; a disabled
// control, or one without a hint, shows the hint of the control under it, if
// any. Qt's own tooltip timing is switched off for the window's widgets.
//
// The controller watches the application's events, so it sees mouse moves
// over disabled controls too. Its timers and its display can be reached by
// tests, which drive it without waiting.

#include <functional>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace zivore {

class HintController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPause = 500;
    static constexpr int kShortPause = 50;
    static constexpr int kHidePause = 2500;

    // Where hints go; the default shows them with QToolTip.
    struct Display {
        std::function<void(QWidget* owner, const QPoint& globalPos, const QString& text)> show;
        std::function<void()> hide;
    };

    explicit HintController(QWidget* window);
    ~HintController() override;

    void SetDisplay(Display display);

    // The control whose hint shows while the mouse is over `underMouse`: the
    // first of it and its parents (up to `window`) that is enabled and has a
    // hint. Null when there is none.
    static QWidget* HintOwner(QWidget* underMouse, const QWidget* window);

    // The control whose hint is due, and the pause before it (null, -1 when none).
    QWidget* PendingOwner() const;
    int PendingPause() const;
    // The control whose hint is showing, or null.
    QWidget* ShownOwner() const { return shown_; }
    bool HidePending() const { return hide_.isActive(); }
    int HidePause() const { return hide_.interval(); }

    // The pause is over: show the due hint. (The timer calls it; tests may too.)
    void Wake();
    // The showing time is over: hide the hint. (The timer calls it; tests may too.)
    void Expire();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Track(const QPoint& globalPos);
    void Retrack();
    void Cancel();
    bool InWindow(QObject* object) const;

    QPointer<QWidget> window_;
    QPointer<QWidget> owner_;  // the hint owner under the mouse
    QPointer<QWidget> shown_;  // the owner whose hint is showing
    QPoint globalPos_;
    bool tracking_ = false;  // the mouse is over the window
    bool spent_ = false;     // the owner's hint has been shown or cancelled
    bool active_ = false;    // a hint is showing: the next one comes after the short pause
    QTimer wake_;
    QTimer hide_;
    Display display_;
};

}  // namespace zivore
