#include "ApplicationTitle.h"

#include <algorithm>

namespace zivore {

QString ApplicationTitle(const QString& programPath) {
    qsizetype start = programPath.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    start = std::max(start, programPath.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    QString name = programPath.mid(start);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;

    // The first character is one code point, which may take two UTF-16 units.
    const qsizetype first = (name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate()) ? 2 : 1;
    return name.left(first).toUpper() + name.mid(first).toLower();
}

}  // namespace zivore
