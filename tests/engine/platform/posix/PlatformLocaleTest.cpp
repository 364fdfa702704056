/*
 * Checks that the decimal mark and month names follow the locale named by LC_ALL, with a full stop
 * and English names for plain or unknown locales. The locale tests set the variable before
 * reading; the last test needs no environment.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <string>

#include "platform/PlatformLocale.h"

namespace zivore {
namespace {

// Sets LC_ALL for one test and restores it afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("LC_ALL");
        hadOld_ = old != nullptr;
        // Copied, since a later setenv may invalidate the pointer from getenv.
        if (hadOld_) old_ = old;
    }
    void TearDown() override {
        // An unset variable is unset again, not left as an empty string.
        if (hadOld_) {
            setenv("LC_ALL", old_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    static bool Available(const char* name) {
        // Builds a separate locale object, so the process's current locale stays unchanged.
        locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
        if (l == nullptr) return false;
        freelocale(l);
        return true;
    }

    bool hadOld_ = false;
    std::string old_;
};

TEST_F(LocaleEnvironment, PlainLocaleGivesFullStopAndEnglishNames) {
    for (const char* name : {"C", "POSIX", "no_SUCH.locale"}) {
        setenv("LC_ALL", name, 1);
        EXPECT_EQ(ReadDecimalMark(), '.') << name;
        EXPECT_EQ(ReadMonthNames(), EnglishMonthNames()) << name;
    }
}

TEST_F(LocaleEnvironment, CommaLocaleGivesItsMarkAndNames) {
    const char* german = Available("de_DE.UTF-8") ? "de_DE.UTF-8" : nullptr;
    if (german == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    setenv("LC_ALL", german, 1);
    EXPECT_EQ(ReadDecimalMark(), ',');
    const MonthNames names = ReadMonthNames();
    EXPECT_EQ(names[0], "Januar");
    // UTF-8 bytes C3 A4 are "ä"; the escape ends at "r", which is no hex digit.
    EXPECT_EQ(names[2], "M\xC3\xA4rz");
}

TEST(EnglishMonthNames, JanuaryToDecember) {
    const MonthNames& names = EnglishMonthNames();
    EXPECT_EQ(names[0], "January");
    EXPECT_EQ(names[4], "May");
    EXPECT_EQ(names[11], "December");
}

}  // namespace
}  // namespace zivore
