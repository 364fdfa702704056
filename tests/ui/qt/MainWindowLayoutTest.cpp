// The main window as built from its form description: the control table,
// fonts, keyboard order, menu, dialogs, scrolling, the logo and the icon.

#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include "ApplicationTitle.h"
#include "FormLayout.h"
#include "UiTestSupport.h"

using zivore::TForm1;
using zivore::test::Window;

namespace {

// The hint shared by the Centring and Auto-Rotation groups and their buttons. The groups
// themselves are enabled; the radio buttons inside them are not.
const QString kNotAvailable = QStringLiteral("Feature not available in this version");

// One row of expected values for a control. Lengths are design units, measured at a text height of
// 13, and are scaled to the actual font before they are compared.
struct Control {
    // The object name, used both to find the widget and to label the test row.
    const char* name;
    // Compared with the name of the widget's actual class, so a subclass would not match.
    const char* kind;
    const char* parent;
    // The position is relative to the parent, so controls in a group count from the group's own
    // corner.
    int left, top, width, height;
    QString caption;
    QString hint;
    bool enabled;
    // An int rather than a bool, to leave room for a third value.
    int checked;  // -1: not a radio button
};

// The designed layout, in the order of the form description.
const QList<Control>& ControlTable() {
    // Built once, on the first call, and kept until the program ends, so callers may hold
    // references to its rows.
    static const QList<Control> table = {
        {"Label2", "QLabel", "Canvas", 152, 328, 128, 29, "Zivore project",
         "Comments please to: the Zivore project's issue tracker", true, -1},
        {"Logo", "QLabel", "Canvas", 32, 8, 153, 49, "",
         "Polyvance is a suite of programs for manipulating files in .OBJ format. ", true, -1},
        {"Label1", "QLabel", "Canvas", 200, 24, 119, 29, "Zivore 3.0c",
         "Enlarges or reduces .OBJ files for transfer between Poser and other 3D programs", true, -1},
        {"FromFile", "QLineEdit", "Canvas", 32, 90, 281, 21, "", "Filename and path before scaling", true, -1},
        {"InputButton", "QPushButton", "Canvas", 326, 88, 75, 25, "Input File", "Filename and path before scaling",
         true, -1},
        {"OutputButton", "QPushButton", "Canvas", 326, 128, 75, 25, "Output File", "Filename and path after scaling",
         true, -1},
        {"ToFile", "QLineEdit", "Canvas", 32, 130, 281, 21, "", "Filename and path after scaling", true, -1},
        {"ConvertButton", "QPushButton", "Canvas", 326, 328, 75, 25, "Convert", "Perform conversion", false, -1},
        {"ScalingGroup", "QGroupBox", "Canvas", 32, 200, 161, 65, "Scaling", "", true, -1},
        {"Label3", "QLabel", "ScalingGroup", 80, 44, 60, 13, "Scale Factor", "", true, -1},
        {"ScaleFactor", "QLineEdit", "ScalingGroup", 72, 16, 81, 21, "100",
         "Enter a positive integer or decimal number for scale factor (default = 100)", true, -1},
        {"Enlarge", "QRadioButton", "ScalingGroup", 8, 16, 57, 17, "Enlarge", "Used when transferring from Poser", true,
         1},
        {"Reduce", "QRadioButton", "ScalingGroup", 8, 40, 57, 17, "Reduce", "Used when transferring to Poser", true, 0},
        {"ExitButton", "QPushButton", "Canvas", 30, 328, 75, 25, "Exit", "Quit Polyvance Zivore", true, -1},
        {"CentringBox", "QGroupBox", "Canvas", 200, 200, 97, 65, "Centring", kNotAvailable, true, -1},
        {"CentringOn", "QRadioButton", "CentringBox", 8, 16, 41, 17, "On", kNotAvailable, false, 0},
        {"CentringOff", "QRadioButton", "CentringBox", 8, 40, 81, 17, "Off (default)", kNotAvailable, false, 1},
        {"GroupBox1", "QGroupBox", "Canvas", 304, 200, 97, 65, "Auto-Rotation", kNotAvailable, true, -1},
        {"RadioButton1", "QRadioButton", "GroupBox1", 8, 16, 81, 17, "On (default)", kNotAvailable, false, 1},
        {"RadioButton2", "QRadioButton", "GroupBox1", 8, 40, 49, 17, "Off", kNotAvailable, false, 0},
    };
    return table;
}

// Gives the text a control shows, whichever getter its class has for it, so that one comparison
// serves all kinds. A widget of another kind gives an empty string.
QString CaptionOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return {};
}

}  // namespace

// Each slot that looks at the window builds a fresh one, so focus, size and checked buttons do not
// carry over. Many tests never show it; those that depend on focus, key presses or scroll bars
// call ShowActive first.
class MainWindowLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void controls_data() {
        // The column holds just the row number, so Control need not be made known to Qt's meta
        // type system.
        QTest::addColumn<int>("row");
        for (int i = 0; i < ControlTable().size(); ++i) QTest::newRow(ControlTable()[i].name) << i;
    }
    void controls() {
        QFETCH(int, row);
        const Control& c = ControlTable()[row];
        Window window;
        QWidget* w = window.Find(c.name);
        const int h = window.form->TextHeight();
        // The expected lengths go through the form's own rounding. That function is checked
        // separately against fixed numbers in scaledLength.
        auto scaled = [h](int length) { return TForm1::ScaledLength(length, h); };

        QCOMPARE(w->metaObject()->className(), c.kind);
        QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(c.parent));
        QCOMPARE(w->pos(), QPoint(scaled(c.left), scaled(c.top)));
        // A label with a caption takes the size its text needs, and the designed size is ignored.
        // Logo is a label with an empty caption, so it falls through to the last branch and must
        // have its designed size.
        if (QLatin1String(c.kind) == QLatin1String("QLabel") && !c.caption.isEmpty()) {
            QCOMPARE(w->size(), w->sizeHint());  // labels fit their caption
        } else if (QLatin1String(c.kind) == QLatin1String("QRadioButton")) {
            QCOMPARE(w->height(), scaled(c.height));
            QVERIFY(w->width() >= scaled(c.width));  // may grow to fit its caption
        } else {
            QCOMPARE(w->size(), QSize(scaled(c.width), scaled(c.height)));
        }
        QCOMPARE(CaptionOf(w), c.caption);
        QCOMPARE(w->toolTip(), c.hint);
        QCOMPARE(w->isEnabled(), c.enabled);
        if (c.checked >= 0) QCOMPARE(static_cast<QRadioButton*>(w)->isChecked(), c.checked == 1);
        // The window has not been shown here, so isVisible() would be false. isVisibleTo asks
        // whether the control would appear once the form does.
        QVERIFY(w->isVisibleTo(window.form.get()));
    }

    // The layout data that the other front end builds its window from
    // agrees with this window's form description.
    void sharedLayoutAgreesWithTheForm() {
        Window window;
        const int h = window.form->TextHeight();
        auto scaled = [h](int length) { return TForm1::ScaledLength(length, h); };
        // Goes through the shared specifications and looks up each by name in the real window,
        // comparing the same properties as the table test above.
        for (const zivore::form::ControlSpec& spec : zivore::form::Controls()) {
            // The name is built from pointer and length, so it does not rely on a terminating
            // zero.
            const QString name = QString::fromLatin1(spec.name.data(), static_cast<qsizetype>(spec.name.size()));
            QWidget* w = window.Find(qPrintable(name));
            QCOMPARE(w->pos(), QPoint(scaled(spec.left), scaled(spec.top)));
            // Labels and radio buttons are left out because their size can follow the caption and
            // the font.
            if (spec.kind != zivore::form::Kind::Label && spec.kind != zivore::form::Kind::RadioButton) {
                QCOMPARE(w->size(), QSize(scaled(spec.width), scaled(spec.height)));
            }
            // A specification without a parent belongs directly to the canvas.
            const std::string parent = spec.parent ? std::string(zivore::form::Spec(*spec.parent).name) : "Canvas";
            QCOMPARE(w->parentWidget()->objectName().toStdString(), parent);
            QCOMPARE(CaptionOf(w).toStdString(), std::string(spec.caption));
            QCOMPARE(w->toolTip().toStdString(), std::string(spec.hint));
            QCOMPARE(w->isEnabled(), spec.enabled);
            if (auto* radio = qobject_cast<QRadioButton*>(w)) QCOMPARE(radio->isChecked(), spec.checked);
        }
        QCOMPARE(window.form->windowTitle().toStdString(), std::string(zivore::form::kWindowCaption));
        QCOMPARE(window.form->DesignedOuterSize(), QSize(zivore::form::kOuterWidth, zivore::form::kOuterHeight));
    }

    // Screen readers announce each box by its role, not by the group's caption.
    void controlsAreNamedByRole_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("source") << "FromFile"
                                << "Source file";
        QTest::newRow("destination") << "ToFile"
                                     << "Destination file";
        QTest::newRow("scale") << "ScaleFactor"
                               << "Scale factor";
        QTest::newRow("button") << "InputButton"
                                << "Input File";
        QTest::newRow("radio") << "Reduce"
                               << "Reduce";
    }
    void controlsAreNamedByRole() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        Window window;
        // Asks for the same interface that assistive software uses, so the name compared is the
        // one it would receive.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.Find(qPrintable(control)));
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    void noTwoControlsOverlap() {
        Window window;
        // Positions are relative to the parent, so only siblings can be compared; hence the loop
        // over parents and the search limited to direct children.
        for (const char* parent : {"Canvas", "ScalingGroup", "CentringBox", "GroupBox1"}) {
            const QList<QWidget*> children = window.Find(parent)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* a : children) {
                for (QWidget* b : children) {
                    if (a != b && a->geometry().intersects(b->geometry())) {
                        QFAIL(qPrintable(a->objectName() + " overlaps " + b->objectName()));
                    }
                }
                // right() is left + width - 1. At design size ScaleFactor ends at 72 + 81 - 1 =
                // 152, well under the limit of 160 in a group 161 wide, so the group's last pixel
                // column stays free. The canvas is exempt because it is just as wide as its
                // controls reach.
                if (parent != QLatin1String("Canvas")) QVERIFY(a->geometry().right() < a->parentWidget()->width() - 1);
            }
        }
    }

    void window() {
        Window window;
        QCOMPARE(window.form->objectName(), QStringLiteral("Form1"));
        QCOMPARE(window.form->windowTitle(), QStringLiteral("Polyvance Zivore 3.0"));
        QCOMPARE(window.form->pos(), QPoint(218, 138));
        QCOMPARE(window.form->size(), QSize(440, 425));  // the offscreen platform draws no frame
        // The hints belong to the controls; the form has none of its own.
        QVERIFY(window.form->toolTip().isEmpty());
        // The Enter key in a box clicks nothing: no button is the default one.
        for (QPushButton* button : window.form->findChildren<QPushButton*>()) QVERIFY(!button->isDefault());
    }

    void fonts() {
        Window window;
        // The design font is not installed on every machine, so the expected family is worked out
        // here: that font if present, otherwise the system's general font.
        const bool designFontInstalled = QFontDatabase::families().contains("MS Sans Serif", Qt::CaseInsensitive);
        const QString expected = designFontInstalled ? QStringLiteral("MS Sans Serif")
                                                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        QCOMPARE(window.form->font().family(), expected);
        QCOMPARE(window.form->font().pointSize(), 8);
        // The boxes take over the form's font, so a change there reaches them too.
        QCOMPARE(window.Find("FromFile")->font(), window.form->font());
        for (const char* name : {"Label1", "Label2"}) {
            QWidget* label = window.Find(name);
            QCOMPARE(label->font().family(), expected);
            QCOMPARE(label->font().pointSize(), 18);
            // The colour is checked for both the active and the inactive state, so that the
            // captions stay white when another window has the focus.
            QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
            QCOMPARE(label->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::white));
        }
        QCOMPARE(window.Find("Label3")->font().pointSize(), 8);
        // This height is the basis on which the lengths of the controls are scaled.
        QCOMPARE(window.form->TextHeight(), QFontMetrics(window.form->font()).height());
    }

    // A scaled length is length * textHeight / 13, rounded to the nearest whole number, so the
    // rows cover both directions of rounding as well as exact results.
    void scaledLength_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("textHeight");
        QTest::addColumn<int>("scaled");
        QTest::newRow("design height") << 281 << 13 << 281;
        // 401 * 16 / 13 is 493.54, where plain integer division would stop at 493.
        QTest::newRow("larger font, rounds up") << 401 << 16 << 494;   // 493.54
        QTest::newRow("smaller font, rounds down") << 75 << 11 << 63;  // 63.46
        // A length of one unit at height 20 becomes 2, which shows that rounding, not cutting off,
        // applies to small values as well.
        QTest::newRow("small length, up") << 1 << 20 << 2;             // 1.54
        QTest::newRow("small length, down") << 7 << 6 << 3;            // 3.23
        QTest::newRow("exact") << 13 << 14 << 14;
        QTest::newRow("zero") << 0 << 20 << 0;
    }
    void scaledLength() {
        QFETCH(int, length);
        QFETCH(int, textHeight);
        QFETCH(int, scaled);
        QCOMPARE(TForm1::ScaledLength(length, textHeight), scaled);
    }

    void startState() {
        Window window;
        // Focus is given only to an active window, so it has to be shown before focusWidget() is
        // asked.
        QVERIFY(window.ShowActive());
        QCOMPARE(window.Box("FromFile")->text(), QString());
        QCOMPARE(window.Box("ToFile")->text(), QString());
        QCOMPARE(window.Box("ScaleFactor")->text(), QStringLiteral("100"));
        QVERIFY(window.Find<QRadioButton>("Enlarge")->isChecked());
        QVERIFY(!window.Find("ConvertButton")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), window.Find("FromFile"));
        // Building the window ran no action.
        QVERIFY(window.boxes.errors.isEmpty());
        QVERIFY(window.boxes.notices.isEmpty());
        // The box shows "100", but its text is parsed only on a change or by a run, so Factor
        // still has its initial value.
        QCOMPARE(window.state.Factor, zivore::Real6{});
    }

    void tabOrder_data() {
        QTest::addColumn<bool>("convertEnabled");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QStringList>("order");
        // A group of radio buttons is a single stop, at the checked one, and disabled controls are
        // skipped. The list ends with FromFile again because the order wraps around.
        QTest::newRow("at start: Convert disabled, Enlarge checked")
            << false << false << QStringList{"FromFile",    "InputButton", "OutputButton", "ToFile",
                                             "ScaleFactor", "Enlarge",     "ExitButton",   "FromFile"};
        // With Convert enabled there is one more stop, between ToFile and ScaleFactor, and the
        // stop in the group moves to Reduce.
        QTest::newRow("Convert enabled, Reduce checked")
            << true << true << QStringList{"FromFile",    "InputButton", "OutputButton", "ToFile",  "ConvertButton",
                                           "ScaleFactor", "Reduce",      "ExitButton",   "FromFile"};
    }
    void tabOrder() {
        QFETCH(bool, convertEnabled);
        QFETCH(bool, reduce);
        QFETCH(QStringList, order);
        Window window;
        QVERIFY(window.ShowActive());
        if (convertEnabled) {
            // The button is enabled by filling in the names rather than directly, so that the test
            // starts from a state the user can reach.
            window.Box("ToFile")->setText("b.obj");
            window.Box("FromFile")->setText("a.obj");
            QVERIFY(window.Find("ConvertButton")->isEnabled());
        }
        if (reduce) window.Find<QRadioButton>("Reduce")->setChecked(true);
        window.Find("FromFile")->setFocus();

        // The list begins with the control that has the focus, so a list of eight names needs
        // seven key presses.
        QStringList forward{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(forward, order);

        QStringList backward{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < order.size(); ++i) {
            // Shift+Tab arrives as its own key, Key_Backtab, together with the Shift modifier.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << QApplication::focusWidget()->objectName();
        }
        // The walk back starts where the forward walk ended, so it must give the same names in
        // reverse. The array reversed is the local copy fetched for this row.
        std::reverse(order.begin(), order.end());
        QCOMPARE(backward, order);
    }

    void sixTabsFromTheStartReachExit() {
        Window window;
        QVERIFY(window.ShowActive());
        // From FromFile the stops are InputButton, OutputButton, ToFile, ScaleFactor, Enlarge and
        // ExitButton. Convert is disabled at the start and takes no key press.
        for (int i = 0; i < 6; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.Find("ExitButton"));
    }

    void arrowKeysMoveBetweenTheRadioButtons() {
        Window window;
        QVERIFY(window.ShowActive());
        auto* enlarge = window.Find<QRadioButton>("Enlarge");
        auto* reduce = window.Find<QRadioButton>("Reduce");
        enlarge->setFocus();
        // Within a group the arrow key moves the focus and the check mark together, which also
        // changes the group's stop in the tab order.
        QTest::keyClick(enlarge, Qt::Key_Down);
        QVERIFY(reduce->isChecked());
        QVERIFY(!enlarge->isChecked());
        QCOMPARE(QApplication::focusWidget(), reduce);
        // Tab now leaves Reduce for Exit, and Enlarge is no stop any more.
        QTest::keyClick(reduce, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.Find("ExitButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), reduce);
    }

    void menu() {
        Window window;
        auto* bar = window.Find<QMenuBar>("MainMenu1");
        QCOMPARE(window.form->menuBar(), bar);
        // The exact counts here and below make sure that the bar holds nothing besides Help, and
        // Help nothing besides About.
        QCOMPARE(bar->actions().size(), 1);
        auto* help = window.Find<QMenu>("Help1");
        QCOMPARE(bar->actions().constFirst(), help->menuAction());
        QCOMPARE(help->title(), QStringLiteral("Help"));
        QCOMPARE(help->actions().size(), 1);
        QAction* about = help->actions().constFirst();
        QCOMPARE(about->objectName(), QStringLiteral("About1"));
        QCOMPARE(about->text(), QStringLiteral("About"));
        QVERIFY(about->shortcut().isEmpty());
    }

    void fileDialogs() {
        Window window;
        auto* open = window.Find<QFileDialog>("OpenDialog1");
        auto* save = window.Find<QFileDialog>("SaveDialog1");
        QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        // Qt takes the last pair of brackets as the pattern; the pair before it belongs to the
        // text shown. With the filter details hidden, that last pair is dropped from the display,
        // as the selected filter below shows.
        QCOMPARE(open->nameFilters(), (QStringList{"Obj Files (*.OBJ) (*.obj)", "All Files (*.*) (*)"}));
        QCOMPARE(save->nameFilters(), QStringList{"OBJ Files (*.OBJ) (*.obj)"});
        QCOMPARE(open->selectedNameFilter(), QStringLiteral("Obj Files (*.OBJ)"));  // shown without its pattern
        for (QFileDialog* dialog : {open, save}) {
            QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);  // no existence checks
            // Exactly one of the two dialogs has this option: the save dialog does not ask before
            // an existing file is chosen.
            QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite) == (dialog == save));
            QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
            // The dialogs add no ending of their own; a name comes back as entered, and any ending
            // is left to the window.
            QVERIFY(dialog->defaultSuffix().isEmpty());
            QVERIFY(!dialog->isVisible());
        }
    }

    void scrollBarsWhenSmallerThanTheControls() {
        Window window;
        QVERIFY(window.ShowActive());
        auto* area = window.Find<QScrollArea>("ClientArea");
        QWidget* canvas = window.Find("Canvas");
        QWidget* convert = window.Find("ConvertButton");
        const QPoint place = convert->pos();
        // right() is the last pixel covered, so one more gives the width needed to show Convert in
        // full.
        const int covered = convert->geometry().right() + 1;
        // Both controls reach 326 + 75 = 304 + 97 = 401 in the design, but each length is rounded
        // on its own. At a text height of 14 that gives 351 + 81 = 432 against 327 + 104 = 431, so
        // the larger value decides.
        QCOMPARE(canvas->width(), std::max(covered, window.Find("GroupBox1")->geometry().right() + 1));

        // One pixel too narrow is enough to call for a horizontal bar, while the height is left
        // alone and must not bring up a vertical one.
        window.form->resize(covered - 1, window.form->height());
        // The scroll area reacts to the new size through events, so the check is repeated until
        // the bar appears or time runs out.
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        // With the bar at its end, the right edge of Convert must lie inside the visible part. The
        // button's own position on the canvas stays the same; it is the canvas that moves.
        QVERIFY(convert->mapTo(area->viewport(), QPoint(0, 0)).x() + convert->width() <= area->viewport()->width());
        QCOMPARE(convert->pos(), place);

        window.form->resize(200, 150);
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        QCOMPARE(convert->pos(), place);

        // Far larger than the controls need, so both bars must disappear again.
        window.form->resize(1000, 700);
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(convert->pos(), place);
        QCOMPARE(canvas->pos(), QPoint(0, 0));  // nothing moves or centres
    }

    void logoShowsTheTopLeftOfItsPictureUnscaled() {
        const QImage picture(QStringLiteral(":/logo.bmp"));
        // The picture is larger than the label's designed 153 by 49, so a part at the right and at
        // the bottom is cut off.
        QCOMPARE(picture.size(), QSize(158, 53));
        QCOMPARE(picture.depth(), 32);  // read from a 24-bit file into 32-bit pixels
        Window window;
        QVERIFY(window.ShowActive());
        auto* logo = window.Find<QLabel>("Logo");
        QVERIFY(!logo->hasScaledContents());
        // Both images are brought to the same pixel format, as images in different formats may not
        // compare equal even when they look the same.
        const QImage shown = logo->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The label's size follows the font. Taking the smaller value in each direction limits the
        // comparison to the area that both the label and its designed size cover.
        const QSize overlap = shown.size().boundedTo(QSize(153, 49));
        const QImage expected = picture.convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), overlap));
        QCOMPARE(shown.copy(QRect(QPoint(0, 0), overlap)), expected);
    }

    void logoFileIsAnUncompressed24BitBitmap() {
        QFile file(QStringLiteral(":/logo.bmp"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bmp = file.readAll();
        // 54 bytes of headers plus 53 rows. A row is 158 * 3 = 474 bytes, padded to a multiple of
        // four, 476; 53 * 476 + 54 = 25282.
        QCOMPARE(bmp.size(), 25282);
        // Bitmap files store numbers with the low byte first. The bytes go through quint8 because
        // char may be signed, and a value above 127 would otherwise spread its sign into the upper
        // bits.
        auto u16 = [&](int at) { return quint16(quint8(bmp[at]) | quint8(bmp[at + 1]) << 8); };
        auto u32 = [&](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(u32(18), 158u);         // width
        QCOMPARE(u32(22), 53u);          // height
        QCOMPARE(u16(28), quint16(24));  // bits per pixel
        QCOMPARE(u32(30), 0u);           // no compression
        // About 96 per inch: 3779 * 0.0254 is 95.99.
        QCOMPARE(u32(38), 3779u);        // pixels per metre
    }

    void applicationIconOffersTheLargerSizes() {
        // The test asks only that the listed sizes are present; the icon may offer others too.
        const QList<QSize> sizes = zivore::ApplicationIcon().availableSizes();
        for (const int side : {32, 48, 64, 128, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }

    void mainIconIs32By32In16Colours() {
        const QImage icon(QStringLiteral(":/MAINICON"));
        QCOMPARE(icon.size(), QSize(32, 32));
        QSet<QRgb> colours;
        bool transparent = false;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb pixel = icon.pixel(x, y);
                // Fully transparent pixels are not counted as a colour, since whatever colour
                // value they carry is never seen.
                if (qAlpha(pixel) == 0)
                    transparent = true;
                else
                    colours.insert(pixel);
            }
        }
        QVERIFY(colours.size() <= 16);
        // The lower bound catches an icon that loads with the right size but is blank or nearly
        // so.
        QVERIFY(colours.size() >= 4);
        QVERIFY(transparent);
    }
};

// As the class is defined in this .cpp file, its generated .moc file has to be included after it
// for the slots to be found and run.
QTEST_MAIN(MainWindowLayoutTest)
#include "MainWindowLayoutTest.moc"
