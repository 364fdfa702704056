// The start of zivore.exe: the locale settings, the application title from
// the program file's name, the main window with the names it was started
// with, and the message loop. `zivore.exe --help` and `--version` print
// their text and end instead.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "Messages.h"
#include "ProgramStart.h"
#include "WideText.h"
#include "ZivoreMain2.h"
#include "files/FileSystem.h"
#include "platform/PlatformLocale.h"
#include "run/ConversionRun.h"

namespace {

using zivore::win32::Narrow;
using zivore::win32::Widen;

std::wstring ProgramPath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path;
}

// The title: the program file's name before its first ".", its first
// character in upper case and the others in lower case, by the system's
// case mapping.
std::wstring ApplicationTitle() {
    const zivore::TitleParts parts = zivore::SplitTitle(Narrow(ProgramPath()), "\\/");
    std::wstring first = Widen(parts.first);
    std::wstring rest = Widen(parts.rest);
    if (!first.empty()) CharUpperBuffW(first.data(), static_cast<DWORD>(first.size()));
    if (!rest.empty()) CharLowerBuffW(rest.data(), static_cast<DWORD>(rest.size()));
    return first + rest;
}

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> names;
    for (int i = 1; i < count && arguments != nullptr; ++i) names.push_back(Narrow(arguments[i]));
    if (arguments != nullptr) LocalFree(arguments);
    return names;
}

// Prints to the standard output the program was given, or to the console
// it was started from; a program started from neither shows a notice.
void Print(const std::string& text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    bool attached = false;
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        attached = true;
    }
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        zivore::win32::ShowNotice(nullptr, Widen(text));
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        const std::wstring wide = Widen(text);
        DWORD written = 0;
        WriteConsoleW(output, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        DWORD written = 0;
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    if (attached) CloseHandle(output);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    try {
        const zivore::StartRequest request = zivore::ParseStartArguments(Arguments());
        if (request.action == zivore::StartRequest::Action::ShowHelp) {
            Print(zivore::UsageText("zivore.exe", ""));
            return 0;
        }
        if (request.action == zivore::StartRequest::Action::ShowVersion) {
            Print(zivore::VersionText());
            return 0;
        }

        // The locale settings come first: the engine works with them from the start.
        zivore::LocaleSettings locale;
        locale.decimalMark = zivore::ReadDecimalMark();
        locale.monthNames = zivore::ReadMonthNames();
        zivore::win32::SetApplicationTitle(ApplicationTitle());

        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_WIN95_CLASSES;
        InitCommonControlsEx(&controls);

        zivore::ConversionState state(zivore::SystemFileSystem(), locale);
        zivore::TForm1 form(state, instance);
        form.OpenWith(request.names);
        // Maximised, minimised or normal, as the program was started.
        ShowWindow(form.Handle(), show);
        UpdateWindow(form.Handle());

        // Closing the main window ends the loop with code 0.
        MSG message{};
        BOOL got = FALSE;
        while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
            if (got == -1) return 1;
            if (form.TakeMessage(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, Widen(e.what()).c_str(), zivore::win32::ApplicationTitle().c_str(), MB_OK | MB_ICONSTOP);
        return 1;
    }
}
