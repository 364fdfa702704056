#pragma once
// The application title (the caption of the notice and error boxes and the
// application's name, made once at start from the program file's name) and
// the application's icon.

#include <QIcon>
#include <QString>

namespace zivore {

// The part of the path after its last separator, cut before its first ".",
// its first character in upper case and every other one in lower case:
// "/opt/bin/scale.obj.exe" gives "Scale", "OBJ2" gives "Obj2".
QString ApplicationTitle(const QString& programPath);

// The application's icon: MAINICON (32 × 32), and the larger sizes of the
// program's icon set for task bars and switchers that show more.
QIcon ApplicationIcon();

}  // namespace zivore
