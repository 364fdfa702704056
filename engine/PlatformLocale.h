#pragma once
// The user's locale settings, read once at start and handed to the engine.

#include "NumberScaling.h"

namespace zivore {

// The locale's one-character decimal separator; "." when it has none or a longer one.
char ReadDecimalMark();
// The locale's month names, January first; a month the locale leaves empty
// keeps its English name.
MonthNames ReadMonthNames();

}  // namespace zivore
