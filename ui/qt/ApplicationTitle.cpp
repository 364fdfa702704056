/*
 * Makes the title by applying Qt's case mapping to the two parts from SplitTitle, and gathers the
 * icon's sizes from the program's resources.
 */
#include "ApplicationTitle.h"

#include "ProgramStart.h"

namespace zivore {

QString ApplicationTitle(const QString& programPath) {
#ifdef Q_OS_WIN
    const TitleParts parts = SplitTitle(programPath.toStdString(), "\\/");
#else
    // A backslash can be part of a file name here, so it must not separate.
    const TitleParts parts = SplitTitle(programPath.toStdString(), "/");
#endif
    return QString::fromStdString(parts.first).toUpper() + QString::fromStdString(parts.rest).toLower();
}

QIcon ApplicationIcon() {
    QIcon icon(QStringLiteral(":/MAINICON"));
    for (const int size : {48, 64, 128, 256}) icon.addFile(QStringLiteral(":/icons/%1.png").arg(size));
    return icon;
}

}  // namespace zivore
