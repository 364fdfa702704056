#pragma once
// The date of a run as the destination's header line prints it.

#include <array>
#include <string>

namespace zivore {

using MonthNames = std::array<std::string, 12>;
const MonthNames& EnglishMonthNames();

struct CivilDate {
    int year;
    int month;  // 1 to 12
    int day;
};

// "d mmmm yyyy": 5 March 2001.
std::string FormatRunDate(const CivilDate& date, const MonthNames& names);

}  // namespace zivore
