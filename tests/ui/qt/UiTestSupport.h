#pragma once
// Shared pieces of the window tests: recorders for the two boxes, the window
// with a fresh engine state, typing into boxes, and acting on modal windows.

#include <functional>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "Messages.h"
#include "ZivoreMain2.h"
#include "run/ConversionRun.h"

namespace zivore::test {

// Stands in for the notice and error boxes; records what they would show.
class RecordingBoxes final : public MessageBoxes {
public:
    void Notice(const QString& text) override {
        notices << text;
        if (onNotice) onNotice(text);
    }
    void Error(const QString& text) override {
        errors << text;
        if (onError) onError(text);
    }

    QStringList notices;
    QStringList errors;
    // Run while a notice or an error box "is showing", for looking at the
    // window then.
    std::function<void(const QString&)> onNotice;
    std::function<void(const QString&)> onError;
};

// The window over a fresh engine state whose date is fixed at 5 March 2001.
struct Window {
    explicit Window(MessageBoxes* screenBoxes = nullptr) {
        state.today = [] { return CivilDate{2001, 3, 5}; };
        form = std::make_unique<TForm1>(state, screenBoxes != nullptr ? *screenBoxes : boxes);
    }

    template <class T = QWidget>
    T* Find(const char* name) const {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) qFatal("no control named %s", name);
        return found;
    }
    QLineEdit* Box(const char* name) const { return Find<QLineEdit>(name); }

    // Shows the window and waits until it is active, so that focus and
    // keyboard navigation behave as on the desktop.
    bool ShowActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        return QTest::qWaitForWindowActive(form.get());
    }

    ConversionState state;
    RecordingBoxes boxes;
    std::unique_ptr<TForm1> form;
};

// Types `keys` into the box as the user would; with `replace`, the box's
// text is selected first, so the first key replaces it (no keys: Delete).
inline void Type(QLineEdit* box, const QString& keys, bool replace = false) {
    box->setFocus();
    if (replace) {
        box->selectAll();
        if (keys.isEmpty()) QTest::keyClick(box, Qt::Key_Delete);
    } else {
        box->end(false);
    }
    QTest::keyClicks(box, keys);
}

// Once a modal window shows (the one that the next step opens), runs `act`
// on it inside its own loop.
inline void WhenModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

}  // namespace zivore::test
