#pragma once
// The user's locale settings, read once at start and handed to the engine.

#include "number/RunDate.h"

namespace zivore {

// The locale's one-character decimal separator; "." when it has none or a longer one.
char ReadDecimalMark();
// The locale's month names, January first, as 8-bit text: on Windows in the
// system's ANSI code page, elsewhere in the locale's own encoding. A month
// the locale leaves empty, or whose name the ANSI code page cannot hold,
// keeps its English name.
MonthNames ReadMonthNames();

// Today's date in the user's time zone, as the system's clock tells it.
CivilDate ReadLocalDate();

// The system's notice sound (the terminal's bell where the system has no
// other); it returns at once.
void SystemBeep();

}  // namespace zivore
