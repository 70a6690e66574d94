#pragma once
// Windows back end (Win32 and GDI only; mingw-w64, a static .scr).
//
// Implements:
// - every Platform call; the drawing surface is windows::DibSurface, which surface() hands out;
// - /s: one window "Form1", a topmost borderless popup over the whole virtual screen (EnumDisplayMonitors), no
//   taskbar entry, black but for the globe on the primary monitor, as on X11; a virtual screen past 32767 pixels a
//   side or 2^27 in all shrinks to the primary monitor (monitor_layout.h);
// - a new monitor layout followed while it runs (WM_DISPLAYCHANGE, WM_DPICHANGED): the window over the new virtual
//   screen, a new picture of its size, the globe at its size from the start centred on the new primary monitor;
//   where that puts the pointer, at once and for a second after, is no movement (pointer_track.h);
// - /p HWND: a child of the host's window, its client area's size, the picture fitted into it as into a screen
//   saver host's X11 window (platform/picture_fit.h), again whenever the host resizes it (its client area looked at
//   each frame, as no message tells a child; preview_fit.h), the DIB made again for the new size; a host of no size
//   or larger than the whole virtual screen gets no picture, and the preview rests; ended quietly (status 0) when
//   the host destroys it or sends it WM_CLOSE; input is the host's;
// - twips a pixel from the primary monitor's DPI (1440 / 96 = 15 at 100 %), the process per-monitor DPI aware (v2
//   in the manifest, asked again at start, down to system-wide awareness where that is refused);
// - pictures drawn by raster::Picture into a 32-bit DIB section, the same pixels as on X11 and Wayland; each repaint
//   one BitBlt of the box that changed, WM_PAINT's box from the same DIB;
// - a key (WM_KEYDOWN, WM_SYSKEYDOWN), a button or the wheel, a mouse move (twips from the picture's corner) and
//   WM_CLOSE end the full-screen saver through the saver's own handlers, and so do the session locking
//   (WM_WTSSESSION_CHANGE) and another program's window coming to the front (WM_ACTIVATEAPP), as the system's savers
//   end; no window menu and no second saver (SC_KEYMENU, SC_SCREENSAVE) over it;
// - the cursor display count as the system keeps it (ShowCursor); over the full-screen window no class cursor;
// - one full-screen copy a session (a named mutex, instance_claim.h, taken as the window is made; a second copy
//   shows no window, as it would take the first one's activation); previews claim nothing;
// - no drawing while the display is off (GUID_CONSOLE_DISPLAY_STATE, display_state.h), the session is locked, or a
//   preview's host is hidden, minimised or of a size no picture fits: it sleeps on the message queue then (a preview
//   looks at its host 4 times a second, as no message tells a child);
// - waits on the message queue with a deadline (MsgWaitForMultipleObjectsEx), messages dispatched inside
//   process_events() only;
// - the clock of every desktop (platform.h), which mingw reads from the precise system time;
// - every failure one message box naming it and why (owned by a preview's settings window), then status 1.
// Lacks:
// - a new DPI followed while it runs (twips a pixel read once at start, as the globe's size is);
// - the picture on a monitor other than the primary one;
// - the fatal error's line drawn on the surface (the message box says it).

#include <windows.h>

#include <memory>
#include <string>

#include "platform/picture_fit.h"
#include "platform/platform.h"
#include "platform/windows/dib_surface.h"
#include "platform/windows/instance_claim.h"
#include "platform/windows/pointer_track.h"
#include "platform/windows/saver_window.h"

namespace wireglobe {

class WindowsPlatform final : public Platform {
public:
    // The window for its role (not yet shown) and its picture. Throws
    // FatalError when the system refuses either.
    explicit WindowsPlatform(windows::WindowRole role);
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // --- Platform ---
    DrawingSurface& surface() override { return *picture_; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void show_window() override;
    float screen_width_twips() override { return screen_width_twips_; }
    float screen_height_twips() override { return screen_height_twips_; }
    void process_events() override;
    void wait_for_events(double seconds) override;
    int show_cursor(bool show) override;
    bool another_instance_running() override;
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

private:
    void handle_messages();
    void follow_monitor_layout();
    void hand_on_input();
    void follow_host_size();
    // The window's own reasons, or a preview's host of a size no picture fits.
    bool unseen() const;
    void rest_while_unseen();

    windows::WindowRole role_;
    std::unique_ptr<windows::InstanceClaim> claim_;  // full screen only, made with the window
    std::unique_ptr<windows::SaverWindow> window_;
    std::unique_ptr<windows::DibSurface> picture_;
    // Full screen: the layout the window covers, and the primary monitor's size at start, the picture's.
    windows::FullScreenLayout layout_;
    windows::DesktopRect covered_virtual_screen_;  // as the system told it when layout_ was made
    PixelSize picture_size_;
    // The primary monitor's corner in the window, where the pointer's twips start.
    int picture_x_ = 0;
    int picture_y_ = 0;
    windows::PointerTrack pointer_;
    double pointer_twips_per_pixel_ = 15.0;
    double screen_twips_per_pixel_ = 15.0;
    // A preview's: the virtual screen's size (no larger picture is made), the picture's size chosen at start, the
    // host's client area last seen, and whether a picture fits it.
    PixelSize desktop_size_;
    PixelSize preview_picture_;
    PixelSize host_size_;
    bool preview_drawn_ = true;
    float screen_width_twips_ = 0;
    float screen_height_twips_ = 0;
    bool shown_ = false;
    WindowEvents* handlers_ = nullptr;
};

}  // namespace wireglobe
