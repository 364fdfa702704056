// The program's start: the locale settings, the application under its title
// and icon, the main window, and the message loop.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QApplication>

#include "ApplicationTitle.h"
#include "Messages.h"
#include "ProgramStart.h"
#include "ZivoreMain2.h"
#include "files/FileSystem.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace {

constexpr const char* kQtOptions =
    "Qt's own options, such as -geometry WIDTHxHEIGHT+X+Y, -platform NAME and -display DISPLAY,\n"
    "may stand before the names.";

// --help and --version print their text and end the program; true when one did.
bool Answered(const zivore::StartRequest& request) {
    using Action = zivore::StartRequest::Action;
    if (request.action == Action::OpenWindow) return false;
    const std::string text =
        request.action == Action::ShowHelp ? zivore::UsageText("zivore", kQtOptions) : zivore::VersionText();
    std::fputs(text.c_str(), stdout);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before the application starts, so that they need no display.
    if (Answered(zivore::ParseStartArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))))
        return 0;
    try {
        // The locale settings come first: the engine works with them from the start.
        zivore::LocaleSettings locale;
        locale.decimalMark = zivore::ReadDecimalMark();
        locale.monthNames = zivore::ReadMonthNames();

        QApplication application(argc, argv);
        QApplication::setApplicationName(zivore::ApplicationTitle(QCoreApplication::applicationFilePath()));
        QApplication::setWindowIcon(zivore::ApplicationIcon());
        // Ties the windows to the installed desktop entry (its icon and name in
        // the task bar and the launcher).
        QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zivore.zivore"));

        try {
            zivore::ConversionState state(zivore::SystemFileSystem(), locale);
            zivore::ScreenMessageBoxes boxes;
            // The file names the program was started with (Qt has taken its
            // own options, such as -geometry, out of the arguments).
            std::vector<std::string> arguments;
            for (const QString& argument : QApplication::arguments().mid(1))
                arguments.push_back(argument.toStdString());
            const zivore::StartRequest request = zivore::ParseStartArguments(arguments);
            if (Answered(request)) return 0;
            zivore::TForm1 form(state, boxes);
            QStringList names;
            for (const std::string& name : request.names) names << QString::fromStdString(name);
            form.OpenWith(names);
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
