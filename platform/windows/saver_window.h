#pragma once
// The saver's one window, "Form1", in the role the system gave it: full
// screen (/s: a topmost borderless popup over the virtual screen, no taskbar
// entry, input ends it) or a preview (/p: a child of the host's window, the
// size of its client area, input left to the host). The window procedure
// only records what came; the platform hands it on inside process_events.
// Full screen, a new display layout (WM_DISPLAYCHANGE, WM_DPICHANGED) is
// recorded for the platform to follow with cover().

#include <windows.h>

#include <deque>
#include <functional>
#include <utility>

#include "platform/picture_fit.h"
#include "platform/windows/monitor_layout.h"

namespace wireglobe::windows {

struct WindowRole {
    enum class Kind { full_screen, preview };
    Kind kind = Kind::full_screen;
    HWND host = nullptr;  // the preview's parent
};

// What ends a full-screen saver, in the window's pixels for a move.
struct WindowInput {
    enum class Kind { key, click, motion, close };
    Kind kind = Kind::key;
    int x = 0;
    int y = 0;
};

class SaverWindow {
public:
    // `area`: desktop pixels for full screen, the host's client pixels for a preview.
    // Throws FatalError when the system refuses the window.
    SaverWindow(WindowRole role, DesktopRect area);
    ~SaverWindow();
    SaverWindow(const SaverWindow&) = delete;
    SaverWindow& operator=(const SaverWindow&) = delete;

    HWND handle() const { return window_; }
    // The window's DC, kept for its life (CS_OWNDC).
    HDC dc() const { return dc_; }

    void show();
    // Full screen: over `area` (desktop pixels) and still topmost.
    void cover(DesktopRect area);
    // Whether the monitors' layout or DPI changed since the last call.
    bool take_layout_change() { return std::exchange(layout_changed_, false); }
    // Hides it before a message box, so that a topmost window cannot cover the box.
    void hide();

    // A window's client area now, 0 x 0 when it is gone.
    static PixelSize client_size(HWND window);
    // The preview's host's, as client_size. A resize by the host's process
    // sends this child no message: asked each time.
    PixelSize host_client_size() const { return client_size(role_.host); }
    // The window's new size, its corner where it was.
    void resize(PixelSize size);

    std::deque<WindowInput>& inputs() { return inputs_; }
    // The preview's host is gone (it took this child with it) or asked it to close.
    bool ended_by_host() const { return ended_by_host_; }
    // Nothing of it can be seen: the display off, the session locked, or
    // for a preview the host's window hidden or minimised.
    bool unseen() const;

    // Called for each WM_PAINT with the box to repaint.
    std::function<void(HDC, const RECT&)> on_paint;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void watch_power_and_session();

    WindowRole role_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HPOWERNOTIFY display_notification_ = nullptr;
    bool session_watched_ = false;
    std::deque<WindowInput> inputs_;
    bool display_on_ = true;
    bool session_locked_ = false;
    bool was_active_ = false;
    bool ended_by_host_ = false;
    bool layout_changed_ = false;
};

}  // namespace wireglobe::windows
