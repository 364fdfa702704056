// The application title made from the program file's path.

#include <QTest>

#include "ApplicationTitle.h"

// Checks ApplicationTitle against a table of paths and expected titles. Qt Test pairs title() with
// title_data() by name and calls it once for each row, so a new case needs only a new row. The
// rows share no state.
class TitleTest : public QObject {
    Q_OBJECT
private slots:
    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("cut before the first dot") << "/opt/tools/scale.obj.exe"
                                                  << "Scale";
        QTest::newRow("no extension") << "/usr/bin/OBJ2"
                                      << "Obj2";
        QTest::newRow("upper-case name") << "RESIZER.EXE"
                                         << "Resizer";
        QTest::newRow("lower-case name") << "/usr/local/bin/zivore"
                                         << "Zivore";
        QTest::newRow("two dots") << "My.Tool.exe"
                                  << "My";
        // Folders must go before the dot is looked for: cut at its first dot, this path would
        // leave /home/a and give "A".
        QTest::newRow("dots in folders do not count") << "/home/a.b/bin.d/Tool"
                                                      << "Tool";
        QTest::newRow("mixed case rest") << "/x/MiXeD.CaSe"
                                         << "Mixed";
        QTest::newRow("non-ASCII case mapping") << "/x/ÉCHELLE.bin"
                                                << "Échelle";
        QTest::newRow("non-ASCII first character") << "/x/éCHELLE"
                                                   << "Échelle";
        // The dot at index 0 leaves an empty name, which is returned before its first character is
        // read.
        QTest::newRow("name starting with a dot") << "/x/.hidden"
                                                  << "";
        QTest::newRow("path ends in a separator") << "/x/y/"
                                                  << "";
        QTest::newRow("digits and signs") << "/x/3D-TOOL_2"
                                          << "3d-tool_2";
        // With a single UTF-16 unit there is no second one to test for a surrogate pair.
        QTest::newRow("one character") << "/x/Q"
                                       << "Q";
        // U+10428 and U+10400 are one letter's small and capital forms, each
        // two UTF-16 units long.
        QTest::newRow("letters outside the BMP") << QString::fromUtf8("/x/\xF0\x90\x90\xA8\xF0\x90\x90\x80")
                                                 << QString::fromUtf8("\xF0\x90\x90\x80\xF0\x90\x90\xA8");
    }
    void title() {
        // The name and type fetched must match a column added in title_data().
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(zivore::ApplicationTitle(path), title);
    }
};

// No application object is created; the function under test works on strings alone.
QTEST_APPLESS_MAIN(TitleTest)
#include "TitleTest.moc"
