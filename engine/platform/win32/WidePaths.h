#pragma once
// Names and codes as the Windows file layer hands them to the system: UTF-8
// names become UTF-16 long paths, and a failed call's code is GetLastError's.
// For Windows builds only.

#include <string>

#include "platform/win32/WindowsApi.h"

namespace zivore {

// The code of the call that just failed; a failure the system gives no
// reason for is reported as a device error (1117).
int LastErrorCode();

// UTF-8 to UTF-16; false for bytes that are not UTF-8.
bool Widen(const std::string& text, std::wstring& wide);

// The name in the form the system takes at any length: made absolute against
// the current folder by the system's own rules (which also resolve "." and
// "..", turn "/" into "\" and drop trailing dots and blanks), then written as
// \\?\C:\... or \\?\UNC\server\share\... A device name such as NUL or CON
// (whose full form is \\.\NUL) is passed on as it was given. An empty name
// is 3, one with a NUL byte or bytes that are not UTF-8 123, and an entry
// longer than 255 units 206, whatever the file system beneath would say.
int SystemPath(const std::string& name, std::wstring& path);

// The name the system itself has for an open file, symbolic links and
// junctions followed: \\?\C:\... or \\?\UNC\...; false when it gives none.
bool FinalPathOf(HANDLE handle, std::wstring& path);

}  // namespace zivore
