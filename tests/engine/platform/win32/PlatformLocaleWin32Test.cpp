// The Windows locale settings as the engine reads them: the decimal mark and
// the month names of the user's locale (the names in the system's ANSI code
// page), and today's date. The locales below have known settings; under Wine
// the user's locale and the ANSI code page follow LC_ALL, which CTest sets to
// de_DE.UTF-8 (code page 1252) and ru_RU.UTF-8 (1251) for the two runs of
// this program.

#include "platform/PlatformLocale.h"

#include <gtest/gtest.h>

#include "platform/win32/CodePageText.h"
#include "platform/win32/WindowsApi.h"

#include <array>
#include <ctime>
#include <string>

namespace zivore {
namespace {

struct KnownLocale {
    const wchar_t* name;
    unsigned ansiCodePage;
    char decimalMark;
    std::array<const char*, 12> months;
};

const KnownLocale kKnownLocales[] = {
    {L"de-DE",
     1252,
     ',',
     {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"}},
    {L"fr-FR",
     1252,
     ',',
     {"janvier", "f\xE9vrier", "mars", "avril", "mai", "juin", "juillet", "ao\xFBt", "septembre", "octobre", "novembre",
      "d\xE9"
      "cembre"}},
    {L"ru-RU",
     1251,
     ',',
     {"\xFF\xED\xE2\xE0\xF0\xFC", "\xF4\xE5\xE2\xF0\xE0\xEB\xFC", "\xEC\xE0\xF0\xF2", "\xE0\xEF\xF0\xE5\xEB\xFC",
      "\xEC\xE0\xE9", "\xE8\xFE\xED\xFC", "\xE8\xFE\xEB\xFC", "\xE0\xE2\xE3\xF3\xF1\xF2",
      "\xF1\xE5\xED\xF2\xFF\xE1\xF0\xFC", "\xEE\xEA\xF2\xFF\xE1\xF0\xFC", "\xED\xEE\xFF\xE1\xF0\xFC",
      "\xE4\xE5\xEA\xE0\xE1\xF0\xFC"}},
    {L"en-US",
     1252,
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
    if (GetACP() != known->ansiCodePage) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not the " << known->ansiCodePage
                     << " the names are known in";
    }
    EXPECT_EQ(ReadDecimalMark(), known->decimalMark);
    const MonthNames names = ReadMonthNames();
    for (std::size_t month = 0; month < 12; ++month) {
        EXPECT_EQ(names[month], known->months[month]) << "month " << month + 1;
    }
}

TEST(Win32Locale, TextInACodePage) {
    struct Case {
        const wchar_t* text;
        unsigned codePage;
        std::string expected;
    };
    const Case cases[] = {
        {L"d\u00E9cembre", 1252,
         "d\xE9"
         "cembre"},
        {L"M\u00E4rz", 1252, "M\xE4rz"},
        {L"\u0434\u0435\u043A\u0430\u0431\u0440\u044C", 1251, "\xE4\xE5\xEA\xE0\xE1\xF0\xFC"},
        {L"March", 1251, "March"},
        // Characters the code page lacks: no name at all rather than "?" or
        // a look-alike ("L" for "Ł").
        {L"\u0434\u0435\u043A\u0430\u0431\u0440\u044C", 1252, ""},
        {L"\u0141ukasz", 1252, ""},
        {L"d\u00E9cembre", 1251, ""},
        // A system whose ANSI code page is UTF-8.
        {L"d\u00E9cembre", CP_UTF8,
         "d\xC3\xA9"
         "cembre"},
        {L"\u5341\u4E8C\u6708", CP_UTF8, "\xE5\x8D\x81\xE4\xBA\x8C\xE6\x9C\x88"},
        {L"a\xD800"
         L"b",
         CP_UTF8, ""},
        {L"", 1252, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextInCodePage(c.text, c.codePage), c.expected) << "code page " << c.codePage;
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
