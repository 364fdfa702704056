#include "ZivoreMain2.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "Messages.h"
#include "WideText.h"
#include "platform/PlatformLocale.h"

namespace zivore {
namespace {

using form::Control;
using form::Kind;
using win32::Narrow;
using win32::Widen;
using win32::WindowText;

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kCanvasClass[] = L"TForm1Canvas";
// The controls' IDs: 100 and the control's place in the table, clear of
// IDOK and IDCANCEL, which the dialog keys send to the canvas.
constexpr int kFirstControlId = 100;
constexpr int kAbout1Id = 200;
constexpr int kLongestName = 32768;

int ControlId(Control control) { return kFirstControlId + static_cast<int>(control); }

// The order in which the controls are made, which is also the keyboard's:
// the ones that take the focus in the order of Tab, then the labels and the
// picture, then the group boxes, which only draw their frames beneath the
// controls inside them.
constexpr std::array<Control, form::kControlCount> kCreationOrder = {
    Control::FromFile,    Control::InputButton,  Control::OutputButton, Control::ToFile,      Control::ConvertButton,
    Control::ScaleFactor, Control::Enlarge,      Control::Reduce,       Control::ExitButton,  Control::CentringOn,
    Control::CentringOff, Control::RadioButton1, Control::RadioButton2, Control::Logo,        Control::Label1,
    Control::Label2,      Control::Label3,       Control::ScalingGroup, Control::CentringBox, Control::GroupBox1,
};

// How wide a radio button may grow from its place: up to its box's frame or
// to the next control right of it in the box, in pixels.
int RadioRoom(Control radio, int textHeight) {
    const form::ControlSpec& spec = form::Spec(radio);
    int limit = form::Spec(*spec.parent).width - 2;
    for (const form::ControlSpec& other : form::Controls()) {
        const bool sameRow = other.top < spec.top + spec.height && spec.top < other.top + other.height;
        if (other.parent == spec.parent && other.left > spec.left && sameRow) limit = std::min(limit, other.left - 1);
    }
    return form::ScaledLength(limit - spec.left, textHeight);
}

// The first control of each group of the keyboard's arrow keys (and of each
// set of radio buttons that exclude each other).
bool StartsGroup(Control control) {
    switch (control) {
    case Control::FromFile:
    case Control::Enlarge:
    case Control::ExitButton:
    case Control::CentringOn:
    case Control::RadioButton1:
    case Control::Logo:
        return true;
    default:
        return false;
    }
}

TForm1* FormOf(HWND window) { return reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

void RegisterClasses(HINSTANCE instance, WNDPROC formProc, WNDPROC canvasProc) {
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.lpfnWndProc = formProc;
    form.hInstance = instance;
    form.hIcon = LoadIconW(instance, L"MAINICON");
    form.hIconSm = static_cast<HICON>(
        LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);

    WNDCLASSEXW canvas{};
    canvas.cbSize = sizeof(canvas);
    canvas.lpfnWndProc = canvasProc;
    canvas.hInstance = instance;
    canvas.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    canvas.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    canvas.lpszClassName = kCanvasClass;
    RegisterClassExW(&canvas);
}

// The file dialogs open centred across the screen, their top a third of the
// way down the free space.
UINT_PTR CALLBACK DialogHook(HWND inner, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != CDN_INITDONE) return 0;
    const HWND dialog = GetParent(inner);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const form::Point place =
        form::DialogPlace({static_cast<int>(work.left), static_cast<int>(work.top),
                           static_cast<int>(work.right - work.left), static_cast<int>(work.bottom - work.top)},
                          static_cast<int>(frame.right - frame.left), static_cast<int>(frame.bottom - frame.top));
    SetWindowPos(dialog, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return 0;
}

// A filter in the form the common dialogs take: text and pattern, each ended
// by a NUL, and one more NUL at the end.
template <std::size_t N>
std::wstring FilterText(const std::array<form::FileFilter, N>& filters) {
    std::wstring text;
    for (const form::FileFilter& filter : filters) {
        text += Widen(filter.text);
        text += L'\0';
        text += Widen(filter.pattern);
        text += L'\0';
    }
    text += L'\0';
    return text;
}

}  // namespace

TForm1::TForm1(ConversionState& state, HINSTANCE instance)
    : state_(state), instance_(instance), actions_(state, *this) {
    RegisterClasses(instance, &TForm1::FormProc, &TForm1::CanvasProc);
    CreateFonts();
    CreateMenuBar();
    // The designed place and outer size, frame, caption and menu bar
    // included; neither scales with the font.
    Form1 = CreateWindowExW(0, kFormClass, Widen(form::kWindowCaption).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            form::kWindowLeft, form::kWindowTop, form::kOuterWidth, form::kOuterHeight, nullptr,
                            MainMenu1, instance, this);
    if (Form1 == nullptr) throw std::runtime_error("the main window could not be created");
    // The canvas paints its colour beneath the group boxes too, which draw
    // only their frames and captions.
    Canvas = CreateWindowExW(WS_EX_CONTROLPARENT, kCanvasClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, Form1, nullptr,
                             instance, this);
    CreateControls();
    CreateHints();
    // Files dropped anywhere on the window.
    DragAcceptFiles(Form1, TRUE);
    UpdateScrollBars();
    lastFocus_ = ControlWindow(Control::FromFile);
    // Building the window ran no action: from now on the events do.
    building_ = false;
}

TForm1::~TForm1() {
    if (Form1 != nullptr && IsWindow(Form1)) DestroyWindow(Form1);
    if (hints_ != nullptr && IsWindow(hints_)) DestroyWindow(hints_);
    if (windowFont_ != nullptr) DeleteObject(windowFont_);
    if (labelFont_ != nullptr) DeleteObject(labelFont_);
    if (logo_ != nullptr) DeleteObject(logo_);
}

void TForm1::CreateFonts() {
    // "MS Sans Serif" at 8 points, or what the system maps it to; the two
    // large labels at 18 points. The layout scales by the actual text height.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    const std::wstring family = Widen(form::kWindowFontFamily);
    auto make = [&](int points) {
        return CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                           family.c_str());
    };
    windowFont_ = make(form::kWindowFontPoints);
    labelFont_ = make(form::kLabelFontPoints);
    const HGDIOBJ old = SelectObject(screen, windowFont_);
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(screen, &metrics) && metrics.tmHeight > 0) textHeight_ = static_cast<int>(metrics.tmHeight);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
}

void TForm1::CreateMenuBar() {
    // One menu, Help, with its one item About; no accelerators.
    MainMenu1 = CreateMenu();
    const HMENU help1 = CreatePopupMenu();
    AppendMenuW(help1, MF_STRING, kAbout1Id, L"About");
    AppendMenuW(MainMenu1, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(help1), L"Help");
}

void TForm1::CreateControls() {
    auto scaled = [this](int length) { return form::ScaledLength(length, textHeight_); };
    const HDC dc = GetDC(Form1);
    for (const Control control : kCreationOrder) {
        const form::ControlSpec& spec = form::Spec(control);
        const form::Rect place = form::PlaceInWindow(control);
        int width = scaled(place.width);
        int height = scaled(place.height);
        const HFONT font = (control == Control::Label1 || control == Control::Label2) ? labelFont_ : windowFont_;

        const wchar_t* windowClass = L"BUTTON";
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        switch (spec.kind) {
        case Kind::Edit:
            windowClass = L"EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case Kind::Button:
            style |= WS_TABSTOP | BS_PUSHBUTTON;
            break;
        case Kind::GroupBox:
            style |= BS_GROUPBOX;
            break;
        case Kind::RadioButton: {
            // A radio button is a tab stop exactly while it is checked.
            style |= BS_AUTORADIOBUTTON | (spec.checked ? WS_TABSTOP : 0);
            // One whose caption the system's font makes wider grows to the
            // right as far as its caption needs, short of its neighbour and
            // of its box's frame; its place stays.
            const std::wstring caption = Widen(spec.caption);
            const HGDIOBJ old = SelectObject(dc, font);
            SIZE size{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            SelectObject(dc, old);
            const int needed = static_cast<int>(size.cx) + GetSystemMetrics(SM_CXMENUCHECK) + scaled(6);
            width = std::max(width, std::min(needed, RadioRoom(control, textHeight_)));
            break;
        }
        case Kind::Label: {
            windowClass = L"STATIC";
            style |= SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
            // Labels size themselves to their caption.
            const std::wstring caption = Widen(spec.caption);
            const HGDIOBJ old = SelectObject(dc, font);
            SIZE size{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            SelectObject(dc, old);
            width = static_cast<int>(size.cx);
            height = static_cast<int>(metrics.tmHeight);
            break;
        }
        case Kind::Image:
            // Drawn by the canvas (WM_DRAWITEM): the picture at its natural
            // size, clipped, never stretched to the control.
            windowClass = L"STATIC";
            style |= SS_OWNERDRAW | SS_NOTIFY;
            break;
        }
        if (StartsGroup(control)) style |= WS_GROUP;
        if (!spec.enabled) style |= WS_DISABLED;

        // A picture's control takes no caption: its text would name a resource.
        const std::wstring caption = Widen(spec.caption);
        const HWND window =
            CreateWindowExW(exStyle, windowClass, spec.kind == Kind::Image ? nullptr : caption.c_str(), style,
                            scaled(place.left), scaled(place.top), width, height, Canvas,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control))), instance_, nullptr);
        if (window == nullptr) {
            throw std::runtime_error("the control " + std::string(spec.name) +
                                     " of the main window could not be created (" + std::to_string(GetLastError()) +
                                     ")");
        }
        // Each one after the ones before it, in the keyboard's order.
        SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (spec.checked) SendMessageW(window, BM_SETCHECK, BST_CHECKED, 0);
        controls_[static_cast<std::size_t>(control)] = window;

        if (spec.kind == Kind::Image)
            logo_ = static_cast<HBITMAP>(LoadImageW(instance_, L"LOGO", IMAGE_BITMAP, 0, 0, 0));
    }
    ReleaseDC(Form1, dc);

    // The canvas covers exactly the controls; a smaller window scrolls over it.
    RECT covered{};
    for (const HWND window : controls_) {
        RECT r{};
        GetWindowRect(window, &r);
        MapWindowPoints(nullptr, Canvas, reinterpret_cast<POINT*>(&r), 2);
        covered.right = std::max(covered.right, r.right);
        covered.bottom = std::max(covered.bottom, r.bottom);
    }
    canvasSize_ = {covered.right, covered.bottom};
    SetWindowPos(Canvas, nullptr, 0, 0, canvasSize_.cx, canvasSize_.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::CreateHints() {
    // The system's tooltips on the tooltip colour, with the design's timing.
    // An enabled control shows its own hint; a disabled one is passed over
    // by the mouse, which then is over its box, whose hint shows.
    hints_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance_, nullptr);
    if (hints_ == nullptr) return;
    SendMessageW(hints_, TTM_SETDELAYTIME, TTDT_INITIAL, form::kHintPause);
    SendMessageW(hints_, TTM_SETDELAYTIME, TTDT_RESHOW, form::kHintShortPause);
    SendMessageW(hints_, TTM_SETDELAYTIME, TTDT_AUTOPOP, form::kHintShowTime);
    SendMessageW(hints_, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
    for (const form::ControlSpec& spec : form::Controls()) {
        if (spec.hint.empty()) continue;
        const std::size_t index = static_cast<std::size_t>(spec.control);
        hintTexts_[index] = Widen(spec.hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = Canvas;
        tool.lpszText = hintTexts_[index].data();
        if (spec.kind == Kind::GroupBox) {
            // A group box lets the mouse through to the canvas: its hint is
            // the canvas's over the box's area.
            tool.uFlags = TTF_SUBCLASS;
            tool.uId = index;
            GetWindowRect(controls_[index], &tool.rect);
            MapWindowPoints(nullptr, Canvas, reinterpret_cast<POINT*>(&tool.rect), 2);
        } else {
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.uId = reinterpret_cast<UINT_PTR>(controls_[index]);
        }
        SendMessageW(hints_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

bool TForm1::TakeMessage(MSG& message) {
    // Tab, Shift+Tab and the arrow keys move between the controls; Enter
    // and Escape click nothing, as no button is the default or cancel one.
    if (Canvas != nullptr && (message.hwnd == Canvas || IsChild(Canvas, message.hwnd))) {
        return IsDialogMessageW(Canvas, &message) != FALSE;
    }
    return false;
}

void TForm1::OpenWith(const std::vector<std::string>& names) {
    Guarded([&] { actions_.OpenWith(names); });
}

template <class Action>
void TForm1::Guarded(Action&& action) noexcept {
    try {
        action();
    } catch (...) {
        try {
            win32::ShowErrorBox(Form1, Widen(ErrorTextOf(std::current_exception())));
        } catch (...) {
            // Showing the box failed too (memory ran out): the action ends here.
        }
    }
}

// --- the window procedures -------------------------------------------------------

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->Form1 = window;
    }
    TForm1* form = FormOf(window);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleForm(message, wParam, lParam);
}

LRESULT CALLBACK TForm1::CanvasProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->Canvas = window;
    }
    TForm1* form = FormOf(window);
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleCanvas(message, wParam, lParam);
}

LRESULT TForm1::HandleForm(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == 0 && LOWORD(wParam) == kAbout1Id) Guarded([this] { About1Click(); });
        return 0;
    case WM_SIZE:
        UpdateScrollBars();
        return 0;
    case WM_HSCROLL:
        Scroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_VSCROLL:
        Scroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back to where it was:
        // the first time to FromFile, the first control of the keyboard's
        // order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(Canvas, focus)) lastFocus_ = focus;
        } else if (HIWORD(wParam) == 0 && lastFocus_ != nullptr) {
            SetFocus(lastFocus_);
        }
        return 0;
    case WM_SETFOCUS:
        if (lastFocus_ != nullptr) SetFocus(lastFocus_);
        return 0;
    case WM_SETCURSOR:
        if (waiting_) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_SETTINGCHANGE:
        // The user's number format changed: the scale text follows its
        // decimal mark from now on. The month names stay as read at start.
        if (lParam != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"intl") {
            state_.locale.decimalMark = ReadDecimalMark();
        }
        break;
    case WM_CLOSE:
        // Closing asks nothing.
        DestroyWindow(Form1);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(Form1, GWLP_USERDATA, 0);
        Form1 = nullptr;
        Canvas = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(Form1, message, wParam, lParam);
}

LRESULT TForm1::HandleCanvas(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (lParam != 0) OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC: {
        // Label1 and Label2 in white on the window's colour; the others in
        // the system's colours.
        const auto window = reinterpret_cast<HWND>(lParam);
        if (window == ControlWindow(Control::Label1) || window == ControlWindow(Control::Label2)) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    }
    case WM_DRAWITEM: {
        // The logo: the picture from the control's top-left corner at its
        // natural size, its right and bottom edges clipped by the control.
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->hwndItem != ControlWindow(Control::Logo) || logo_ == nullptr) break;
        const HDC memory = CreateCompatibleDC(item->hDC);
        const HGDIOBJ old = SelectObject(memory, logo_);
        const RECT& r = item->rcItem;
        BitBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        return TRUE;
    }
    case WM_LBUTTONUP: {
        // A click on the Scaling box's own area, outside its controls.
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT box{};
        GetWindowRect(ControlWindow(Control::ScalingGroup), &box);
        MapWindowPoints(nullptr, Canvas, reinterpret_cast<POINT*>(&box), 2);
        if (PtInRect(&box, at)) Guarded([this] { ScalingGroupClick(); });
        return 0;
    }
    case WM_SETCURSOR:
        if (waiting_) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(Canvas, message, wParam, lParam);
}

void TForm1::OnCommand(int id, int code) {
    if (building_) return;
    const int index = id - kFirstControlId;
    if (index < 0 || index >= form::kControlCount) return;
    const auto control = static_cast<Control>(index);
    if (code == EN_CHANGE) {
        if (control == Control::FromFile) Guarded([this] { FromFileChange(); });
        if (control == Control::ToFile) Guarded([this] { ToFileChange(); });
        if (control == Control::ScaleFactor) Guarded([this] { ScaleFactorChange(); });
        return;
    }
    if (code != BN_CLICKED) return;
    switch (control) {
    case Control::InputButton:
        Guarded([this] { InputButtonClick(); });
        break;
    case Control::OutputButton:
        Guarded([this] { OutputButtonClick(); });
        break;
    case Control::ConvertButton:
        Guarded([this] { ConvertButtonClick(); });
        break;
    case Control::ExitButton:
        Guarded([this] { ExitButtonClick(); });
        break;
    case Control::Enlarge:
    case Control::Reduce:
        OnRadioClick();
        break;
    default:
        break;
    }
}

void TForm1::OnRadioClick() {
    // The checked one of the pair is the tab stop; Enlarge's action runs
    // when it becomes checked, not when the checked one is clicked again.
    for (const Control control : {Control::Enlarge, Control::Reduce}) {
        const HWND radio = ControlWindow(control);
        const bool checked = SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED;
        LONG_PTR style = GetWindowLongPtrW(radio, GWL_STYLE);
        style = checked ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
        SetWindowLongPtrW(radio, GWL_STYLE, style);
    }
    const bool enlarge = EnlargeChecked();
    const bool becameChecked = enlarge && !enlargeWasChecked_;
    enlargeWasChecked_ = enlarge;
    if (becameChecked) Guarded([this] { EnlargeClick(); });
}

void TForm1::OnDropFiles(HDROP drop) {
    // The first of the files; dropped on the destination box it names the
    // destination, anywhere else the source.
    POINT at{};
    DragQueryPoint(drop, &at);
    ClientToScreen(Form1, &at);
    std::wstring name(kLongestName, L'\0');
    const UINT length = DragQueryFileW(drop, 0, name.data(), kLongestName);
    DragFinish(drop);
    if (length == 0) return;
    name.resize(length);
    RECT destination{};
    GetWindowRect(ControlWindow(Control::ToFile), &destination);
    const bool onDestination = PtInRect(&destination, at) != FALSE;
    Guarded([&] { actions_.FileDropped(Narrow(name), onDestination); });
}

void TForm1::UpdateScrollBars() {
    if (Canvas == nullptr) return;
    // Scroll bars where the client area is smaller than the canvas; showing
    // one makes the area smaller, so this runs again through WM_SIZE.
    RECT client{};
    GetClientRect(Form1, &client);
    const int width = static_cast<int>(client.right);
    const int height = static_cast<int>(client.bottom);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    info.nMax = static_cast<int>(canvasSize_.cx) - 1;
    info.nPage = static_cast<UINT>(std::max(width, 0));
    SetScrollInfo(Form1, SB_HORZ, &info, TRUE);
    info.nMax = static_cast<int>(canvasSize_.cy) - 1;
    info.nPage = static_cast<UINT>(std::max(height, 0));
    SetScrollInfo(Form1, SB_VERT, &info, TRUE);
    // The scrolled place stays within what can be scrolled.
    scrolled_.x = std::clamp(static_cast<int>(scrolled_.x), 0, std::max(0, static_cast<int>(canvasSize_.cx) - width));
    scrolled_.y = std::clamp(static_cast<int>(scrolled_.y), 0, std::max(0, static_cast<int>(canvasSize_.cy) - height));
    SetScrollPos(Form1, SB_HORZ, scrolled_.x, TRUE);
    SetScrollPos(Form1, SB_VERT, scrolled_.y, TRUE);
    SetWindowPos(Canvas, nullptr, -scrolled_.x, -scrolled_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Scroll(int bar, int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(Form1, bar, &info);
    const int line = form::ScaledLength(8, textHeight_);
    int position = info.nPos;
    switch (request) {
    case SB_LINELEFT:
        position -= line;
        break;
    case SB_LINERIGHT:
        position += line;
        break;
    case SB_PAGELEFT:
        position -= static_cast<int>(info.nPage);
        break;
    case SB_PAGERIGHT:
        position += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        position = info.nTrackPos;
        break;
    case SB_LEFT:
        position = info.nMin;
        break;
    case SB_RIGHT:
        position = info.nMax;
        break;
    default:
        return;
    }
    if (bar == SB_HORZ) {
        scrolled_.x = position;
    } else {
        scrolled_.y = position;
    }
    UpdateScrollBars();
}

// --- the form logic's view of the controls ----------------------------------------

HWND TForm1::BoxControl(Box box) const {
    switch (box) {
    case Box::FromFile:
        return ControlWindow(Control::FromFile);
    case Box::ToFile:
        return ControlWindow(Control::ToFile);
    case Box::ScaleFactor:
        break;
    }
    return ControlWindow(Control::ScaleFactor);
}

std::string TForm1::Text(Box box) const { return Narrow(WindowText(BoxControl(box))); }

void TForm1::SetText(Box box, const std::string& text) {
    // The box's change action runs only when its text changes: setting the
    // text it holds fires nothing.
    const std::wstring wide = Widen(text);
    const HWND control = BoxControl(box);
    if (WindowText(control) == wide) return;
    SetWindowTextW(control, wide.c_str());
}

bool TForm1::EnlargeChecked() const {
    return SendMessageW(ControlWindow(Control::Enlarge), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TForm1::ReduceChecked() const {
    return SendMessageW(ControlWindow(Control::Reduce), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetConvertEnabled(bool enabled) {
    EnableWindow(ControlWindow(Control::ConvertButton), enabled ? TRUE : FALSE);
}

std::optional<std::string> TForm1::RunDialog(FileDialog dialog, const std::string& name) {
    const bool open = dialog == FileDialog::Open;
    const std::wstring filter = open ? FilterText(form::kOpenFilters) : FilterText(form::kSaveFilters);
    std::wstring file(kLongestName, L'\0');
    const std::wstring initial = Widen(name);
    std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), kLongestName - 1), file.begin());

    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = Form1;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = kLongestName;
    // No title, folder or default extension of their own; no read-only box;
    // neither the file nor its folder is checked, and no question is asked
    // before an existing file is named.
    request.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    request.lpfnHook = DialogHook;
    const BOOL chosen = open ? GetOpenFileNameW(&request) : GetSaveFileNameW(&request);
    if (chosen == FALSE) return std::nullopt;
    file.resize(std::wcslen(file.c_str()));
    return Narrow(file);
}

void TForm1::ShowNotice(const std::string& text) { win32::ShowNotice(Form1, Widen(text)); }

void TForm1::Beep() { SystemBeep(); }

void TForm1::ShowWaitCursor(bool on) {
    // The run keeps the thread until it ends, so no message changes the
    // cursor meanwhile; afterwards the arrow is back until the next move.
    waiting_ = on;
    SetCursor(LoadCursorW(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

void TForm1::CloseWindow() { PostMessageW(Form1, WM_CLOSE, 0, 0); }

// --- the event actions ---------------------------------------------------------------

void TForm1::InputButtonClick() { actions_.InputButtonClick(); }

void TForm1::OutputButtonClick() { actions_.OutputButtonClick(); }

void TForm1::FromFileChange() { actions_.FromFileChange(); }

void TForm1::ToFileChange() { actions_.ToFileChange(); }

void TForm1::ScaleFactorChange() { actions_.ScaleFactorChange(); }

void TForm1::EnlargeClick() { actions_.EnlargeClick(); }

void TForm1::ScalingGroupClick() { actions_.ScalingGroupClick(); }

void TForm1::ExitButtonClick() { actions_.ExitButtonClick(); }

void TForm1::About1Click() { actions_.About1Click(); }

void TForm1::ConvertButtonClick() { actions_.ConvertButtonClick(); }

}  // namespace zivore
