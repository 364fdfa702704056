#pragma once
// Text in a Windows code page, for the 8-bit texts that the system's ANSI
// code page holds (the header's month names). For Windows builds only.

#include <string>
#include <string_view>

namespace zivore {

// The UTF-16 text in the code page (CP_UTF8 included); empty when it holds a
// character the code page has no byte for, which no look-alike replaces
// ("Ł" is not written as "L", nor as "?").
std::string TextInCodePage(std::wstring_view text, unsigned codePage);

}  // namespace zivore
