#include "platform/windows/saver_window.h"

#include <windowsx.h>
#include <wtsapi32.h>

#include <optional>
#include <string>

#include "platform/windows/display_state.h"
#include "scene/fatal_error.h"

namespace wireglobe::windows {

namespace {

constexpr wchar_t class_name[] = L"wireglobe Form1";

void register_class() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_OWNDC;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = nullptr;        // the saver's own hides; a preview's shows the host's
    window_class.hbrBackground = nullptr;  // every pixel is painted from the picture
    window_class.lpszClassName = class_name;
    window_class.lpfnWndProc = DefWindowProcW;  // replaced per window, see SaverWindow()
    RegisterClassExW(&window_class);
    registered = true;
}

}  // namespace

SaverWindow::SaverWindow(WindowRole role, DesktopRect area) : role_(role) {
    register_class();
    const bool full_screen = role_.kind == WindowRole::Kind::full_screen;
    const DWORD style = full_screen ? WS_POPUP : WS_CHILD;
    const DWORD extended = full_screen ? WS_EX_TOPMOST | WS_EX_TOOLWINDOW : 0;
    window_ =
        CreateWindowExW(extended, class_name, L"Form1", style | WS_CLIPCHILDREN, area.left, area.top, area.width(),
                        area.height(), full_screen ? nullptr : role_.host, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr)
        throw FatalError("cannot make the saver's window (system error " + std::to_string(GetLastError()) + ")");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SaverWindow::procedure));
    dc_ = GetDC(window_);
    watch_power_and_session();
}

SaverWindow::~SaverWindow() {
    if (display_notification_ != nullptr) UnregisterPowerSettingNotification(display_notification_);
    if (session_watched_) WTSUnRegisterSessionNotification(window_);
    if (IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void SaverWindow::watch_power_and_session() {
    display_notification_ =
        RegisterPowerSettingNotification(window_, &GUID_CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_WINDOW_HANDLE);
    session_watched_ = WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION) != FALSE;
}

void SaverWindow::show() {
    if (role_.kind == WindowRole::Kind::full_screen) {
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
    } else {
        ShowWindow(window_, SW_SHOWNA);
    }
    UpdateWindow(window_);
}

void SaverWindow::cover(DesktopRect area) {
    SetWindowPos(window_, HWND_TOPMOST, area.left, area.top, area.width(), area.height(),
                 SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

void SaverWindow::hide() {
    if (IsWindow(window_)) ShowWindow(window_, SW_HIDE);
}

PixelSize SaverWindow::client_size(HWND window) {
    RECT area{};
    if (window == nullptr || !GetClientRect(window, &area)) return {};
    return {static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)};
}

void SaverWindow::resize(PixelSize size) {
    SetWindowPos(window_, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool SaverWindow::unseen() const {
    if (!display_on_ || session_locked_) return true;
    if (role_.kind == WindowRole::Kind::full_screen) return false;
    // No message tells a child that its host was hidden or minimised: asked each time.
    return !IsWindowVisible(window_) || IsIconic(GetAncestor(window_, GA_ROOT));
}

LRESULT CALLBACK SaverWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<SaverWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT SaverWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const bool full_screen = role_.kind == WindowRole::Kind::full_screen;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window_, &paint);
        if (on_paint) on_paint(dc, paint.rcPaint);
        EndPaint(window_, &paint);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // WM_PAINT paints every pixel
    case WM_POWERBROADCAST:
        if (wparam == PBT_POWERSETTINGCHANGE)
            if (const std::optional<bool> on = display_on_in_message(lparam)) display_on_ = *on;
        return TRUE;
    case WM_WTSSESSION_CHANGE:
        if (wparam == WTS_SESSION_LOCK) {
            session_locked_ = true;
            // The system's own savers give way to the lock screen.
            if (full_screen) inputs_.push_back({WindowInput::Kind::close});
        } else if (wparam == WTS_SESSION_UNLOCK) {
            session_locked_ = false;
        }
        return 0;
    case WM_DESTROY:
        // A preview's host takes its children with it.
        ended_by_host_ = true;
        return 0;
    case WM_CLOSE:
        if (full_screen)
            inputs_.push_back({WindowInput::Kind::close});
        else
            ended_by_host_ = true;
        return 0;
    default: break;
    }
    if (!full_screen) return DefWindowProcW(window_, message, wparam, lparam);
    switch (message) {
    case WM_ACTIVATEAPP:
        // Another program's window came to the front: as the system's own savers, end.
        if (wparam != FALSE)
            was_active_ = true;
        else if (was_active_)
            inputs_.push_back({WindowInput::Kind::close});
        return 0;
    case WM_DISPLAYCHANGE:
        // A monitor added, removed, moved or set to another mode.
        layout_changed_ = true;
        return 0;
    case WM_DPICHANGED:
        // The window is placed over the new layout, not where the system suggests.
        layout_changed_ = true;
        return 0;
    case WM_SETCURSOR:
        // The display count decides (ShowCursor); no class cursor brings the arrow back.
        SetCursor(nullptr);
        return TRUE;
    case WM_MOUSEMOVE:
        // Only the latest place since the last look counts, as the system's
        // own queue keeps only the latest: wine may hand over a passing one too.
        if (!inputs_.empty() && inputs_.back().kind == WindowInput::Kind::motion)
            inputs_.back() = {WindowInput::Kind::motion, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        else
            inputs_.push_back({WindowInput::Kind::motion, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: inputs_.push_back({WindowInput::Kind::click}); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: inputs_.push_back({WindowInput::Kind::key}); return 0;
    case WM_SYSCOMMAND:
        // No second saver, and no window menu, over this one.
        if ((wparam & 0xFFF0) == SC_SCREENSAVE || (wparam & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    default: break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace wireglobe::windows
