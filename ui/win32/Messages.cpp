#include "Messages.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace zivore::win32 {
namespace {

std::wstring& Title() {
    static std::wstring title;
    return title;
}

constexpr int kOkId = IDOK;
constexpr int kTextId = 100;

struct Notice {
    const std::wstring* text;
    HFONT font = nullptr;
};

// A length in the design's pixels (96 per inch) for the box's font: scaled
// by its text height over 13, as the main window's layout is.
int Scaled(int length, int textHeight) { return (length * textHeight + 6) / 13; }

int TextHeightOf(HDC dc, HFONT font) {
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    return static_cast<int>(metrics.tmHeight);
}

// The room the caption needs on the caption bar: its text in the caption
// font, the close box and the margins around them.
int CaptionWidth(HDC dc, const std::wstring& caption) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    return static_cast<int>(size.cx) + 2 * static_cast<int>(metrics.iCaptionWidth) +
           4 * GetSystemMetrics(SM_CXFIXEDFRAME);
}

// Ctrl+C (or Ctrl+Insert) copies the box's caption and text to the
// clipboard, as the system's message box does, laid out as it does.
void CopyToClipboard(HWND box, const std::wstring& text) {
    const std::wstring line = L"---------------------------\r\n";
    const std::wstring all = line + Title() + L"\r\n" + line + text + L"\r\n" + line + L"OK   \r\n" + line;
    if (!OpenClipboard(box)) return;
    EmptyClipboard();
    const std::size_t bytes = (all.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(memory), all.c_str(), bytes);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

LRESULT CALLBACK ButtonKeys(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    if (message == WM_KEYDOWN && (wParam == 'C' || wParam == VK_INSERT) && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        CopyToClipboard(GetParent(button), *reinterpret_cast<const std::wstring*>(data));
        return 0;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

void LayOut(HWND box, Notice& notice) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    notice.font = CreateFontIndirectW(&metrics.lfMessageFont);

    const HWND label = CreateWindowExW(0, L"STATIC", notice.text->c_str(),
                                       WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, 0, 1, 1, box,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), nullptr, nullptr);
    const HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 1,
                                    1, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOkId)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(notice.font), FALSE);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(notice.font), FALSE);

    // The text's box when wrapped within half the screen width.
    const HDC dc = GetDC(box);
    const int textHeight = TextHeightOf(dc, notice.font);
    const HGDIOBJ old = SelectObject(dc, notice.font);
    RECT text{0, 0, std::max(1, GetSystemMetrics(SM_CXSCREEN) / 2), 0};
    DrawTextW(dc, notice.text->c_str(), static_cast<int>(notice.text->size()), &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT | DT_EDITCONTROL);
    SelectObject(dc, old);
    const int captionWidth = CaptionWidth(dc, Title());
    ReleaseDC(box, dc);

    const int margin = Scaled(12, textHeight);
    const int buttonWidth = Scaled(75, textHeight);
    const int buttonHeight = Scaled(25, textHeight);
    const int textWidth = static_cast<int>(text.right - text.left);
    const int textLines = static_cast<int>(text.bottom - text.top);
    int clientWidth = std::max(textWidth, buttonWidth) + 2 * margin;
    const int clientHeight = margin + textLines + margin + buttonHeight + margin;

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE));
    RECT outer{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    int outerWidth = static_cast<int>(outer.right - outer.left);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    // Wide enough for the caption, as far as the screen allows.
    if (outerWidth < captionWidth) {
        const int wider = std::min(captionWidth, screenWidth) - outerWidth;
        if (wider > 0) {
            outerWidth += wider;
            clientWidth += wider;
        }
    }
    const int outerHeight = static_cast<int>(outer.bottom - outer.top);

    MoveWindow(label, margin, margin, textWidth, textLines, FALSE);
    MoveWindow(ok, (clientWidth - buttonWidth) / 2, margin + textLines + margin, buttonWidth, buttonHeight, FALSE);
    // Centred on the screen.
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    SetWindowPos(box, nullptr, (screenWidth - outerWidth) / 2, (screenHeight - outerHeight) / 2, outerWidth,
                 outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(box, Title().c_str());
    SetWindowSubclass(ok, ButtonKeys, 1, reinterpret_cast<DWORD_PTR>(notice.text));
    SetFocus(ok);
}

INT_PTR CALLBACK NoticeProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        auto* notice = reinterpret_cast<Notice*>(lParam);
        SetWindowLongPtrW(box, DWLP_USER, lParam);
        LayOut(box, *notice);
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        // OK, Enter, Escape and the close box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY: {
        auto* notice = reinterpret_cast<Notice*>(GetWindowLongPtrW(box, DWLP_USER));
        if (notice != nullptr && notice->font != nullptr) DeleteObject(notice->font);
        return FALSE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void SetApplicationTitle(std::wstring title) { Title() = std::move(title); }

const std::wstring& ApplicationTitle() { return Title(); }

void ShowNotice(HWND owner, const std::wstring& text) {
    // An empty dialog template: the controls are made and placed as the box
    // opens, when the text's size is known. Words of a DLGTEMPLATE: style,
    // extended style, no items, place and size, then no menu, the default
    // class and an empty title.
    const DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    alignas(4) std::array<WORD, 12> layout{};
    layout[0] = LOWORD(style);
    layout[1] = HIWORD(style);
    Notice notice{&text};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(layout.data()), owner,
                            NoticeProc, reinterpret_cast<LPARAM>(&notice));
}

namespace {

// The text of the error box showing on this thread, for its Ctrl+C.
thread_local const std::wstring* shownError = nullptr;

LRESULT CALLBACK ErrorBoxKeys(int code, WPARAM key, LPARAM flags) {
    // A key going down (bit 31 clear) with Ctrl held.
    const bool down = (static_cast<unsigned long long>(flags) & 0x80000000ULL) == 0;
    if (code == HC_ACTION && down && shownError != nullptr && (key == 'C' || key == VK_INSERT) &&
        (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
        CopyToClipboard(GetActiveWindow(), *shownError);
    }
    return CallNextHookEx(nullptr, code, key, flags);
}

}  // namespace

void ShowErrorBox(HWND owner, const std::wstring& text) {
    // Ctrl+C copies the box's caption and text as the notice box does, also
    // where the system's message box does not do so itself.
    const HHOOK keys = SetWindowsHookExW(WH_KEYBOARD, ErrorBoxKeys, nullptr, GetCurrentThreadId());
    shownError = &text;
    MessageBoxW(owner, text.c_str(), Title().c_str(), MB_OK | MB_ICONSTOP);
    shownError = nullptr;
    if (keys != nullptr) UnhookWindowsHookEx(keys);
}

}  // namespace zivore::win32
