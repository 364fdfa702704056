#pragma once
// The date of a run as the destination's header line prints it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The day (UTC) of a time given as seconds since 1970-01-01 00:00 UTC.
CivilDate CivilDateOfSeconds(std::uint64_t seconds);

// The day (UTC) that a SOURCE_DATE_EPOCH value names: a whole number of
// seconds since 1970-01-01 00:00 UTC, in decimal digits only. Nothing for
// any other text (empty, signed, blanks) and for a time past 10^15 seconds.
std::optional<CivilDate> DateOfEpochText(std::string_view text);

}  // namespace zivore
