/*
 * Fits a window's frame rectangle into the free area of a screen, one axis at a time. KeepOnScreen
 * grows the client size by the frame margins, fits that rectangle, then takes the margins off
 * again before resizing. OnScreenKeeper runs the same path from the window's own events.
 */
#include "ScreenPlacement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace zivore {
namespace {

struct Span {
    int start;
    int length;
};

Span FitSpan(Span span, Span available) {
    // Must come first: for a longer span, last would fall below available.start, and std::clamp
    // needs ordered bounds.
    if (span.length > available.length) return available;
    // The furthest start that still fits: a span of 300 at 1800 in an area 0 to 1920 gives 1620,
    // so it moves there.
    const int last = available.start + available.length - span.length;
    return {std::clamp(span.start, available.start, last), span.length};
}

}  // namespace

QRect FitIntoArea(const QRect& frame, const QRect& available) {
    // With no screen the area is empty; the frame then stays unchanged instead of shrinking to
    // nothing.
    if (available.isEmpty()) return frame;
    const Span x = FitSpan({frame.x(), frame.width()}, {available.x(), available.width()});
    const Span y = FitSpan({frame.y(), frame.height()}, {available.y(), available.height()});
    return {x.start, y.start, x.length, y.length};
}

QRect AvailableAreaFor(const QRect& frame, const QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins FrameMarginsOf(const QWidget& window, const QWidget* like) {
    const QWidget* likeWindow = like != nullptr ? like->window() : nullptr;
    for (const QWidget* framed : {&window, likeWindow}) {
        if (framed == nullptr || framed->windowHandle() == nullptr || !framed->isVisible()) continue;
        const QMargins margins = framed->windowHandle()->frameMargins();
        // All-zero margins count as not yet framed, so the search goes on to the other window.
        if (!margins.isNull()) return margins;
    }
    return {};
}

void KeepOnScreen(QWidget& window, const QWidget* like, bool mayResize) {
    if (!window.isWindow() || (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) return;
    const QMargins margins = FrameMarginsOf(window, like);
    // A top-level window's pos() is that of its frame.
    const QRect frame(window.pos(), window.size().grownBy(margins));
    const QRect fitted = FitIntoArea(frame, AvailableAreaFor(frame, window));
    if (fitted == frame) return;
    // Without mayResize an oversized window keeps its size and is only aligned to the area's top
    // left.
    if (mayResize && fitted.size() != frame.size()) window.resize(fitted.size().shrunkBy(margins));
    window.move(fitted.topLeft());
}

OnScreenKeeper::OnScreenKeeper(QWidget& window, const QWidget* like, bool mayResize)
    : QObject(&window), like_(like), mayResize_(mayResize) {
    window.installEventFilter(this);
}

bool OnScreenKeeper::eventFilter(QObject* watched, QEvent* event) {
    // Each Show is handled, but only the first WindowActivate; the event still goes on to the
    // window.
    if (watched == parent() &&
        (event->type() == QEvent::Show || (event->type() == QEvent::WindowActivate && !framed_))) {
        if (event->type() == QEvent::WindowActivate) framed_ = true;
        KeepOnScreen(*static_cast<QWidget*>(watched), like_, mayResize_);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zivore
