#pragma once
// The Win32 front end's two boxes: the notice box (ShowNotice) and the box
// for an error that ended an action (ShowErrorBox), both modal over `owner`,
// with the application title as caption.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace zivore::win32 {

// The title of the boxes, from the program file's name; set once at start.
void SetApplicationTitle(std::wstring title);
const std::wstring& ApplicationTitle();

// A fixed dialog border with a close box, the system's message-box font, the
// text left-aligned and wrapped within half the screen width (line feeds and
// carriage returns break lines, tabs are expanded), one centred "OK" button
// that Enter, Escape, a click and the close box all press; no icon, no sound;
// sized to its content and its caption, centred on the screen. Ctrl+C copies
// its caption and text, as the system's message box does.
void ShowNotice(HWND owner, const std::wstring& text);

// The system's message box with the stop icon and one OK button, the text as
// it stands (ErrorTextOf has given it its full stop).
void ShowErrorBox(HWND owner, const std::wstring& text);

}  // namespace zivore::win32
