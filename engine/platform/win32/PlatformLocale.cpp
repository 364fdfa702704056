// The user's locale settings, today's date and the notice sound on Windows.
// Texts come from the system in UTF-16 and are handed to the engine in UTF-8,
// the encoding of every text of the engine and of the names it is given.

#include "platform/win32/WindowsApi.h"

#include <array>
#include <string>
#include <utility>

#include "platform/PlatformLocale.h"

namespace zivore {
namespace {

// One setting of the user's locale, with the user's own changes to it, in
// UTF-8; empty when the system has none.
std::string UserLocaleText(LCTYPE item) {
    const int needed = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, nullptr, 0);
    if (needed <= 1) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, wide.data(), needed);
    if (length <= 1) {
        return {};
    }
    const int units = length - 1;  // without the NUL
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
    return text;
}

}  // namespace

char ReadDecimalMark() {
    const std::string mark = UserLocaleText(LOCALE_SDECIMAL);
    // A mark that is not one byte in UTF-8 cannot be the engine's one character.
    return mark.size() == 1 ? mark[0] : '.';
}

MonthNames ReadMonthNames() {
    static constexpr std::array<LCTYPE, 12> kMonthItems = {
        LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2,  LOCALE_SMONTHNAME3,  LOCALE_SMONTHNAME4,
        LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6,  LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,
        LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12,
    };
    MonthNames names = EnglishMonthNames();
    for (std::size_t month = 0; month < kMonthItems.size(); ++month) {
        std::string name = UserLocaleText(kMonthItems[month]);
        if (!name.empty()) {
            names[month] = std::move(name);
        }
    }
    return names;
}

CivilDate ReadLocalDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return CivilDate{now.wYear, now.wMonth, now.wDay};
}

void SystemBeep() { MessageBeep(MB_OK); }

}  // namespace zivore
