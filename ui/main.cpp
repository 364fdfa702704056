// The program's start: the locale settings, the application under its title
// and icon, the main window, and the message loop.

#include <cstdio>
#include <exception>

#include <QApplication>
#include <QIcon>

#include "ApplicationTitle.h"
#include "Messages.h"
#include "ZivoreMain2.h"
#include "files/FileSystem.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

int main(int argc, char* argv[]) {
    try {
        // The locale settings come first: the engine works with them from the start.
        zivore::LocaleSettings locale;
        locale.decimalMark = zivore::ReadDecimalMark();
        locale.monthNames = zivore::ReadMonthNames();

        QApplication application(argc, argv);
        QApplication::setApplicationName(zivore::ApplicationTitle(QCoreApplication::applicationFilePath()));
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON")));
        // Ties the windows to the installed desktop entry (its icon and name in
        // the task bar and the launcher).
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zivore.zivore"));

        try {
            zivore::ConversionState state(zivore::SystemFileSystem(), locale);
            zivore::ScreenMessageBoxes boxes;
            zivore::TForm1 form(state, boxes);
            // The file names the program was started with (Qt has taken its
            // own options, such as -geometry, out of the arguments).
            form.OpenWith(QApplication::arguments().mid(1));
            form.show();
            // Closing the main window ends the loop; the window and its
            // controls go when this block ends.
            return QApplication::exec();
        } catch (const std::exception& e) {
            zivore::ShowErrorBox(QString::fromUtf8(e.what()));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zivore: %s\n", e.what());
        return 1;
    }
}
