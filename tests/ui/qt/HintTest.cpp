// The hints of the main window: which control's hint shows where, and the
// pauses before, between and after them (driven without waiting).

#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

#include "HintController.h"
#include "UiTestSupport.h"

using zivore::HintController;
using zivore::test::Window;

namespace {

struct Shown {
    QString owner;
    QString text;
};

// The window with the hints going to a recorder instead of the screen.
struct HintWindow : Window {
    // Both display functions are replaced together: showing adds to `shown` and sets `showing`,
    // hiding only clears `showing`, so the past hints stay readable. The functions hold `this`, so
    // a HintWindow must stay where it was made and not be copied.
    HintWindow() {
        form->Hints().SetDisplay({[this](QWidget* owner, const QPoint&, const QString& text) {
                                      shown.append({owner->objectName(), text});
                                      showing = true;
                                  },
                                  [this] { showing = false; }});
    }
    void MouseTo(const char* control) {
        QWidget* w = Find(control);
        QTest::mouseMove(w, w->rect().center());
    }
    // An empty string stands for no waiting hint, which lets the tests compare with a name in
    // either case.
    QString Pending() {
        QWidget* owner = form->Hints().PendingOwner();
        return owner != nullptr ? owner->objectName() : QString();
    }

    QList<Shown> shown;
    bool showing = false;
};

}  // namespace

// The tests call Wake() for the end of the pause before a hint and Expire() for the end of its
// time on the screen, so they need not wait for timers. Each test makes its own window, so no
// pause or hint carries over through the controller.
class HintTest : public QObject {
    Q_OBJECT
private slots:
    // An empty owner means that no hint shows. The rows with disabled controls show the hint
    // passing to what lies beneath: CentringOn gives its box's hint, while Convert lies on the
    // window, which has none.
    void whoseHintShows_data() {
        QTest::addColumn<QString>("underMouse");
        QTest::addColumn<QString>("owner");
        QTest::newRow("edit box") << "FromFile"
                                  << "FromFile";
        QTest::newRow("button") << "OutputButton"
                                << "OutputButton";
        QTest::newRow("logo") << "Logo"
                              << "Logo";
        QTest::newRow("credit line") << "Label2"
                                     << "Label2";
        QTest::newRow("radio button") << "Reduce"
                                      << "Reduce";
        QTest::newRow("scale label has none, nor its box") << "Label3"
                                                           << "";
        QTest::newRow("scaling box has none") << "ScalingGroup"
                                              << "";
        QTest::newRow("the window itself has none") << "Canvas"
                                                    << "";
        QTest::newRow("disabled Convert: the window under it") << "ConvertButton"
                                                               << "";
        QTest::newRow("disabled feature button: its box") << "CentringOn"
                                                          << "CentringBox";
        QTest::newRow("disabled feature button, other box") << "RadioButton2"
                                                            << "GroupBox1";
        QTest::newRow("feature box") << "GroupBox1"
                                     << "GroupBox1";
    }
    void whoseHintShows() {
        QFETCH(QString, underMouse);
        QFETCH(QString, owner);
        Window window;
        // HintOwner is static and works on the widgets alone, so the window is neither shown nor
        // touched by the mouse here.
        QWidget* found = HintController::HintOwner(window.Find(qPrintable(underMouse)), window.form.get());
        QCOMPARE(found != nullptr ? found->objectName() : QString(), owner);
    }

    void pausesBeforeBetweenAndAfter() {
        HintWindow window;
        QVERIFY(window.ShowActive());
        HintController& hints = window.form->Hints();

        window.MouseTo("FromFile");
        QCOMPARE(window.Pending(), QStringLiteral("FromFile"));
        QCOMPARE(hints.PendingPause(), HintController::kPause);
        // The line above compares with the constant, which would still hold if the constant
        // changed; this one pins its value.
        QCOMPARE(HintController::kPause, 500);
        hints.Wake();
        QCOMPARE(window.shown.size(), 1);
        QCOMPARE(window.shown[0].text, QStringLiteral("Filename and path before scaling"));
        QVERIFY(hints.HidePending());
        QCOMPARE(hints.HidePause(), 2500);

        // On to the next control while the hint shows: the short pause.
        window.MouseTo("InputButton");
        QVERIFY(!window.showing);
        QCOMPARE(window.Pending(), QStringLiteral("InputButton"));
        QCOMPARE(hints.PendingPause(), 50);
        hints.Wake();
        QCOMPARE(window.shown.last().owner, QStringLiteral("InputButton"));

        // The hint goes after its time and does not come back on the same control.
        hints.Expire();
        QVERIFY(!window.showing);
        // The point differs from the centre where MouseTo left the mouse, so that this is a real
        // move within the same control.
        QTest::mouseMove(window.Find("InputButton"), QPoint(5, 5));
        QCOMPARE(window.Pending(), QString());

        // With no hint showing, the next control waits the full pause again.
        window.MouseTo("ToFile");
        QCOMPARE(hints.PendingPause(), 500);
    }

    void noHintAreaEndsTheShortPause() {
        HintWindow window;
        QVERIFY(window.ShowActive());
        window.MouseTo("FromFile");
        window.form->Hints().Wake();
        // Label3 has no hint, so the visible one goes and nothing waits. That visit also ends the
        // short pause: ScaleFactor gets 500, where a direct move from FromFile would have given
        // 50.
        window.MouseTo("Label3");
        QVERIFY(!window.showing);
        QCOMPARE(window.Pending(), QString());
        window.MouseTo("ScaleFactor");
        QCOMPARE(window.form->Hints().PendingPause(), 500);
    }

    void restingMeansNotMoving() {
        HintWindow window;
        QVERIFY(window.ShowActive());
        window.MouseTo("ToFile");
        QCOMPARE(window.Pending(), QStringLiteral("ToFile"));
        // Moving within the control starts the pause again; it still waits.
        QTest::mouseMove(window.Find("ToFile"), QPoint(3, 3));
        QCOMPARE(window.Pending(), QStringLiteral("ToFile"));
        QCOMPARE(window.form->Hints().PendingPause(), 500);
        // Wake() has not been called, so nothing may have been shown yet: moving about in a
        // control does not replace the pause.
        QVERIFY(window.shown.isEmpty());
    }

    void convertShowsItsHintOnlyWhileEnabled() {
        HintWindow window;
        QVERIFY(window.ShowActive());
        window.MouseTo("ConvertButton");
        QCOMPARE(window.Pending(), QString());
        // With no owner waiting, Wake() must do nothing.
        window.form->Hints().Wake();
        QVERIFY(window.shown.isEmpty());

        // The names are typed while the mouse rests on the button.
        window.Box("ToFile")->setText("b.obj");
        // The second name enables Convert, and its hint must start to wait from that change alone,
        // as the mouse does not move. The full pause applies because no hint was showing.
        window.Box("FromFile")->setText("a.obj");
        QVERIFY(window.Find("ConvertButton")->isEnabled());
        QCOMPARE(window.Pending(), QStringLiteral("ConvertButton"));
        QCOMPARE(window.form->Hints().PendingPause(), 500);
        window.form->Hints().Wake();
        QCOMPARE(window.shown.last().text, QStringLiteral("Perform conversion"));

        // Clearing the source disables Convert again, and its visible hint must go at once, again
        // without a mouse move.
        window.Box("FromFile")->clear();
        QVERIFY(!window.showing);
    }

    void aKeyOrClickPutsTheHintAway() {
        HintWindow window;
        QVERIFY(window.ShowActive());
        window.MouseTo("ScaleFactor");
        window.form->Hints().Wake();
        QVERIFY(window.showing);
        QTest::keyClick(window.Box("ScaleFactor"), Qt::Key_5);
        QVERIFY(!window.showing);
        // The countdown to hiding must stop together with the hint, or it would run on for one
        // that is already gone.
        QVERIFY(!window.form->Hints().HidePending());
    }

    void qtsOwnTooltipTimingIsSwitchedOff() {
        Window window;
        QVERIFY(window.ShowActive());
        QWidget* box = window.Find("FromFile");
        // The tooltip event is sent directly, which stands for Qt's own timer running out over the
        // box; the window has to swallow it so that only the controller shows hints.
        QHelpEvent help(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
        QApplication::sendEvent(box, &help);
        QVERIFY(!QToolTip::isVisible());

        // Other windows keep Qt's tooltips.
        QLabel other(QStringLiteral("elsewhere"));
        other.setToolTip(QStringLiteral("a hint of another window"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QHelpEvent otherHelp(QEvent::ToolTip, QPoint(2, 2), other.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&other, &otherHelp);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("a hint of another window"));
        // Qt has one tooltip for the whole application, so one left open here could satisfy the
        // visibility check in the next test.
        QToolTip::hideText();
    }

    void hintsReachTheScreenAsTooltips() {
        // A plain Window keeps the real display functions, which HintWindow would replace with its
        // recorder.
        Window window;
        QVERIFY(window.ShowActive());
        QWidget* logo = window.Find("Logo");
        QTest::mouseMove(logo, QPoint(10, 10));
        window.form->Hints().Wake();
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(),
                 QStringLiteral("Polyvance is a suite of programs for manipulating files in .OBJ format. "));
        window.form->Hints().Expire();
        // Qt may take a tooltip down with a short delay after being told to, so the check is
        // repeated until it holds or times out.
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

QTEST_MAIN(HintTest)
#include "HintTest.moc"
