#pragma once
// Keeping the program's windows wholly on the screen. A window whose frame
// would reach past the available area of its screen (a small screen, a large
// QT_SCALE_FACTOR) is moved back onto it, and where it is larger than that
// area, it is given the area's size. A window that fits stays where it was
// put, at the size it was given.

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace zivore {

// The frame rectangle itself when it lies within `available`. Otherwise it is
// moved, along each axis by as little as it takes, so that it lies within
// `available`; along an axis on which it is longer than `available`, it gets
// that axis's length of `available` and starts where `available` starts.
QRect FitIntoArea(const QRect& frame, const QRect& available);

// The available area (the screen less its panels) of the screen that holds
// the centre of `frame`; where no screen does, that of the window's screen.
QRect AvailableAreaFor(const QRect& frame, const QWidget& window);

// The frame margins of a top-level window: its own once the window system has
// framed it, before that those of `like`'s window (the window manager frames
// one program's windows alike), or none.
QMargins FrameMarginsOf(const QWidget& window, const QWidget* like);

// Moves the top-level window so that its frame lies within the available area
// of its screen. With `mayResize`, a window larger than that area is given
// the area's size, frame included.
void KeepOnScreen(QWidget& window, const QWidget* like, bool mayResize);

// Keeps a box or dialog on the screen: as it shows, with its frame margins
// guessed from `like`, and once more when it is first activated, when the
// window manager has framed it. Owned by the watched window.
class OnScreenKeeper final : public QObject {
    Q_OBJECT
public:
    // Watches `window`, a top-level widget, and becomes its child.
    OnScreenKeeper(QWidget& window, const QWidget* like, bool mayResize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<const QWidget> like_;
    bool mayResize_;
    bool framed_ = false;
};

}  // namespace zivore
