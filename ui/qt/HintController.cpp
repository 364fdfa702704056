/*
 * Decides from the application's mouse, key and window events when a hint appears and goes. Mouse
 * moves lead to Track, which finds the hint's owner and starts wake_; Wake shows the hint and
 * starts hide_; Expire takes it down, and Cancel ends either phase early. Between these steps
 * owner_ tells what is under the mouse, spent_ whether its turn is used up, and active_ which
 * pause comes next.
 */
#include "HintController.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace zivore {

HintController::HintController(QWidget* window) : QObject(window), window_(window) {
    wake_.setSingleShot(true);
    hide_.setSingleShot(true);
    hide_.setInterval(kHidePause);
    connect(&wake_, &QTimer::timeout, this, &HintController::Wake);
    connect(&hide_, &QTimer::timeout, this, &HintController::Expire);
    display_.show = [](QWidget* owner, const QPoint& globalPos, const QString& text) {
        QToolTip::showText(globalPos, text, owner, QRect(), kHidePause);
    };
    display_.hide = [] { QToolTip::hideText(); };
    qApp->installEventFilter(this);
}

HintController::~HintController() {
    // qApp is null once the application object is gone.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

void HintController::SetDisplay(Display display) { display_ = std::move(display); }

QWidget* HintController::HintOwner(QWidget* underMouse, const QWidget* window) {
    for (QWidget* w = underMouse; w != nullptr; w = w->parentWidget()) {
        if (w->isEnabled() && !w->toolTip().isEmpty()) return w;
        // The stop comes after the test, so the window's own hint can still be found.
        if (w == window || w->isWindow()) break;
    }
    return nullptr;
}

QWidget* HintController::PendingOwner() const { return wake_.isActive() ? owner_.data() : nullptr; }

int HintController::PendingPause() const { return wake_.isActive() ? wake_.interval() : -1; }

bool HintController::InWindow(QObject* object) const {
    // The filter also sees objects that are not widgets, for which the cast below would be
    // invalid.
    if (window_ == nullptr || !object->isWidgetType()) return false;
    return static_cast<QWidget*>(object)->window() == window_;
}

void HintController::Track(const QPoint& globalPos) {
    globalPos_ = globalPos;
    tracking_ = true;
    QWidget* under = window_->childAt(window_->mapFromGlobal(globalPos));
    QWidget* owner = HintOwner(under != nullptr ? under : window_.data(), window_);
    if (owner != owner_) {
        owner_ = owner;
        spent_ = false;
        wake_.stop();
        if (shown_ != nullptr) {
            display_.hide();
            shown_ = nullptr;
            hide_.stop();
        }
        if (owner == nullptr) {
            // Crossing a spot without a hint ends the quick succession, so the next control waits
            // 500 ms again, not 50.
            active_ = false;
            return;
        }
        wake_.start(active_ ? kShortPause : kPause);
    } else if (owner != nullptr && shown_ == nullptr && !spent_) {
        // Still moving over the same control: the pause starts again.
        wake_.start(active_ ? kShortPause : kPause);
    }
}

void HintController::Retrack() {
    if (tracking_ && window_ != nullptr) Track(globalPos_);
}

void HintController::Wake() {
    wake_.stop();
    // During the pause the owner may have been destroyed, which empties the QPointer, or have been
    // disabled or lost its text.
    if (owner_ == nullptr || !owner_->isEnabled() || owner_->toolTip().isEmpty()) return;
    shown_ = owner_;
    active_ = true;
    // Keeps further moves over this control from bringing the hint back after it expires; Track
    // clears it when the owner changes.
    spent_ = true;
    display_.show(owner_, globalPos_, owner_->toolTip());
    hide_.start();
}

void HintController::Expire() {
    hide_.stop();
    if (shown_ != nullptr) display_.hide();
    shown_ = nullptr;
    active_ = false;
}

void HintController::Cancel() {
    wake_.stop();
    Expire();
    spent_ = true;
}

bool HintController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // Qt's own tooltip timing is replaced by this controller's.
        return InWindow(watched);
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (InWindow(watched) && move->buttons() == Qt::NoButton) Track(move->globalPosition().toPoint());
        break;
    }
    case QEvent::Enter:
        if (InWindow(watched)) Track(static_cast<QEnterEvent*>(event)->globalPosition().toPoint());
        break;
    case QEvent::Leave:
        if (watched == window_) {
            Cancel();
            // With the owner forgotten, coming back to the same control counts as a change and
            // clears spent_.
            owner_ = nullptr;
            tracking_ = false;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        if (InWindow(watched)) Cancel();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == window_) Cancel();
        break;
    case QEvent::EnabledChange:
        // A control under the resting mouse became enabled or disabled.
        if (InWindow(watched)) Retrack();
        break;
    default:
        break;
    }
    return false;
}

}  // namespace zivore
