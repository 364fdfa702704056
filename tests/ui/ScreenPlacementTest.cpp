// Keeping the windows on the screen: the rule on rectangles, then the real
// main window, boxes and dialogs on a small virtual screen. The suite runs
// twice (see CMakeLists.txt): on 1280 x 1024 at QT_SCALE_FACTOR=2, where the
// designed place reaches past the screen but the window fits, and on
// 400 x 300, which is smaller than the window.

#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "ScreenPlacement.h"
#include "UiTestSupport.h"

using zivore::FitIntoArea;
using zivore::test::WhenModal;
using zivore::test::Window;

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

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
