#include <gtest/gtest.h>

#include "number/RunDate.h"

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

}  // namespace
}  // namespace zivore
