#pragma once
// A private headless compositor of any kind a user may run on Debian 12
// without a GPU, for the table of compositors: sway, weston, cage, phoc,
// kwin_wayland and mutter, each started the way it runs headless here, with
// what each offers to look at the screen and to act on it:
//
//   compositor  runs as         screen shot from               input
//   sway        headless        grim (wlr-screencopy)          wtype, a virtual pointer
//   phoc        headless        grim                           wtype, a virtual pointer
//   cage        headless        grim                           none: no virtual keyboard or pointer protocol
//   weston      headless        weston-screenshooter (--debug) none: no virtual input, no devices headless
//   kwin        nested on Xvfb  the Xvfb root                  XTest on the Xvfb (keys, clicks, motion)
//   mutter      nested on Xvfb  the Xvfb root                  XTest on the Xvfb (keys, clicks, motion)
//   mir         nested on Xvfb  the Xvfb root                  XTest on the Xvfb (keys, clicks, motion)
//
// kwin --virtual and mutter --headless run too, but offer neither a screen
// shot nor any input, so the table runs them nested: each then shows its one
// output in a window of a private Xvfb as large as the output's device
// pixels, and takes the Xvfb's input as its seat's. sway refuses root, so
// every compositor and client runs as the desktop's user ("nobody" when the
// tests run as root), with a private XDG_RUNTIME_DIR of mode 0700; kwin,
// mutter and phoc want a session bus, and get one of their own
// (dbus-run-session), where the tools that change their scale reach them.
// Mir is miral-kiosk.
// kwin_wayland carries a file capability that the bounding set here may
// lack, which makes exec fail: the session runs a copy of it without one.
// Input devices exist before any client starts, as on a real desk. phoc
// 0.24 draws its cursor over a client that hid it: there the pointer is
// parked in the output's bottom right corner, which the checks leave out (on
// sway too, so that it is away from the top left corner, where a scale
// change moves it nowhere). Mir 2.12 tells a window mapped under a still
// pointer nothing of it, so its cursor shows until the pointer moves, now
// and then in the middle of the globe: Mir runs without a cursor of its own;
// phoc (at a whole scale) and cage also leave parts of older frames outside a
// commit's damage, so there only a moving picture is read back. Everything
// is torn down by the destructor.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/screenshot.h"

namespace wireglobe::e2e {

class XSession;

enum class CompositorKind { sway, weston, cage, phoc, kwin, mutter, mir };
std::string compositor_name(CompositorKind kind);

struct CompositorSetup {
    CompositorKind kind = CompositorKind::sway;
    // The output's mode in device pixels; cage takes none and shows
    // wlroots' headless default, 1280x720.
    int width = 1920;
    int height = 1080;
    double scale = 1;
};

class CompositorSession {
public:
    explicit CompositorSession(const CompositorSetup& setup);
    ~CompositorSession();
    CompositorSession(const CompositorSession&) = delete;
    CompositorSession& operator=(const CompositorSession&) = delete;

    const CompositorSetup& setup() const { return setup_; }
    const DesktopUser& user() const { return folder_.user(); }
    const std::string& display_name() const { return display_name_; }
    // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, HOME, PATH, the sanitizers' options; no DISPLAY.
    std::vector<std::string> client_environment() const;
    std::filesystem::path make_user_folder(const std::string& prefix);
    // Starts a client of the compositor as the desktop's user, in `folder`.
    void start_client(ChildProcess& process, const std::vector<std::string>& argv, const std::filesystem::path& folder,
                      const std::vector<std::string>& extra_environment = {});
    // A copy of the saver, with data.dat (the shipped one) next to it, in a
    // folder of its own; the saver reads it from where it is started.
    std::filesystem::path saver_folder();

    // The output's device pixels.
    int device_width() const;
    int device_height() const;
    // The whole output in device pixels.
    Screenshot screenshot();
    // Empty where a screenshot shows a picture that stands still; else why not.
    std::string why_no_still_screenshot() const;
    // The side of the square in the bottom right corner where the cursor
    // is parked and shows (phoc), device pixels; 0 elsewhere.
    int parked_cursor_size() const;

    // Empty where it can; else why no key or pointer can be sent.
    std::string why_no_key() const;
    std::string why_no_pointer_motion() const;
    void press_key();
    // Moves the pointer by (dx, dy) logical pixels, or to the Xvfb's pixel
    // (dx, dy) from its centre, nested.
    void move_pointer(int dx, int dy);

    // Empty where swayidle can run a command when the seat is idle; else why not.
    std::string why_no_idle_hook() const;

    // Empty where the output's scale can change while clients run; else why not.
    std::string why_no_live_scale() const;
    // Changes the output's scale while clients run: wlr-randr (sway, phoc),
    // kscreen-doctor (kwin), its D-Bus display configuration (mutter).
    void set_scale(double scale);
    // Moves the pointer by one device pixel from where it is, so that a
    // client under it learns where it is.
    void nudge_pointer();

    // Ends the compositor at once, as a crash would.
    void kill_compositor();
    std::string compositor_log() const;

private:
    void start_compositor();
    std::vector<std::string> on_own_session_bus(const std::vector<std::string>& compositor);
    void wait_until_ready();
    void add_input_devices();
    ToolResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    CompositorSetup setup_;
    // Declared first, so that it goes last, once the processes in it have ended.
    DesktopFolder folder_;
    std::string display_name_;
    std::unique_ptr<XSession> x_server_;  // the one a nested compositor shows its output in
    ChildProcess compositor_;
    ChildProcess keyboard_;
    ChildProcess pointer_;
    std::filesystem::path pointer_commands_;  // the virtual pointer's FIFO
    std::filesystem::path bus_address_file_;  // where the compositor's session bus is written
    int pointer_x_ = 0;                       // nested: the X pointer, in the Xvfb's pixels
    int pointer_y_ = 0;
    int nudges_ = 0;
};

}  // namespace wireglobe::e2e
