// The Windows locale settings as the engine reads them: the decimal mark and
// the month names of the user's locale (in UTF-8), and today's date. The
// locales below have known settings; under Wine the user's locale follows
// LC_ALL, which CTest sets to de_DE.UTF-8 for this program.

#include "platform/PlatformLocale.h"

#include <gtest/gtest.h>

#include "platform/win32/WindowsApi.h"

#include <array>
#include <ctime>
#include <string>

namespace zivore {
namespace {

struct KnownLocale {
    const wchar_t* name;
    char decimalMark;
    std::array<const char*, 12> months;
};

const KnownLocale kKnownLocales[] = {
    {L"de-DE",
     ',',
     {"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"}},
    {L"fr-FR",
     ',',
     {"janvier", "f\xC3\xA9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xC3\xBBt", "septembre", "octobre",
      "novembre",
      "d\xC3\xA9"
      "cembre"}},
    {L"en-US",
     '.',
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"}},
};

// The entry of the user's locale, or nullptr for one not in the table.
const KnownLocale* UserLocale(std::wstring& name) {
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(buffer, LOCALE_NAME_MAX_LENGTH) == 0) {
        return nullptr;
    }
    name = buffer;
    for (const KnownLocale& known : kKnownLocales) {
        if (name == known.name) {
            return &known;
        }
    }
    return nullptr;
}

TEST(Win32Locale, DecimalMarkAndMonthNamesOfTheUsersLocale) {
    std::wstring name;
    const KnownLocale* known = UserLocale(name);
    if (known == nullptr) {
        GTEST_SKIP() << "no known settings for the user's locale " << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(ReadDecimalMark(), known->decimalMark);
    const MonthNames names = ReadMonthNames();
    for (std::size_t month = 0; month < 12; ++month) {
        EXPECT_EQ(names[month], known->months[month]) << "month " << month + 1;
    }
}

TEST(Win32Locale, TodayIsTheCRuntimesLocalDate) {
    // Read twice around the clock, in case the day changes in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::time_t now = std::time(nullptr);
        const std::tm* local = std::localtime(&now);
        ASSERT_NE(local, nullptr);
        const CivilDate expected{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
        const CivilDate today = ReadLocalDate();
        if (today.year == expected.year && today.month == expected.month && today.day == expected.day) {
            return;
        }
    }
    ADD_FAILURE() << "ReadLocalDate differs from the C runtime's local date";
}

}  // namespace
}  // namespace zivore
