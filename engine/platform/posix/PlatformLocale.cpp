/*
 * Reads the decimal mark, month names and date from the system and sounds the terminal bell; a
 * locale without a usable value leaves '.' or the English month name.
 */
#include "platform/PlatformLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zivore {
namespace {

// The user's locale for one category, from the environment (LC_ALL, LC_x, LANG),
// without touching the process-wide locale. Falls back to "C".
class UserLocale {
public:
    explicit UserLocale(int categoryMask) : locale_(newlocale(categoryMask, "", nullptr)) {
        if (locale_ == nullptr) locale_ = newlocale(categoryMask, "C", nullptr);
    }
    ~UserLocale() {
        if (locale_ != nullptr) freelocale(locale_);
    }
    // A copy would free the same locale_t twice.
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    // The text belongs to locale_, so use or copy it before this object ends.
    const char* Item(nl_item item) const { return locale_ != nullptr ? nl_langinfo_l(item, locale_) : nullptr; }

private:
    locale_t locale_;
};

}  // namespace

char ReadDecimalMark() {
    const UserLocale locale(LC_NUMERIC_MASK);
    const char* mark = locale.Item(RADIXCHAR);
    // An empty mark, or a multibyte one such as U+066B (two bytes in UTF-8), gives '.'.
    if (mark == nullptr || std::strlen(mark) != 1) return '.';
    return mark[0];
}

MonthNames ReadMonthNames() {
    MonthNames names = EnglishMonthNames();
    const UserLocale locale(LC_TIME_MASK);
    for (int month = 0; month < 12; ++month) {
        const char* name = locale.Item(static_cast<nl_item>(MON_1 + month));
        if (name != nullptr && name[0] != '\0') names[static_cast<std::size_t>(month)] = name;
    }
    return names;
}

CivilDate ReadLocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year 124 and tm_mon 0 become 2024 and 1.
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void SystemBeep() {
    if (isatty(STDOUT_FILENO) == 1) {
        std::fputs("\a", stdout);
        // A line-buffered stdout would hold the bell until a newline.
        std::fflush(stdout);
    }
}

}  // namespace zivore
