// The notice box, the error box, the full-stop rule and the guard that
// turns an error ending an action into an error box.

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "ActionGuard.h"
#include "Errors.h"
#include "UiTestSupport.h"

using zivore::NoticeBox;
using zivore::test::RecordingBoxes;
using zivore::test::WhenModal;

using Thrower = std::function<void()>;
// Lets a QVariant hold a std::function, which the "body" column of guardShowsTheErrorAndReturns
// needs: addColumn and QFETCH pass their values through Qt's metatype system. The macro
// specialises a template, so it has to stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Thrower)

namespace {

// What a box looked like while it was open. The tests read it after the blocking call has
// returned, when the box can no longer be asked. icon and format are filled for a QMessageBox
// only; for a NoticeBox they keep these defaults.
struct Seen {
    bool shown = false;
    QString title;
    QString text;
    bool isNotice = false;
    bool modal = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
};

// Closes the box that the next call opens, by `how`, and notes what it saw.
void CloseNextBoxBy(const QString& how, Seen& seen) {
    // Has to be called before the call that opens the box, because that call blocks until the box
    // is closed. `how` is copied since the lambda runs after this function has returned; `seen` is
    // held by reference, so the caller's object must live until the box has closed.
    WhenModal([how, &seen](QWidget* box) {
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.modal = box->windowModality() == Qt::ApplicationModal;
        if (auto* notice = qobject_cast<NoticeBox*>(box)) {
            seen.isNotice = true;
            seen.text = notice->TextLabel()->text();
        } else if (auto* message = qobject_cast<QMessageBox*>(box)) {
            seen.text = message->text();
            seen.icon = message->icon();
            seen.format = message->textFormat();
        }
        // Return and keypad Enter are different key codes in Qt, so each has a branch. Space goes
        // to the focus widget instead of the box, because a button answers it only while it has
        // the focus; the case therefore also checks where the focus starts. A `how` that matches
        // no branch leaves the box open.
        if (how == "Enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (how == "Keypad Enter")
            QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == "Space")
            QTest::keyClick(box->focusWidget(), Qt::Key_Space);
        else if (how == "click")
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        else if (how == "close box")
            box->close();
    });
}

// Counts the lines by the label's height. The box is never shown, so this relies on the
// constructor having laid out the label.
int LineCount(const QString& text) {
    NoticeBox box(text);
    const int height = box.TextLabel()->height();
    const int spacing = box.TextLabel()->fontMetrics().lineSpacing();
    // Adding half a spacing rounds to the nearest whole line, so a few pixels more or less do not
    // change the count: with a spacing of 16, a height of 33 gives (33 + 8) / 16 = 2.
    return (height + spacing / 2) / spacing;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row.
class MessagesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before all other slots. The name set here is the box title that later tests
    // compare with.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Scale")); }

    // The rows pin the rule by the code of the last character: those tested from 10 to 46 leave
    // the text alone, while 47 and above get a full stop. The comma, minus and full stop (44, 45,
    // 46) and the slash (47) sit on either side of that limit. Empty text has no last character
    // and stays empty.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a letter gets a full stop") << "Floating point overflow"
                                                   << "Floating point overflow.";
        QTest::newRow("a full stop stays single") << "Done."
                                                  << "Done.";
        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("exclamation mark (33)") << "Oops!"
                                               << "Oops!";
        QTest::newRow("closing bracket (41)") << "code (5)"
                                              << "code (5)";
        QTest::newRow("minus (45)") << "x -"
                                    << "x -";
        QTest::newRow("comma (44)") << "a,"
                                    << "a,";
        QTest::newRow("blank (32)") << "trailing "
                                    << "trailing ";
        QTest::newRow("line feed (10)") << "line\n"
                                        << "line\n";
        QTest::newRow("slash (47) is above") << "a/"
                                             << "a/.";
        QTest::newRow("digit") << "I/O error 112"
                               << "I/O error 112.";
        QTest::newRow("quote (39)") << "'x'"
                                    << "'x'";
        QTest::newRow("invalid number") << "'abc' is not a valid floating point value"
                                        << "'abc' is not a valid floating point value.";
        // As a QChar the last letter is 228, above the limit. Looking at signed UTF-8 bytes
        // instead would find a negative value and leave out the full stop.
        QTest::newRow("non-ASCII last character") << "Fehler ä"
                                                  << "Fehler ä.";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(zivore::ErrorBoxText(message), shown);
    }

    // Each row carries a function, not an exception object, because the thrown types have no
    // common base: the last row throws a plain int. The expected texts are those after the
    // full-stop rule, so "broken pipe!" keeps its ending.
    void guardShowsTheErrorAndReturns_data() {
        QTest::addColumn<Thrower>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("invalid number") << Thrower([] {
            throw zivore::EConvertError("'x' is not a valid floating point value");
        }) << "'x' is not a valid floating point value.";
        QTest::newRow("overflow") << Thrower([] { throw zivore::EOverflow(); }) << "Floating point overflow.";
        QTest::newRow("file error") << Thrower([] { throw zivore::EInOutError(3); }) << "Invalid filename.";
        QTest::newRow("column count") << Thrower([] { throw zivore::EIntOverflow(); }) << "Integer overflow.";
        // An empty message must still open a box: the test expects a list holding one empty
        // string, which is not equal to an empty list.
        QTest::newRow("empty message") << Thrower([] { throw zivore::Exception(""); }) << "";
        QTest::newRow("standard exception")
            << Thrower([] { throw std::runtime_error("broken pipe!"); }) << "broken pipe!";
        // std::bad_alloc is a std::exception too, yet the expected text is a fixed one and not its
        // what(), which differs between standard libraries.
        QTest::newRow("out of memory") << Thrower([] { throw std::bad_alloc(); }) << "Out of memory.";
        QTest::newRow("anything else") << Thrower([] { throw 42; }) << "Unknown error.";
    }
    void guardShowsTheErrorAndReturns() {
        QFETCH(Thrower, body);
        QFETCH(QString, shown);
        RecordingBoxes boxes;
        // Stays false only if the exception really cut the action short. Reaching the checks at
        // all shows that Guarded let nothing through.
        bool after = false;
        zivore::Guarded(boxes, [&] {
            body();
            after = true;
        });
        QVERIFY(!after);
        // Comparing the whole list checks the number of boxes as well as the text: a second error
        // box would fail here.
        QCOMPARE(boxes.errors, QStringList{shown});
        QVERIFY(boxes.notices.isEmpty());
    }

    void guardLetsAGoodActionRun() {
        RecordingBoxes boxes;
        int runs = 0;
        zivore::Guarded(boxes, [&] { ++runs; });
        QCOMPARE(runs, 1);
        QVERIFY(boxes.errors.isEmpty());
    }

    // The error box itself throws while the first error is being handled. There is nothing to
    // compare afterwards; the test passes by getting back from Guarded.
    void guardSurvivesABoxThatFails() {
        struct FailingBoxes : zivore::MessageBoxes {
            void Notice(const QString&) override {}
            void Error(const QString&) override { throw std::bad_alloc(); }
        } boxes;
        zivore::Guarded(boxes, [] { throw zivore::EOverflow(); });  // must not throw or end the program
    }

    void noticeClosesBy_data() {
        QTest::addColumn<QString>("how");
        // The row name doubles as the value for CloseNextBoxBy, so each string here must match one
        // of its branches exactly.
        for (const char* how : {"Enter", "Keypad Enter", "Escape", "Space", "click", "close box"})
            QTest::newRow(how) << how;
    }
    void noticeClosesBy() {
        QFETCH(QString, how);
        Seen seen;
        CloseNextBoxBy(how, seen);
        zivore::ShowNotice(QStringLiteral("Conversion Complete"));  // returns once closed
        QVERIFY(seen.shown);
        QVERIFY(seen.isNotice);
        QVERIFY(seen.modal);
        QCOMPARE(seen.title, QStringLiteral("Scale"));
        QCOMPARE(seen.text, QStringLiteral("Conversion Complete"));
        // Checks that the box has really gone, and does not stay modal and block the tests that
        // follow.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void errorBoxClosesBy_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Enter", "Escape", "click"}) QTest::newRow(how) << how;
    }
    // The message goes in without a full stop and is seen with one, so ShowErrorBox applies the
    // rule of ErrorBoxText itself.
    void errorBoxClosesBy() {
        QFETCH(QString, how);
        Seen seen;
        CloseNextBoxBy(how, seen);
        zivore::ShowErrorBox(QStringLiteral("Floating point overflow"));
        QVERIFY(seen.shown);
        QVERIFY(!seen.isNotice);
        QVERIFY(seen.modal);
        QCOMPARE(seen.title, QStringLiteral("Scale"));
        QCOMPARE(seen.text, QStringLiteral("Floating point overflow."));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void errorBoxShowsMarkupAsText() {
        Seen seen;
        CloseNextBoxBy("Enter", seen);
        zivore::ShowErrorBox(QStringLiteral("'<b>1</b>' is not a valid floating point value"));
        QCOMPARE(seen.text, QStringLiteral("'<b>1</b>' is not a valid floating point value."));
        // text() returns the same string in any format, so the comparison above cannot tell
        // whether the tags are rendered. With Qt::AutoText, which is also the default in Seen, Qt
        // may take such a message for rich text.
        QCOMPARE(seen.format, Qt::PlainText);  // the tags are shown, not obeyed
    }

    void noticeBoxShape() {
        NoticeBox box(QStringLiteral("ok"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Scale"));
        QVERIFY(box.width() >= NoticeBox::CaptionWidth(box.windowTitle()));
        QVERIFY(box.OkButton()->isDefault());
        QCOMPARE(box.OkButton()->text(), QStringLiteral("OK"));
        QCOMPARE(box.findChildren<QPushButton*>().size(), 1);
        QCOMPARE(box.TextLabel()->textFormat(), Qt::PlainText);
        QVERIFY(box.TextLabel()->alignment() & Qt::AlignLeft);
        QVERIFY(!(box.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
        // Fixed size: it cannot be resized.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        // Two letters: just wide enough for the button and its margins, or
        // for the caption where that is wider; the button is centred under
        // the text.
        const QRect button = box.OkButton()->geometry();
        // The label's x() is the left margin, counted twice for both sides. With a button of 80
        // and a margin of 12 that makes 104; if the caption needs 150, the box must be 150 wide.
        QCOMPARE(box.width(),
                 std::max(button.width() + 2 * box.TextLabel()->x(), NoticeBox::CaptionWidth(box.windowTitle())));
        // Integer centres are rounded, so an odd difference in width can put them one pixel apart.
        QVERIFY(qAbs(button.center().x() - box.rect().center().x()) <= 1);
    }

    void boxIsWideEnoughForALongCaption() {
        QApplication::setApplicationName(QStringLiteral("Polyvance zivore three point oh"));
        NoticeBox box(QStringLiteral("ok"));
        // Restored before the first check, because a failing QVERIFY leaves the function at once
        // and the long name would then spoil the titles expected by later tests. The box already
        // has its caption by now.
        QApplication::setApplicationName(QStringLiteral("Scale"));
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        QVERIFY(box.width() > QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + 60);
    }

    void longErrorFitsTheScreen() {
        // A name of 400 characters without a blank, and words around it.
        const QString name = QStringLiteral("/home/user/") + QString(400, QLatin1Char('m')) + QStringLiteral(".obj");
        const QString message = QStringLiteral("Cannot write ") + name + QStringLiteral(": the disk is full.");
        const QScreen* screen = QGuiApplication::primaryScreen();
        Seen seen;
        int boxWidth = 0;
        // Uses its own hook instead of CloseNextBoxBy because it needs the width including the
        // window frame, which can be read only while the box is open. boxWidth stays 0 if the hook
        // never ran.
        WhenModal([&](QWidget* box) {
            seen.text = static_cast<QMessageBox*>(box)->text();
            boxWidth = box->frameGeometry().width();
            box->close();
        });
        zivore::ShowErrorText(message);
        QVERIFY(boxWidth > 0);
        QVERIFY(boxWidth <= screen->availableGeometry().width());
        // The name's start and end show; its middle is cut; the words stay.
        QVERIFY(seen.text.startsWith(QStringLiteral("Cannot write /home/user/mmm")));
        QVERIFY(seen.text.endsWith(QStringLiteral("mmm.obj: the disk is full.")));
        // 0x2026 is the ellipsis character, which stands where the middle of the name was cut out.
        QVERIFY(seen.text.contains(QChar(0x2026)));
        const QFontMetrics metrics(QApplication::font("QMessageBox"));
        // Lines wrap at blanks, so the widest single word decides whether the text fits. The
        // shortened name counts together with the colon that follows it.
        for (const QString& word : seen.text.split(QLatin1Char(' '))) {
            QVERIFY(metrics.horizontalAdvance(word) <= zivore::ErrorTextWidth(*screen));
        }
        // A message that fits is shown as it stands.
        QCOMPARE(zivore::FitErrorText(QStringLiteral("File not found."), metrics, 200),
                 QStringLiteral("File not found."));
    }

    void noticeBoxIsCentredOnTheScreen() {
        NoticeBox box(QStringLiteral("Source File is not .obj Format"));
        // This is the whole screen, not the area left free by panels. The box is never shown, so
        // its position must come from the constructor.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY(qAbs(box.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(box.geometry().center().y() - screen.center().y()) <= 1);
    }

    void longNoticeWrapsWithinHalfTheScreen() {
        const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
        QString text;
        for (int i = 0; i < 60; ++i) text += QStringLiteral("word%1 ").arg(i);
        // Drops the blank after the last word, so that it does not count in the unwrapped width.
        text.chop(1);
        NoticeBox box(text);
        const int unwrapped = box.TextLabel()->fontMetrics().horizontalAdvance(text);
        QVERIFY(unwrapped > half);  // the case needs the wrapping
        QVERIFY(box.TextLabel()->width() <= half);
        // With a half screen of 960, the label must be between 721 and 960 wide; a box that
        // wrapped far too early would fail here.
        QVERIFY(box.TextLabel()->width() > half * 3 / 4);  // it does use the width it has
        // The fewest lines that can hold the text: 3000 pixels in lines of 960 give 3000 / 960 + 1
        // = 4. Breaking between words may need more, hence >=.
        QVERIFY(LineCount(text) >= unwrapped / half + 1);
        QVERIFY(box.height() > box.TextLabel()->height());
    }

    // A line feed and a carriage return each break the line, but CR directly before LF counts as
    // one break with it. In the order LF CR they are two, with an empty line between "a" and "b".
    void lineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "ab" << 1;
        QTest::newRow("line feed") << "a\nb" << 2;
        QTest::newRow("carriage return") << "a\rb" << 2;
        QTest::newRow("CR LF is one break") << "a\r\nb" << 2;
        QTest::newRow("LF CR is two") << "a\n\rb" << 3;
        QTest::newRow("about text") << " PolyVance  Zivore\n      Version 3.0\n     Zivore project" << 3;
    }
    void lineBreaks() {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QCOMPARE(LineCount(text), lines);
    }

    void tabsAreExpanded() {
        NoticeBox tabbed(QStringLiteral("x\tx"));
        NoticeBox spaced(QStringLiteral("x x"));
        const int x = tabbed.TextLabel()->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        // A tab replaced by a single blank would make the label about as wide as the one for "x
        // x", far below eight letters.
        QVERIFY(tabbed.TextLabel()->width() >= 8 * x);
        QVERIFY(tabbed.TextLabel()->width() > spaced.TextLabel()->width());
    }

    void leadingBlanksIndent() {
        NoticeBox indented(QStringLiteral("      Version 3.0"));
        NoticeBox flush(QStringLiteral("Version 3.0"));
        // If the blanks at the start were trimmed, both labels would have the same width. The
        // about text in lineBreaks_data depends on such blanks for its layout.
        QVERIFY(indented.TextLabel()->width() > flush.TextLabel()->width());
    }
};

// Supplies main(), which creates the application object the widgets need before any slot runs. The
// .moc include belongs after the class because Q_OBJECT is used in a .cpp file, and the generated
// code needs the full declaration.
QTEST_MAIN(MessagesTest)
#include "MessagesTest.moc"
