// The user's locale settings, today's date and the notice sound on Windows.
// Texts come from the system in UTF-16. The decimal mark is handed to the
// engine in UTF-8, the encoding of its texts and of the names it is given;
// the month names, which the header holds as 8-bit text, in the system's
// ANSI code page.

#include "platform/win32/WindowsApi.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/PlatformLocale.h"
#include "platform/win32/CodePageText.h"

namespace zivore {
namespace {

// One setting of the user's locale, with the user's own changes to it;
// empty when the system has none.
std::wstring UserLocaleText(LCTYPE item) {
    const int needed = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, nullptr, 0);
    if (needed <= 1) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, wide.data(), needed);
    if (length <= 1) {
        return {};
    }
    wide.resize(static_cast<std::size_t>(length - 1));  // without the NUL
    return wide;
}

}  // namespace

std::string TextInCodePage(std::wstring_view text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    // UTF-8 holds every character but a lone surrogate, which it refuses;
    // the other code pages report the characters they lack by the default
    // character, which is only given after best-fit look-alikes are ruled out.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(codePage, flags, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string converted(static_cast<std::size_t>(bytes), '\0');
    BOOL defaulted = FALSE;
    BOOL* const usedDefault = utf8 ? nullptr : &defaulted;
    if (WideCharToMultiByte(codePage, flags, text.data(), units, converted.data(), bytes, nullptr, usedDefault) !=
            bytes ||
        defaulted != FALSE) {
        return {};
    }
    return converted;
}

char ReadDecimalMark() {
    const std::string mark = TextInCodePage(UserLocaleText(LOCALE_SDECIMAL), CP_UTF8);
    // A mark that is not one byte in UTF-8 cannot be the engine's one character.
    return mark.size() == 1 ? mark[0] : '.';
}

MonthNames ReadMonthNames() {
    static constexpr std::array<LCTYPE, 12> kMonthItems = {
        LOCALE_SMONTHNAME1, LOCALE_SMONTHNAME2,  LOCALE_SMONTHNAME3,  LOCALE_SMONTHNAME4,
        LOCALE_SMONTHNAME5, LOCALE_SMONTHNAME6,  LOCALE_SMONTHNAME7,  LOCALE_SMONTHNAME8,
        LOCALE_SMONTHNAME9, LOCALE_SMONTHNAME10, LOCALE_SMONTHNAME11, LOCALE_SMONTHNAME12,
    };
    // A name the ANSI code page cannot hold keeps its English name.
    const unsigned ansiCodePage = GetACP();
    MonthNames names = EnglishMonthNames();
    for (std::size_t month = 0; month < kMonthItems.size(); ++month) {
        std::string name = TextInCodePage(UserLocaleText(kMonthItems[month]), ansiCodePage);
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
