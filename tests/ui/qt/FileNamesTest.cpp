// The names that reach the boxes without typing: the file names the program
// is started with, and files dropped on the window. Drops are delivered to
// the window as the window system hands them over (enter, move, drop at one
// point), so Qt picks the widget that takes them as on the desktop.

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWindow>

#include "UiTestSupport.h"

using zivore::test::Type;
using zivore::test::Window;

namespace {

// DropOn offers the same three actions in each event, so the choice among them is left to the
// window.
constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// Drags `data` onto the middle of `control` and drops it there; true when the
// window accepted the drag and the drop.
bool DropOn(Window& window, QWidget* control, const QMimeData& data) {
    // The events go to the native window, not to the control, so that Qt does the search for the
    // receiver. The handle is null until the native window exists, so the window has to be shown
    // before DropOn is called.
    QWindow* handle = window.form->windowHandle();
    // The point must be in the form's coordinates, because the events are addressed to the whole
    // window; `control` therefore has to be a descendant of the form.
    const QPoint at = control->mapTo(window.form.get(), control->rect().center());
    // The events keep only a pointer to `data`, which the caller must keep alive until the drop is
    // done. The enter event has to come first, as it opens the drag for the move and the drop.
    QDragEnterEvent enter(at, kOffered, &data, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at, kOffered, &data, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    // A refused drag ends with a leave event and no drop, as on a desktop. The leave also makes Qt
    // forget the drag, so nothing of it is left for a later one.
    if (!enter.isAccepted() || !move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return false;
    }
    QDropEvent drop(at, kOffered, &data, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

}  // namespace

class FileNamesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Zivore")); }

    // QtTest runs the function of the same name once per row. The cells must follow the order and
    // the types of the columns; a plain literal is taken as a QString.
    void startedWithNames_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("convertEnabled");
        QTest::newRow("none") << QStringList{} << ""
                              << "" << false;
        QTest::newRow("a source") << QStringList{"/models/house.obj"} << "/models/house.obj"
                                  << "" << false;
        // As typed: no ".obj" is added before Output File or Convert.
        QTest::newRow("source and destination") << QStringList{"/models/house.obj", "house-cm"} << "/models/house.obj"
                                                << "house-cm" << true;
        QTest::newRow("a third name is ignored") << QStringList{"a.obj", "b.obj", "c.obj"} << "a.obj"
                                                 << "b.obj" << true;
        // The single blank used as a destination counts as a name: it is not trimmed away, and
        // Convert is enabled by it.
        QTest::newRow("blanks and other scripts stay as they are")
            << QStringList{"my model ü.obj", " "} << "my model ü.obj"
            << " " << true;
    }
    void startedWithNames() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        QFETCH(bool, convertEnabled);
        Window window;
        // The names are handed over before the window is first shown, as at a real start. Showing
        // it active comes next, since the focus check below needs an active window.
        window.form->OpenWith(arguments);
        QVERIFY(window.ShowActive());
        QCOMPARE(window.Box("FromFile")->text(), source);
        QCOMPARE(window.Box("ToFile")->text(), destination);
        QCOMPARE(window.Find("ConvertButton")->isEnabled(), convertEnabled);
        QCOMPARE(QApplication::focusWidget(), window.Box("FromFile"));  // the focus starts where it always does
        QVERIFY(window.boxes.errors.isEmpty());
    }

    // Both boxes start empty and both are checked after the drop, so each row shows where the name
    // went and also that the other box was left alone.
    void drops_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("destination");
        const QUrl house = QUrl::fromLocalFile("/models/house.obj");
        // `fromLocalFile` takes the # as part of the path, whereas parsing the same text as a URL
        // would start a fragment there. The box must show the plain path again, without percent
        // codes.
        const QUrl odd = QUrl::fromLocalFile("/models/my model ü#1.obj");
        QTest::newRow("on the source box") << "FromFile" << QList<QUrl>{house} << "" << true << "/models/house.obj"
                                           << "";
        QTest::newRow("on the destination box") << "ToFile" << QList<QUrl>{house} << "" << true << ""
                                                << "/models/house.obj";
        QTest::newRow("on the scale box: the source")
            << "ScaleFactor" << QList<QUrl>{house} << "" << true << "/models/house.obj"
            << "";
        QTest::newRow("on the logo: the source") << "Logo" << QList<QUrl>{house} << "" << true << "/models/house.obj"
                                                 << "";
        // Convert is disabled here because both boxes are still empty when the drop arrives; the
        // name has to reach the source box all the same.
        QTest::newRow("on the disabled Convert button: the source")
            << "ConvertButton" << QList<QUrl>{house} << "" << true << "/models/house.obj"
            << "";
        QTest::newRow("on the Output File button: the source")
            << "OutputButton" << QList<QUrl>{house} << "" << true << "/models/house.obj"
            << "";
        QTest::newRow("a name with a blank, a ü and a #") << "ToFile" << QList<QUrl>{odd} << "" << true << ""
                                                          << "/models/my model ü#1.obj";
        QTest::newRow("several files: the first")
            << "FromFile" << QList<QUrl>{odd, house} << "" << true << "/models/my model ü#1.obj"
            << "";
        QTest::newRow("a web address is ignored")
            << "FromFile" << QList<QUrl>{QUrl("https://example.org/house.obj")} << "" << false << ""
            << "";
        // The first URL alone decides: the file behind the web address is not searched for, and
        // the whole drop is refused.
        QTest::newRow("a web address before a file is ignored")
            << "FromFile" << QList<QUrl>{QUrl("https://example.org/house.obj"), house} << "" << false << ""
            << "";
        // A QLineEdit accepts dropped text by default, so this row fails if the boxes fall back to
        // Qt's own handling.
        QTest::newRow("text is ignored, also on a box")
            << "ToFile" << QList<QUrl>{} << "/models/house.obj" << false << ""
            << "";
    }
    void drops() {
        QFETCH(QString, target);
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, source);
        QFETCH(QString, destination);
        Window window;
        QVERIFY(window.ShowActive());
        QMimeData data;
        // Only the formats that a row fills are set, so the text row carries no URL list at all,
        // not even an empty one.
        if (!urls.isEmpty()) data.setUrls(urls);
        if (!text.isEmpty()) data.setText(text);
        QCOMPARE(DropOn(window, window.Find(target.toLatin1().constData()), data), accepted);
        QCOMPARE(window.Box("FromFile")->text(), source);
        QCOMPARE(window.Box("ToFile")->text(), destination);
        QVERIFY(window.boxes.errors.isEmpty());
    }

    // The Convert button follows a dropped name as it follows a typed one.
    void dropsRunTheChangeActions() {
        Window window;
        QVERIFY(window.ShowActive());
        QPushButton* convert = window.Find<QPushButton>("ConvertButton");
        QMimeData source;
        source.setUrls({QUrl::fromLocalFile("/models/house.obj")});
        QMimeData destination;
        destination.setUrls({QUrl::fromLocalFile("/models/house-cm.obj")});

        // The destination comes first to show that one name is not enough: Convert stays disabled
        // until the drop on the logo fills the source box as well.
        QVERIFY(DropOn(window, window.Box("ToFile"), destination));
        QVERIFY(!convert->isEnabled());
        QVERIFY(DropOn(window, window.Find("Logo"), source));
        QVERIFY(convert->isEnabled());
        Type(window.Box("ScaleFactor"), "0", true);
        QVERIFY(!convert->isEnabled());
        // Another drop on the source box runs its change action again.
        QMimeData other;
        other.setUrls({QUrl::fromLocalFile("/models/tree.obj")});
        // The scale factor is not touched between these steps, so it is the source box's change
        // action that enables Convert again. The dropped name replaces the old one instead of
        // being added to it.
        QVERIFY(DropOn(window, window.Box("FromFile"), other));
        QCOMPARE(window.Box("FromFile")->text(), QStringLiteral("/models/tree.obj"));
        QVERIFY(convert->isEnabled());
    }
};

QTEST_MAIN(FileNamesTest)
#include "FileNamesTest.moc"
