#include "number/RunDate.h"

namespace zivore {

const MonthNames& EnglishMonthNames() {
    static const MonthNames names = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    return names;
}

std::string FormatRunDate(const CivilDate& date, const MonthNames& names) {
    std::string text = std::to_string(date.day);
    text += ' ';
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    text += names[static_cast<std::size_t>(month - 1)];
    text += ' ';
    std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    if (date.year < 0) text += '-';
    text += year;
    return text;
}

}  // namespace zivore
