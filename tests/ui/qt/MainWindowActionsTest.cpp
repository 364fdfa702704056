// The actions behind the main window's controls, driven through the real
// window: keystrokes into the boxes, clicks on the buttons and the menu, the
// two file dialogs, and whole conversions through the Convert button.

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "number/NumberScaling.h"
#include "platform/PlatformLocale.h"

using zivore::test::Type;
using zivore::test::WhenModal;
using zivore::test::Window;

// One user step: typing into a box (replacing its text or adding to it) or
// clicking a radio button.
struct Step {
    // Object name of the widget, looked up by window.Find when the step is performed.
    const char* control;
    // Ignored for a radio button, which is clicked instead; those steps pass an empty text.
    QString keys;
    // The name boxes start empty, so their first step can simply add. ScaleFactor starts with
    // "100", so steps on it set this to true.
    bool replace = false;
};
using Steps = QList<Step>;
// Lets a whole list of steps travel as one test data column through addColumn and QFETCH. The
// macro specialises a Qt template, so it has to stay at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Steps)

namespace {

// The expected error text for a scale or file number that does not parse. NotANumber("x") gives
// 'x' followed by the fixed sentence, so a test names just the quoted part.
QString NotANumber(const QString& text) { return "'" + text + "' is not a valid floating point value."; }

// The line expected in front of the converted text when the factor is 100, the scale a new window
// starts with. It ends in CR LF even where the source lines end in a bare LF.
const QByteArray kHeader100 =
    "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  1.00000000000000E+0002\r\n";

// Plays the steps in order on the live window, so the window's change handlers have reacted to one
// step before the next begins. Order matters: a scale typed before the names is treated
// differently from one typed after them.
void Perform(Window& window, const Steps& steps) {
    for (const Step& step : steps) {
        QWidget* control = window.Find(step.control);
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            // A radio button reacts only to clicks on its indicator and caption, and the widget
            // can be wider than both. Six pixels from the left at half height lands on the
            // indicator, where the middle of the widget might miss.
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
        } else {
            // The cast is not checked, so a step may name only a radio button or a line edit.
            Type(static_cast<QLineEdit*>(control), step.keys, step.replace);
        }
    }
}

// Returns the raw bytes, with no translation of line ends, so that CR LF and LF stay distinct in
// comparisons. A file that cannot be opened gives "(missing)" rather than an empty array, which
// keeps it apart from a file that exists but is empty.
QByteArray Contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll();
}

// Replaces the file's contents and reports success only if it opened and took the full byte count.
// The bytes go out untranslated, and the file is closed on return, so a conversion started
// afterwards reads the complete source.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Confirms `name` in the file dialog that the next click opens, or cancels
// it when name is empty; notes the name the dialog opened with.
void AnswerNextFileDialog(const QString& name, QString* openedWith = nullptr) {
    // The answer has to be arranged before the click, because the click does not return until the
    // dialog has closed. The lambda runs after this function has returned, so name is captured by
    // copy, while openedWith must point to something that outlives the click.
    WhenModal([name, openedWith](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // QFAIL leaves just this lambda. The unexpected window is closed first, since otherwise
        // the click that opened it would go on waiting.
        if (dialog == nullptr) {
            modal->close();
            QFAIL("the modal window is no file dialog");
        }
        // value(0) yields an empty string when nothing is selected, where indexing an empty list
        // would not be allowed.
        if (openedWith != nullptr) *openedWith = dialog->selectedFiles().value(0);
        if (name.isEmpty()) {
            dialog->reject();
        } else {
            // As the user types the name into the dialog's name box and confirms.
            auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The name box is a child of the dialog that Qt draws itself; a native system dialog
            // has no such widget. In that case the dialog is rejected before the failure is
            // reported, so that the click can return.
            if (nameBox == nullptr) {
                dialog->reject();
                QFAIL("the file dialog has no name box");
            }
            nameBox->setText(name);
            // accept() is protected in QFileDialog but public in QDialog. The call through the
            // base is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
            // A file dialog may stay open on accept(), for instance when the name is a folder and
            // it moves into that folder.
            QVERIFY(!dialog->isVisible());
        }
    });
}

}  // namespace

// Qt Test runs the private slots, calling a slot once per row if a slot with the same name plus
// _data supplies rows. Each test builds its own Window, so no box text, factor or recorded message
// carries over. window.boxes collects the errors and notices, except in the two tests that pass in
// real message boxes.
class MainWindowActionsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots. The tests with real message boxes expect this name as the
    // caption; by default it would be the name of the test program.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Zivore")); }

    // --- the Convert button follows the three boxes -------------------------

    void convertButtonState_data() {
        // Each row gives the steps, the state of Convert after the last one, and the exact list of
        // errors in the order they came up.
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("window opened") << Steps{} << false << QStringList{};
        // The scale box is not touched here; its starting text "100" counts as filled in.
        QTest::newRow("names set, scale 100: enabled")
            << Steps{{"FromFile", "a.obj"}, {"ToFile", "b.obj"}} << true << QStringList{};
        QTest::newRow("destination only: disabled") << Steps{{"ToFile", "b"}} << false << QStringList{};
        // The check is for an empty text, with no trimming, so a single blank is enough for a
        // name.
        QTest::newRow("blanks count as text") << Steps{{"FromFile", " "}, {"ToFile", " "}} << true << QStringList{};
        QTest::newRow("a name cleared: disabled")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"FromFile", "", true}} << false << QStringList{};
        // Emptying the scale brings no error because both names are still empty then. When the
        // names follow, the empty scale box keeps Convert disabled.
        QTest::newRow("scale emptied, then names set: disabled")
            << Steps{{"ScaleFactor", "", true}, {"FromFile", "a"}, {"ToFile", "b"}} << false << QStringList{};
        // A name change only asks whether the three boxes hold text. "x" is text, so Convert
        // becomes enabled without an error, in contrast to the rows below where the scale itself
        // is edited last.
        QTest::newRow("name changes do not parse the scale")
            << Steps{{"ScaleFactor", "x", true}, {"FromFile", "a"}, {"ToFile", "b"}} << true << QStringList{};
        // The scale is parsed only once both names are filled in; with one missing, "x" goes by
        // without an error.
        QTest::newRow("scale changed, source empty: disabled, no error")
            << Steps{{"ToFile", "b"}, {"ScaleFactor", "x", true}} << false << QStringList{};
        QTest::newRow("scale changed, destination empty: disabled, no error")
            << Steps{{"FromFile", "a"}, {"ScaleFactor", "5", true}} << false << QStringList{};
        QTest::newRow("scale cleared, a name empty: no error")
            << Steps{{"FromFile", "a"}, {"ScaleFactor", "", true}} << false << QStringList{};
        // A failed parse leaves the button as it was, here enabled. Replacing "100" with "x"
        // counts as a single change: no error for an empty text in between is expected.
        QTest::newRow("not a number: stays enabled, error box")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "x", true}} << true
            << QStringList{NotANumber("x")};
        // The counterpart to the row above: "0" disables the button first, and the error for "x"
        // then leaves it disabled. Together the two rows show that an error sets no state of its
        // own.
        QTest::newRow("not a number: stays disabled, error box")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0", true}, {"ScaleFactor", "x", true}}
            << false << QStringList{NotANumber("x")};
        // Typing two characters makes two changes, to "x" and then to "xy", and each is parsed.
        QTest::newRow("every bad keystroke shows the error")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "xy", true}} << true
            << QStringList{NotANumber("x"), NotANumber("xy")};
        // The text has 63 characters: "0.", 60 zeros and "x". The message keeps the first 40 and
        // the last 10 with an ellipsis between them. The prefixes "0", "0.", "0.0" and so on parse
        // as zero and disable the button, so the single error at the final "x" finds it disabled.
        QTest::newRow("a long text is quoted by its ends")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0." + QString(60, '0') + "x", true}} << false
            << QStringList{NotANumber("0." + QString(38, '0') + QChar(0x2026) + QString(9, '0') + "x")};
        // With both names present an empty scale is parsed like any other text and fails, unlike
        // the row above where a missing name prevents the parse.
        QTest::newRow("scale cleared with both names: error, stays enabled")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "", true}} << true
            << QStringList{NotANumber("")};
        // Zero is a valid number, so there is no error, but it disables Convert.
        QTest::newRow("zero: disabled") << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0", true}}
                                        << false << QStringList{};
        QTest::newRow("0.0: disabled") << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0.0", true}}
                                       << false << QStringList{};
        // "-" fails and leaves the button enabled; "-0" then parses, and its value counts as zero
        // although the text differs from "0".
        QTest::newRow("-0: a lone minus errs, then disabled")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "-0", true}} << false
            << QStringList{NotANumber("-")};
        // After "0" the button is disabled, the lone "-" errs and changes nothing, and "-5"
        // enables it. Only zero is turned away, not negative numbers.
        QTest::newRow("negative: enabled")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0", true}, {"ScaleFactor", "-5", true}}
            << true << QStringList{NotANumber("-")};
        // The name change looks for empty boxes, not at the value, so the "0" still in the scale
        // box no longer holds Convert back.
        QTest::newRow("a name edited after zero: enabled again")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0", true}, {"FromFile", "c"}} << true
            << QStringList{};
        // The scale is zero and Convert disabled at this point; clicking the radio button must not
        // enable it. The next row checks the same for an enabled button.
        QTest::newRow("switching to Reduce changes nothing")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "0", true}, {"Reduce", ""}} << false
            << QStringList{};
        QTest::newRow("switching back to Enlarge changes nothing")
            << Steps{{"FromFile", "a"}, {"ToFile", "b"}, {"Reduce", ""}, {"Enlarge", ""}} << true << QStringList{};
    }
    // The errors are compared as a whole list, so an extra, missing or reordered message fails the
    // row. No step clicks Convert, hence no notice may appear.
    void convertButtonState() {
        QFETCH(Steps, steps);
        QFETCH(bool, enabled);
        QFETCH(QStringList, errors);
        Window window;
        Perform(window, steps);
        QCOMPARE(window.Find("ConvertButton")->isEnabled(), enabled);
        QCOMPARE(window.boxes.errors, errors);
        QVERIFY(window.boxes.notices.isEmpty());
    }

    // --- the scale box sets Factor ------------------------------------------

    void scaleBoxSetsFactor_data() {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<zivore::Real6>("factor");
        // The expected factors come from the number code itself, given the same text. The test
        // thus checks which function the window applies in each mode, not the arithmetic.
        QTest::newRow("enlarge 2.5") << false << "2.5" << zivore::FactorFromValue("2.5", '.');
        QTest::newRow("reduce 4") << true << "4" << zivore::FactorFromReciprocal("4", '.');
        // One third has no exact binary form, so rounding through another type on the way could
        // give a different last digit. An exact comparison would show that.
        QTest::newRow("reduce 3: the reciprocal, rounded once")
            << true << "3" << zivore::FactorFromReciprocal("3", '.');
        QTest::newRow("enlarge negative") << false << "-7" << zivore::FactorFromValue("-7", '.');
    }
    void scaleBoxSetsFactor() {
        QFETCH(bool, reduce);
        QFETCH(QString, scale);
        QFETCH(zivore::Real6, factor);
        Window window;
        // Both names come first, because the scale box is not parsed while one of them is empty.
        Perform(window, {{"FromFile", "a"}, {"ToFile", "b"}});
        // Enlarge is checked in a new window, so only the reducing rows need a click. It comes
        // before the typing so that the scale change itself takes the reciprocal.
        if (reduce) Perform(window, {{"Reduce", ""}});
        Type(window.Box("ScaleFactor"), scale, true);
        QCOMPARE(window.state.Factor, factor);
        // Typing "-7" passes through a lone "-", which does not parse. Rows without a minus must
        // run free of errors.
        QVERIFY(window.boxes.errors.isEmpty() || scale.startsWith('-'));
    }

    // Rows whose complete text is a proper number but gives a factor beyond the range. lastGood is
    // the longest earlier prefix that gives a usable factor.
    void factorTooLargeKeepsItsValue_data() {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("lastGood");
        // The box goes through "1", "1e", "1e3" and "1e39". The factor stays at 1000 from "1e3"
        // when the last keystroke overflows.
        QTest::newRow("enlarge 1e39") << false << "1e39"
                                      << "1e3";
        // Here the scale is tiny and its reciprocal, 1e39, is what does not fit. The last good
        // text "1e-3" gives a factor of 1000.
        QTest::newRow("reduce 1e-39") << true << "1e-39"
                                      << "1e-3";
    }
    void factorTooLargeKeepsItsValue() {
        QFETCH(bool, reduce);
        QFETCH(QString, keys);
        QFETCH(QString, lastGood);
        Window window;
        Perform(window, {{"FromFile", "a"}, {"ToFile", "b"}});
        if (reduce) Perform(window, {{"Reduce", ""}});
        Type(window.Box("ScaleFactor"), keys, true);
        // Only the last message is compared, since unfinished texts such as "1e" come before it.
        QCOMPARE(window.boxes.errors.last(), QStringLiteral("Floating point overflow."));
        // Overflow acts like a failed parse: the button keeps the state it had.
        QVERIFY(window.Find("ConvertButton")->isEnabled());
        const std::string good = lastGood.toStdString();
        // Factor must equal what the last good prefix gives, which shows that the overflow did not
        // overwrite it.
        QCOMPARE(window.state.Factor,
                 reduce ? zivore::FactorFromReciprocal(good, '.') : zivore::FactorFromValue(good, '.'));
    }

    void scaleTextFollowsTheLocaleDecimalMark() {
        Window window;
        // The mark has to be in place before the first keystroke in the scale box, because each
        // change is parsed with it.
        window.state.locale.decimalMark = ',';
        Perform(window, {{"FromFile", "a"}, {"ToFile", "b"}, {"ScaleFactor", "2,5", true}});
        QVERIFY(window.boxes.errors.isEmpty());
        QCOMPARE(window.state.Factor, zivore::FactorFromValue("2,5", ','));
        Type(window.Box("ScaleFactor"), "2.5", true);
        // "2" parses, then "2." and "2.5" both fail: with a comma as the mark, a point is not
        // accepted as a second spelling.
        QCOMPARE(window.boxes.errors, (QStringList{NotANumber("2."), NotANumber("2.5")}));
    }

    void localeChangeReadsTheDecimalMarkAgain() {
        Window window;
        // Both locale values are set by hand first, so that the event can show which of them is
        // read again and which is left alone.
        window.state.locale.decimalMark = ',';
        window.state.locale.monthNames[0] = "Primero";
        QEvent change(QEvent::LocaleChange);
        // sendEvent delivers the event before it returns, so the state can be compared right away.
        QApplication::sendEvent(window.form.get(), &change);
        QCOMPARE(window.state.locale.decimalMark, zivore::ReadDecimalMark());
        QCOMPARE(window.state.locale.monthNames[0], std::string("Primero"));  // read once, at start
    }

    // --- the file dialogs ---------------------------------------------------

    void inputButtonPutsTheChosenNameInFromFile() {
        QTemporaryDir dir;
        const QString model = dir.filePath("model.obj");
        Window window;
        // With the destination and the scale already filled in, Convert depends on FromFile alone,
        // so its state later tells whether the change was noticed.
        Perform(window, {{"ToFile", "b.obj"}});
        AnswerNextFileDialog(model);
        QTest::mouseClick(window.Find("InputButton"), Qt::LeftButton);
        QCOMPARE(window.Box("FromFile")->text(), model);     // a name that need not exist
        QVERIFY(window.Find("ConvertButton")->isEnabled());  // FromFileChange ran

        // The next time the dialog opens with that name; cancelling keeps the box.
        QString openedWith;
        // An empty name stands for cancelling; the pointer receives the name the dialog showed
        // beforehand.
        AnswerNextFileDialog(QString(), &openedWith);
        QTest::mouseClick(window.Find("InputButton"), Qt::LeftButton);
        QCOMPARE(openedWith, model);
        QCOMPARE(window.Box("FromFile")->text(), model);
        QVERIFY(window.boxes.errors.isEmpty());
    }

    // QLineEdit reports a change only when the new text differs from the old one. Choosing the
    // name already in the box therefore runs no handler, which the button, disabled by hand, makes
    // visible.
    void choosingTheNameFromFileHoldsRunsNoAction() {
        QTemporaryDir dir;
        const QString model = dir.filePath("model.obj");
        Window window;
        Perform(window, {{"ToFile", "b.obj"}});
        window.Box("FromFile")->setText(model);
        window.Find("ConvertButton")->setEnabled(false);  // FromFileChange would enable it
        AnswerNextFileDialog(model);
        QTest::mouseClick(window.Find("InputButton"), Qt::LeftButton);
        QCOMPARE(window.Box("FromFile")->text(), model);
        QVERIFY(!window.Find("ConvertButton")->isEnabled());
    }

    // The ending is checked both after a choice and after a cancel. Only ".obj" and ".OBJ" count
    // as present; other spellings get ".obj" added.
    void outputButtonAddsTheObjEnding_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("chosen");  // empty: the dialog is cancelled
        QTest::addColumn<QString>("after");
        QTest::newRow("chosen without ending") << ""
                                               << "/tmp/zivore/model"
                                               << "/tmp/zivore/model.obj";
        QTest::newRow("chosen with .obj") << ""
                                          << "/tmp/zivore/model.obj"
                                          << "/tmp/zivore/model.obj";
        QTest::newRow("chosen with .OBJ") << ""
                                          << "/tmp/zivore/MODEL.OBJ"
                                          << "/tmp/zivore/MODEL.OBJ";
        // Mixed case matches neither accepted spelling, so the name ends up with two endings.
        QTest::newRow("chosen with .Obj") << ""
                                          << "/tmp/zivore/model.Obj"
                                          << "/tmp/zivore/model.Obj.obj";
        // Cancelling keeps the name in the box, yet the ending is still added to it.
        QTest::newRow("cancelled, name without ending") << "model"
                                                        << ""
                                                        << "model.obj";
        QTest::newRow("cancelled, .Obj") << "model.Obj"
                                         << ""
                                         << "model.Obj.obj";
        // The name is shorter than the four characters of the ending, so the comparison has to
        // cope with that.
        QTest::newRow("cancelled, short name") << "obj"
                                               << ""
                                               << "obj.obj";
        QTest::newRow("cancelled, .OBJ stays") << "model.OBJ"
                                               << ""
                                               << "model.OBJ";
        // The ending has to be the last four characters; ".obj" in the middle of a name does not
        // count.
        QTest::newRow("cancelled, .obj.bak") << "m.obj.bak"
                                             << ""
                                             << "m.obj.bak.obj";
    }
    void outputButtonAddsTheObjEnding() {
        QFETCH(QString, before);
        QFETCH(QString, chosen);
        QFETCH(QString, after);
        Window window;
        // The text is set directly and before the click; in the rows that choose a name the box
        // starts empty.
        window.Box("ToFile")->setText(before);
        AnswerNextFileDialog(chosen);
        QTest::mouseClick(window.Find("OutputButton"), Qt::LeftButton);
        QCOMPARE(window.Box("ToFile")->text(), after);
        QVERIFY(window.boxes.errors.isEmpty());
    }

    // An empty name gets no ending, so the box does not turn into ".obj". Convert is enabled by
    // hand as a marker: it would go off if the box reported a change.
    void cancelledSaveDialogWithEmptyDestinationChangesNothing() {
        Window window;
        window.Find("ConvertButton")->setEnabled(true);  // ToFileChange would disable it
        AnswerNextFileDialog(QString());
        QTest::mouseClick(window.Find("OutputButton"), Qt::LeftButton);
        QCOMPARE(window.Box("ToFile")->text(), QString());
        QVERIFY(window.Find("ConvertButton")->isEnabled());
    }

    // --- Convert --------------------------------------------------------------

    void convertEndToEnd_data() {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("destination");
        QTest::newRow("enlarge 100") << false << "100" << QByteArray("v 1 2 3\n") << kHeader100 + "v 100 200 300\n";
        // The factor is 1/4 = 0.25, so 1, 2 and 3 become 0.25, 0.5 and 0.75. The header gives the
        // factor applied, not the 4 that was typed, and the source's CR LF line ends are kept.
        QTest::newRow("reduce 4")
            << true << "4" << QByteArray("v 1 2 3\r\nf 1 2 3\r\n")
            << QByteArray(
                   "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  2.50000000000000E-0001\r\n"
                   "v 0.25 0.5 0.75\r\nf 1 2 3\r\n");
        QTest::newRow("only vertex lines change") << false << "100" << QByteArray("# v 1\nvn 0 1 0\nv 1.0 -2 +0.5")
                                                  << kHeader100 + "# v 1\nvn 0 1 0\nv 100 -200 50";
    }
    void convertEndToEnd() {
        QFETCH(bool, reduce);
        QFETCH(QString, scale);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, destination);
        QTemporaryDir dir;
        const QString from = dir.filePath("model.obj");
        QVERIFY(Write(from, source));

        Window window;
        QVERIFY(window.ShowActive());
        QString toFileDuringNotice;
        bool convertEnabledDuringNotice = false;
        // The whole run, notice included, happens inside the click below, so what the window shows
        // during the notice has to be captured from this callback.
        window.boxes.onNotice = [&](const QString&) {
            toFileDuringNotice = window.Box("ToFile")->text();
            convertEnabledDuringNotice = window.Find("ConvertButton")->isEnabled();
        };
        // "scaled" has no ending, which leaves it to the run to rename the destination.
        Perform(window, {{"FromFile", from}, {"ToFile", dir.filePath("scaled")}});
        if (reduce) Perform(window, {{"Reduce", ""}});
        Type(window.Box("ScaleFactor"), scale, true);
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);

        QCOMPARE(window.boxes.notices, QStringList{"Conversion Complete"});
        QCOMPARE(window.boxes.errors, QStringList{});
        QCOMPARE(window.Box("ToFile")->text(), dir.filePath("scaled.obj"));
        QCOMPARE(toFileDuringNotice, dir.filePath("scaled.obj"));  // renamed before the notice
        QVERIFY(convertEnabledDuringNotice);
        QCOMPARE(Contents(dir.filePath("scaled.obj")), destination);
        // The source must come out byte for byte as it was written.
        QCOMPARE(Contents(from), source);
    }

    void convertByKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void convertByKeyboard() {
        QFETCH(int, key);
        QTemporaryDir dir;
        QVERIFY(Write(dir.filePath("m.obj"), "v 1 2 3\n"));
        Window window;
        QVERIFY(window.ShowActive());
        // The scale is left at its starting value, so the result carries the header for 100.
        Perform(window, {{"FromFile", dir.filePath("m.obj")}, {"ToFile", dir.filePath("out.obj")}});
        // Enter in an edit box clicks no button.
        QTest::keyClick(window.Box("ToFile"), Qt::Key_Return);
        QVERIFY(window.boxes.notices.isEmpty());
        // Convert follows ToFile in the tab order only while it is enabled, so this step relies on
        // the names entered above.
        QTest::keyClick(window.Box("ToFile"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.Find("ConvertButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(window.boxes.notices, QStringList{"Conversion Complete"});
        QCOMPARE(Contents(dir.filePath("out.obj")), kHeader100 + "v 100 200 300\n");
    }

    void sourceChecksEndWithANotice_data() {
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("notice");
        QTest::newRow("missing source") << "missing.obj" << false << "Source File does not exist";
        // The file exists, so the notice can only be about its name: ".Obj" is not accepted as an
        // ending here either.
        QTest::newRow("not an OBJ name") << "model.Obj" << true << "Source File is not .obj Format";
    }
    void sourceChecksEndWithANotice() {
        QFETCH(QString, sourceName);
        QFETCH(bool, create);
        QFETCH(QString, notice);
        QTemporaryDir dir;
        if (create) QVERIFY(Write(dir.filePath(sourceName), "v 1 2 3\n"));
        Window window;
        Perform(window, {{"FromFile", dir.filePath(sourceName)}, {"ToFile", dir.filePath("out")}});
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        QCOMPARE(window.boxes.notices, QStringList{notice});
        QVERIFY(window.boxes.errors.isEmpty());
        // The source checks come before the destination is renamed or created, so a refused run
        // leaves neither trace.
        QCOMPARE(window.Box("ToFile")->text(), dir.filePath("out"));  // not renamed
        QVERIFY(!QFile::exists(dir.filePath("out.obj")));
    }

    // The wait cursor shows over the application while the run works, and is
    // gone before a notice or an error box shows.
    void waitCursorDuringTheRun_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("error");
        QTest::newRow("completes") << QByteArray("v 1 2 3\n") << "m.obj"
                                   << "Conversion Complete"
                                   << "";
        // Empty source bytes mean that the file is not created at all.
        QTest::newRow("stops at a notice") << QByteArray() << "missing.obj"
                                           << "Source File does not exist"
                                           << "";
        QTest::newRow("ends with an error") << QByteArray("v 1 red 3\n") << "m.obj"
                                            << "" << NotANumber("e");
    }
    void waitCursorDuringTheRun() {
        QFETCH(QByteArray, source);
        QFETCH(QString, sourceName);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        QTemporaryDir dir;
        if (!source.isEmpty()) QVERIFY(Write(dir.filePath(sourceName), source));
        Window window;
        QVERIFY(window.ShowActive());
        Perform(window, {{"FromFile", dir.filePath(sourceName)}, {"ToFile", dir.filePath("out")}});
        // No override cursor may be left from the typing, or the later readings would mean
        // nothing.
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // The cursor's shape over the application, or -1 for none of its own.
        const auto shape = [] {
            const QCursor* cursor = QApplication::overrideCursor();
            // Cursor shapes are numbered from zero, so -1 is free for "none" and -2, used below,
            // for "never looked".
            return cursor != nullptr ? int(cursor->shape()) : -1;
        };
        // The run renames the destination to out.obj once the source is open.
        int duringRun = -2;
        // Connected after the typing, so the first text change it sees is the run's own renaming
        // of "out", a moment in the middle of the run.
        connect(window.Box("ToFile"), &QLineEdit::textChanged, this, [&] { duringRun = shape(); });
        int atBox = -2;
        window.boxes.onNotice = [&](const QString&) { atBox = shape(); };
        window.boxes.onError = [&](const QString&) { atBox = shape(); };
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);

        QCOMPARE(window.boxes.notices, notice.isEmpty() ? QStringList{} : QStringList{notice});
        QCOMPARE(window.boxes.errors, error.isEmpty() ? QStringList{} : QStringList{error});
        // With a missing source the run stops before the renaming, so the probe never fires and
        // keeps -2.
        QCOMPARE(duringRun, source.isEmpty() ? -2 : int(Qt::WaitCursor));
        QCOMPARE(atBox, -1);
        // Override cursors form a stack, so one left over after the run would still show here.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void failedRunShowsTheErrorAndTheWindowGoesOn() {
        QTemporaryDir dir;
        const QString from = dir.filePath("model.obj");
        QVERIFY(Write(from, "v 1 2 3\n"));
        Window window;
        QVERIFY(window.ShowActive());
        // The folder is never created, so the destination cannot be opened although its name has
        // the right ending.
        const QString unreachable = dir.filePath("no-such-folder/out.obj");
        Perform(window, {{"FromFile", from}, {"ToFile", unreachable}});

        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        QCOMPARE(window.boxes.errors, QStringList{"Invalid filename."});
        QVERIFY(window.boxes.notices.isEmpty());
        QVERIFY(window.Find("ConvertButton")->isEnabled());
        // The same action can be repeated, with the same result.
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        QCOMPARE(window.boxes.errors, (QStringList{"Invalid filename.", "Invalid filename."}));

        // The window takes input again, and a good destination converts.
        Type(window.Box("ToFile"), dir.filePath("out.obj"), true);
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        QCOMPARE(window.boxes.notices, QStringList{"Conversion Complete"});
        // The third run adds no error, so the two from the failed runs are all there are.
        QCOMPARE(window.boxes.errors.size(), 2);
        QCOMPARE(Contents(dir.filePath("out.obj")), kHeader100 + "v 100 200 300\n");
        QCOMPARE(Contents(from), QByteArray("v 1 2 3\n"));
    }

    void badScaleTextEndsTheRunBeforeTheNames() {
        Window window;
        // Each later stage would leave a mark: the missing source a notice, the destination
        // without ending a changed text. Neither appearing shows that the scale is parsed first.
        Perform(window, {{"FromFile", "/no/such/source.obj"}, {"ToFile", "out"}, {"ScaleFactor", "x", true}});
        QCOMPARE(window.boxes.errors, QStringList{NotANumber("x")});  // from the scale box
        // The failed parse left Convert enabled, so the click does start a run, and the run parses
        // the text again.
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        QCOMPARE(window.boxes.errors, (QStringList{NotANumber("x"), NotANumber("x")}));  // from the run
        QVERIFY(window.boxes.notices.isEmpty());  // the missing source is not reached
        QCOMPARE(window.Box("ToFile")->text(), QStringLiteral("out"));
    }

    void badNumberInTheFileShowsItsError() {
        QTemporaryDir dir;
        QVERIFY(Write(dir.filePath("m.obj"), "v 1 red 3\n"));
        Window window;
        Perform(window, {{"FromFile", dir.filePath("m.obj")}, {"ToFile", dir.filePath("o.obj")}});
        QTest::mouseClick(window.Find("ConvertButton"), Qt::LeftButton);
        // The message quotes only "e", not the whole word from the file.
        QCOMPARE(window.boxes.errors, QStringList{NotANumber("e")});
        QVERIFY(window.boxes.notices.isEmpty());
    }

    // --- About and Exit -------------------------------------------------------

    void aboutShowsThreeLines() {
        Window window;
        // Triggers the menu's action directly, without opening the menu.
        window.Find<QAction>("About1")->trigger();
        QCOMPARE(window.boxes.notices, QStringList{" PolyVance  Zivore\n      Version 3.0\n     Zivore project"});
        // section takes the third line and mid(5) drops its five leading blanks, leaving "Zivore
        // project", which must match the label in the window.
        QCOMPARE(window.boxes.notices.first().section('\n', 2).mid(5), window.Find<QLabel>("Label2")->text());
    }

    void aboutInTheRealNoticeBoxClosesWith_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void aboutInTheRealNoticeBoxClosesWith() {
        QFETCH(int, key);
        // Declared before the window, so it is destroyed after it and stays valid for as long as
        // the window may use it.
        zivore::ScreenMessageBoxes screen;
        Window window(&screen);
        QVERIFY(window.ShowActive());
        QString caption, text;
        // trigger() below does not return until the box has closed, so its caption and text are
        // read, and the key pressed, from this callback.
        WhenModal([&](QWidget* box) {
            caption = box->windowTitle();
            text = box->findChild<QLabel*>()->text();
            QTest::keyClick(box, Qt::Key(key));
        });
        window.Find<QAction>("About1")->trigger();
        QCOMPARE(caption, QStringLiteral("Zivore"));
        QCOMPARE(text, QStringLiteral(" PolyVance  Zivore\n      Version 3.0\n     Zivore project"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(window.form->isVisible());
    }

    void realErrorBoxFromABadScaleText() {
        zivore::ScreenMessageBoxes screen;
        Window window(&screen);
        QVERIFY(window.ShowActive());
        Perform(window, {{"FromFile", "a"}, {"ToFile", "b"}});
        QString caption, text;
        WhenModal([&](QWidget* box) {
            caption = box->windowTitle();
            text = static_cast<QMessageBox*>(box)->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // A single bad character brings up a single box, which is all the callback above answers.
        Type(window.Box("ScaleFactor"), "q", true);
        QCOMPARE(caption, QStringLiteral("Zivore"));
        QCOMPARE(text, NotANumber("q"));
        // The rejected text stays in the box for the user to correct.
        QCOMPARE(window.Box("ScaleFactor")->text(), QStringLiteral("q"));
        // Typing goes on in the same box after the box has closed.
        Type(window.Box("ScaleFactor"), "7", true);
        QCOMPARE(window.Box("ScaleFactor")->text(), QStringLiteral("7"));
        QVERIFY(window.Find("ConvertButton")->isEnabled());
    }

    void exitClosesTheWindow() {
        Window window;
        // The window has to be visible first, or its being hidden afterwards would prove nothing.
        QVERIFY(window.ShowActive());
        QTest::mouseClick(window.Find("ExitButton"), Qt::LeftButton);
        QVERIFY(!window.form->isVisible());
        QVERIFY(window.boxes.notices.isEmpty());  // no question asked
    }
};

QTEST_MAIN(MainWindowActionsTest)
#include "MainWindowActionsTest.moc"
