// Keeping the windows on the screen: the rule on rectangles, the keeping of
// plain windows (their frames, when they may be resized, which windows are
// left alone, and the moments a kept box is fitted again), then the real
// main window, boxes and dialogs on a small virtual screen. The suite runs
// twice (see CMakeLists.txt): on 1280 x 1024 at QT_SCALE_FACTOR=2, where the
// designed place reaches past the screen but the window fits, and on
// 400 x 300, which is smaller than the window.

#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include "ScreenPlacement.h"
#include "UiTestSupport.h"

using zivore::FitIntoArea;
using zivore::FrameMarginsOf;
using zivore::KeepOnScreen;
using zivore::OnScreenKeeper;
using zivore::test::WhenModal;
using zivore::test::Window;

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Makes a shown window the active one, as a click on it would.
bool Activate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Closes the modal window that the next step opens, once it has been shown,
// and keeps its frame rectangle.
void NoteAndCloseNextModal(QRect& frame) {
    WhenModal([&frame](QWidget* modal) {
        frame = modal->frameGeometry();
        static_cast<QDialog*>(modal)->reject();
    });
}

}  // namespace

class ScreenPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Zivore")); }

    void fitIntoArea_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 640, 512);
        QTest::newRow("fits: stays") << QRect(100, 50, 440, 400) << screen << QRect(100, 50, 440, 400);
        QTest::newRow("touches every edge: stays") << screen << screen << screen;
        QTest::newRow("past the right and the bottom")
            << QRect(218, 138, 440, 425) << screen << QRect(200, 87, 440, 425);
        QTest::newRow("past the left and the top") << QRect(-30, -5, 100, 100) << screen << QRect(0, 0, 100, 100);
        QTest::newRow("wider: the area's width, from its left")
            << QRect(100, 20, 700, 300) << screen << QRect(0, 20, 640, 300);
        QTest::newRow("taller: the area's height, from its top")
            << QRect(100, 20, 300, 600) << screen << QRect(100, 0, 300, 512);
        // A panel at the top and a second screen to the right of the first.
        const QRect panelled(1280, 24, 800, 576);
        QTest::newRow("within a panelled area: stays")
            << QRect(1300, 30, 440, 425) << panelled << QRect(1300, 30, 440, 425);
        QTest::newRow("under the panel: moved below it")
            << QRect(1300, 10, 440, 425) << panelled << QRect(1300, 24, 440, 425);
        QTest::newRow("between the screens: onto this one")
            << QRect(1200, 100, 440, 425) << panelled << QRect(1280, 100, 440, 425);
        QTest::newRow("no area known: stays") << QRect(218, 138, 440, 425) << QRect() << QRect(218, 138, 440, 425);
    }
    void fitIntoArea() {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, fitted);
        QCOMPARE(FitIntoArea(frame, available), fitted);
    }

    // A shown window, framed by the platform (the offscreen one draws no
    // frame, but gives each window margins of its own), by its frame before
    // and after KeepOnScreen: the frame, margins included, is moved onto the
    // area, and a window larger than the area gets the area's size only
    // where it may be resized.
    void keepOnScreen_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("mayResize");
        QTest::addColumn<QRect>("kept");
        const QRect a = Available();
        const QSize half = a.size() / 2;
        const QRect inside(a.topLeft() + QPoint(10, 10), half);
        QTest::newRow("fits: stays") << inside << true << inside;
        QTest::newRow("fits, may not resize: stays") << inside << false << inside;
        QTest::newRow("past the left and the top: onto the area")
            << QRect(a.topLeft() - QPoint(30, 20), half) << false << QRect(a.topLeft(), half);
        const QSize larger = a.size() + QSize(60, 40);
        QTest::newRow("larger, may resize: the area") << QRect(a.topLeft() + QPoint(5, 5), larger) << true << a;
        QTest::newRow("larger, may not resize: its size, from the area's top left")
            << QRect(a.topLeft() + QPoint(5, 5), larger) << false << QRect(a.topLeft(), larger);
        QTest::newRow("only wider, may resize: the area's width")
            << QRect(a.topLeft() + QPoint(5, 10), QSize(larger.width(), half.height())) << true
            << QRect(a.topLeft() + QPoint(0, 10), QSize(a.width(), half.height()));
    }
    void keepOnScreen() {
        QFETCH(QRect, frame);
        QFETCH(bool, mayResize);
        QFETCH(QRect, kept);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QMargins margins = window.windowHandle()->frameMargins();
        QVERIFY(!margins.isNull());
        window.setGeometry(frame - margins);
        QCOMPARE(window.frameGeometry(), frame);
        KeepOnScreen(window, nullptr, mayResize);
        QCOMPARE(window.frameGeometry(), kept);
    }

    // A window whose client area ends at the area's corner, so that only its
    // frame reaches past it: moved in by the frame's margins.
    void keepOnScreenCountsTheFrame() {
        const QRect a = Available();
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QMargins margins = window.windowHandle()->frameMargins();
        QVERIFY(margins.right() > 0 && margins.bottom() > 0);
        const QSize client = a.size() / 2;
        window.setGeometry(QRect(a.bottomRight() - QPoint(client.width() - 1, client.height() - 1), client));
        KeepOnScreen(window, nullptr, false);
        QCOMPARE(window.frameGeometry().bottomRight(), a.bottomRight());
        QCOMPARE(window.size(), client);
    }

    // A maximized or full-screen window is the window system's to place (some
    // window managers put a maximized window's frame past the screen's
    // edges), and a control is its window's: KeepOnScreen leaves them where
    // they are.
    void keepOnScreenLeavesMaximizedFullScreenAndControlsAlone() {
        const QRect a = Available();
        const QRect past(a.right() - 20, a.bottom() - 20, a.width() + 10, a.height() / 2);
        for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
            QWidget window;
            window.setGeometry(past);
            window.setWindowState(state);
            KeepOnScreen(window, nullptr, true);
            QCOMPARE(window.geometry(), past);
        }
        QWidget window;
        window.resize(a.size() / 2);
        auto* control = new QWidget(&window);
        control->setGeometry(-40, -30, 30, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KeepOnScreen(*control, nullptr, true);
        QCOMPARE(control->geometry(), QRect(-40, -30, 30, 20));
    }

    // The margins a window's frame is taken to have: its own once it is
    // shown, before that those of the window that `like` belongs to, if that
    // one is shown.
    void frameMarginsOf() {
        QWidget framed;
        auto* control = new QWidget(&framed);
        framed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&framed));
        const QMargins platform = framed.windowHandle()->frameMargins();
        QVERIFY(!platform.isNull());
        QWidget hidden;
        hidden.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hidden));
        hidden.hide();
        QWidget unframed;
        const struct {
            const char* name;
            const QWidget* window;
            const QWidget* like;
            QMargins margins;
        } cases[] = {
            {"shown: its own", &framed, nullptr, platform},
            {"not yet shown, like a shown window: that one's", &unframed, &framed, platform},
            {"not yet shown, like a control of a shown window: that window's", &unframed, control, platform},
            {"not yet shown, like a hidden window: none", &unframed, &hidden, QMargins()},
            {"not yet shown, like none: none", &unframed, nullptr, QMargins()},
        };
        for (const auto& c : cases) QVERIFY2(FrameMarginsOf(*c.window, c.like) == c.margins, c.name);
    }

    // A kept box is fitted onto the screen each time it shows, and once more
    // when it is first activated (when a window manager has framed it), and
    // at no other moment: a box the user moves past the screen later stays
    // there.
    void keeperFitsAsItShowsAndWhenFirstActivated() {
        const QRect a = Available();
        QWidget other;
        other.resize(a.size() / 4);
        other.show();
        QVERIFY(Activate(other));
        QWidget box;
        box.resize(a.size() / 2);
        new OnScreenKeeper(box, nullptr, false);
        const QPoint past = a.bottomRight() - QPoint(10, 10);
        const auto onScreen = [&box, &a] { return a.contains(box.frameGeometry()); };

        box.move(past);
        box.show();
        QVERIFY2(onScreen(), "when shown");
        box.move(past);
        QVERIFY2(!onScreen(), "moved after it showed");
        QVERIFY(Activate(box));
        QVERIFY2(onScreen(), "when first activated");

        box.move(past);
        QVERIFY(Activate(other));
        QVERIFY2(!onScreen(), "when deactivated");
        QVERIFY(Activate(box));
        QVERIFY2(!onScreen(), "when activated again");

        box.hide();
        box.show();
        QVERIFY2(onScreen(), "when shown again");
    }

    // A kept box larger than the screen gets the screen's size only where
    // it may be resized; either way it starts at the area's top left.
    void keeperResizesOnlyWhereItMay_data() {
        QTest::addColumn<bool>("mayResize");
        QTest::newRow("may resize") << true;
        QTest::newRow("may not resize") << false;
    }
    void keeperResizesOnlyWhereItMay() {
        QFETCH(bool, mayResize);
        const QRect a = Available();
        QWidget box;
        box.resize(a.size() + QSize(60, 40));
        box.move(a.topLeft() + QPoint(5, 5));
        new OnScreenKeeper(box, nullptr, mayResize);
        box.show();
        const QRect frame = box.frameGeometry();
        QCOMPARE(frame.topLeft(), a.topLeft());
        QCOMPARE(frame.size() == a.size(), mayResize);
    }

    // The designed place is 218, 138 and the outer size 440 x 425.
    void mainWindowOnTheScreen() {
        QRect expected;
        bool scrolls = false;
        if (Available() == QRect(0, 0, 640, 512)) {
            expected = QRect(200, 87, 440, 425);  // moved, as large as designed
        } else if (Available() == QRect(0, 0, 400, 300)) {
            expected = QRect(0, 0, 400, 300);  // the whole screen
            scrolls = true;
        } else {
            QSKIP("not one of this suite's virtual screens");
        }
        Window window;
        QVERIFY(window.ShowActive());
        QCOMPARE(window.form->frameGeometry(), expected);  // the offscreen platform draws no frame
        QCOMPARE(window.form->DesignedOuterSize(), QSize(440, 425));
        // Where the window is smaller, the client area scrolls to every control.
        auto* area = window.Find<QScrollArea>("ClientArea");
        QCOMPARE(area->horizontalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(area->verticalScrollBar()->maximum() > 0, scrolls);
    }

    void boxesOnTheScreen_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("notice") << false << "Conversion Complete";
        QTest::newRow("notice taller than the screen") << false << QString("line\n").repeated(60);
        QTest::newRow("error box") << true << "Invalid filename.";
    }
    void boxesOnTheScreen() {
        QFETCH(bool, error);
        QFETCH(QString, text);
        Window window;
        QVERIFY(window.ShowActive());
        QRect frame;
        NoteAndCloseNextModal(frame);
        if (error) {
            zivore::ShowErrorText(text);
        } else {
            zivore::ShowNotice(text);
        }
        QVERIFY(!frame.isNull());
        const QRect area = Available();
        if (frame.height() > area.height()) {
            // Too tall for any place: it starts at the top, and its sides are on the screen.
            QCOMPARE(frame.top(), area.top());
            QVERIFY2(frame.left() >= area.left() && frame.right() <= area.right(), qPrintable(QDebug::toString(frame)));
        } else {
            QVERIFY2(area.contains(frame), qPrintable(QDebug::toString(frame)));
        }
    }

    void fileDialogsOnTheScreen_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("open") << "InputButton";
        QTest::newRow("save") << "OutputButton";
    }
    void fileDialogsOnTheScreen() {
        QFETCH(QString, button);
        Window window;
        QVERIFY(window.ShowActive());
        QRect frame;
        NoteAndCloseNextModal(frame);
        QTest::mouseClick(window.Find(button.toLatin1().constData()), Qt::LeftButton);
        QVERIFY(!frame.isNull());
        QVERIFY2(Available().contains(frame), qPrintable(QDebug::toString(frame)));
    }
};

QTEST_MAIN(ScreenPlacementTest)
#include "ScreenPlacementTest.moc"
