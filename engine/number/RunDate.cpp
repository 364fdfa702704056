/*
 * Turns a decimal count of seconds into a calendar day, and a day into printed text.
 * DateOfEpochText checks and bounds the digits before CivilDateOfSeconds does the integer calendar
 * arithmetic. FormatRunDate stands apart, printing a given date with the caller's month names.
 */
#include "number/RunDate.h"

#include <cstdint>

namespace zivore {

const MonthNames& EnglishMonthNames() {
    static const MonthNames names = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    return names;
}

std::string FormatRunDate(const CivilDate& date, const MonthNames& names) {
    std::string text = std::to_string(date.day);
    text += ' ';
    // A month outside 1 to 12 takes the first name, so the index stays inside the array.
    const int month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    text += names[static_cast<std::size_t>(month - 1)];
    text += ' ';
    std::string year = std::to_string(date.year < 0 ? -date.year : date.year);
    // Padded before the sign goes in front: -5 prints as -0005.
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    if (date.year < 0) text += '-';
    text += year;
    return text;
}

CivilDate CivilDateOfSeconds(std::uint64_t seconds) {
    // Days since 0000-03-01 in the proleptic Gregorian calendar, whose
    // 400-year eras of 146097 days begin with March, so that the leap day
    // ends a year.
    const std::uint64_t days = seconds / 86400 + 719468;
    const std::uint64_t era = days / 146097;
    const std::uint64_t dayOfEra = days - era * 146097;
    // Takes out the leap days so that 365 divides evenly; the era's last day, 146096, gives 145999
    // / 365 = 399, not 400.
    const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0; day 31 gives 157 / 153 = 1, April, and the next line makes it
    // the 1st.
    const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const auto day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const auto month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    const std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return CivilDate{static_cast<int>(year), month, day};
}

std::optional<CivilDate> DateOfEpochText(std::string_view text) {
    // About 31 million years: every year after it would still be an int.
    constexpr std::uint64_t kMostSeconds = 1'000'000'000'000'000;
    if (text.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the sum cannot wrap; exactly 10^15 still passes.
        if (seconds > (kMostSeconds - digit) / 10) return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return CivilDateOfSeconds(seconds);
}

}  // namespace zivore
