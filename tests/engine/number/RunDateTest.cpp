#include <gtest/gtest.h>

#include "number/RunDate.h"

#include <optional>

namespace zivore {
namespace {

TEST(FormatRunDate, DayMonthYear) {
    EXPECT_EQ(FormatRunDate({2001, 3, 5}, EnglishMonthNames()), "5 March 2001");
    EXPECT_EQ(FormatRunDate({2000, 12, 21}, EnglishMonthNames()), "21 December 2000");
    EXPECT_EQ(FormatRunDate({987, 1, 1}, EnglishMonthNames()), "1 January 0987");
    MonthNames german = EnglishMonthNames();
    german[2] = "M\xE4rz";
    EXPECT_EQ(FormatRunDate({2026, 3, 31}, german), "31 M\xE4rz 2026");
}

// Days around the calendar's traps: the epoch, the last second of a day,
// leap days of a year divisible by 4, by 100 (none) and by 400, the end of
// the years they start.
TEST(DateOfEpochText, UtcDayOfTheSeconds) {
    const struct {
        const char* text;
        CivilDate date;
    } cases[] = {
        {"0", {1970, 1, 1}},
        {"86399", {1970, 1, 1}},
        {"86400", {1970, 1, 2}},
        {"951782400", {2000, 2, 29}},
        {"951868800", {2000, 3, 1}},
        {"1709164800", {2024, 2, 29}},
        {"1735689599", {2024, 12, 31}},
        {"4107542400", {2100, 3, 1}},
        {"4107456000", {2100, 2, 28}},
        {"253402300799", {9999, 12, 31}},
        {"00001798761600", {2027, 1, 1}},
    };
    for (const auto& c : cases) {
        const std::optional<CivilDate> date = DateOfEpochText(c.text);
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_EQ(date->year, c.date.year) << c.text;
        EXPECT_EQ(date->month, c.date.month) << c.text;
        EXPECT_EQ(date->day, c.date.day) << c.text;
    }
}

TEST(DateOfEpochText, OnlyDecimalDigitsCount) {
    for (const char* text : {"", " 0", "0 ", "-1", "+1", "1.5", "1e9", "0x10", "12a", "10000000000000001"}) {
        EXPECT_FALSE(DateOfEpochText(text).has_value()) << text;
    }
    EXPECT_TRUE(DateOfEpochText("1000000000000000").has_value());
}

}  // namespace
}  // namespace zivore
