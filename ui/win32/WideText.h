#pragma once
// The Win32 front end's texts: the system's UTF-16 on the one side, the form
// logic's and the engine's UTF-8 on the other.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace zivore::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The text of a window (an edit box's contents, a caption).
std::wstring WindowText(HWND window);

}  // namespace zivore::win32
