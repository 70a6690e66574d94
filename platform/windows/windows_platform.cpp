#include "platform/windows/windows_platform.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/picture_fit.h"
#include "platform/windows/dpi_awareness.h"
#include "platform/windows/message_box.h"
#include "platform/windows/message_wait.h"
#include "platform/windows/monitor_query.h"
#include "scene/fatal_error.h"

namespace wireglobe {

namespace {

// A preview's host tells no child that it was hidden: looked at this often while it rests.
constexpr double host_look_seconds = 0.25;

}  // namespace

WindowsPlatform::WindowsPlatform(windows::WindowRole role) : role_(role) {
    const windows::Monitors monitors = windows::query_monitors();
    covered_virtual_screen_ = windows::virtual_screen_metrics();
    const windows::FullScreenLayout layout = windows::full_screen_layout(monitors, covered_virtual_screen_);
    const double screen_twips_per_pixel = twips_per_inch / windows::primary_monitor_dpi();
    const PixelSize primary{layout.picture.width(), layout.picture.height()};
    screen_width_twips_ = static_cast<float>(primary.width * screen_twips_per_pixel);
    screen_height_twips_ = static_cast<float>(primary.height * screen_twips_per_pixel);
    pointer_twips_per_pixel_ = screen_twips_per_pixel;

    if (role_.kind == windows::WindowRole::Kind::full_screen) {
        claim_ = std::make_unique<windows::InstanceClaim>();
        window_ = std::make_unique<windows::SaverWindow>(role_, layout.window);
        layout_ = layout;
        picture_size_ = primary;
        picture_x_ = layout.picture.left;
        picture_y_ = layout.picture.top;
        picture_ = std::make_unique<windows::DibSurface>(
            layout.window.width(), layout.window.height(),
            windows::PicturePlacement{picture_x_, picture_y_, screen_twips_per_pixel});
    } else {
        RECT host{};
        GetClientRect(role_.host, &host);
        const PixelSize size{std::max(1, static_cast<int>(host.right)), std::max(1, static_cast<int>(host.bottom))};
        std::vector<PixelSize> sizes;
        for (const windows::DesktopRect& rect : monitors.rects) sizes.push_back({rect.width(), rect.height()});
        // A preview as large as a monitor shows the picture at its own size, as a screen would.
        const PixelSize picture = picture_size_for(size, sizes, primary);
        screen_width_twips_ = static_cast<float>(picture.width * screen_twips_per_pixel);
        screen_height_twips_ = static_cast<float>(picture.height * screen_twips_per_pixel);
        const PictureMapping mapping = fit_picture(picture, size, screen_twips_per_pixel);
        window_ = std::make_unique<windows::SaverWindow>(role_, windows::DesktopRect{0, 0, size.width, size.height});
        picture_ = std::make_unique<windows::DibSurface>(
            size.width, size.height,
            windows::PicturePlacement{mapping.origin_x, mapping.origin_y, mapping.twips_per_pixel});
    }
    window_->on_paint = [this](HDC dc, const RECT& area) { picture_->paint(dc, area); };
}

WindowsPlatform::~WindowsPlatform() = default;

void WindowsPlatform::show_window() {
    // A second copy shows nothing: its topmost window would take the running
    // copy's activation, which ends that one, before the one-copy check ends this one.
    if (shown_ || (claim_ != nullptr && !claim_->held())) return;
    shown_ = true;
    window_->show();
    picture_->mark_all_changed();
}

void WindowsPlatform::process_events() {
    handle_messages();
    if (window_->unseen()) rest_while_unseen();
    if (shown_) picture_->repaint_changed(window_->dc());
}

void WindowsPlatform::handle_messages() {
    windows::dispatch_pending_messages();
    if (window_->ended_by_host()) end_process();
    if (window_->take_layout_change()) follow_monitor_layout();
    hand_on_input();
}

// A monitor added, removed or changed while the saver runs: the window over
// the new virtual screen, a new picture of its size, the globe (its size as
// at start, as the frames keep it) on the new primary monitor. Where the
// pointer lands then is no movement of the user's (pointer_track.h).
void WindowsPlatform::follow_monitor_layout() {
    covered_virtual_screen_ = windows::virtual_screen_metrics();
    const windows::FullScreenLayout layout =
        windows::full_screen_layout(windows::query_monitors(), covered_virtual_screen_);
    if (layout == layout_) return;
    const windows::PixelPoint corner =
        windows::picture_corner(layout.picture, picture_size_.width, picture_size_.height);
    try {
        picture_->remake(layout.window.width(), layout.window.height(),
                         windows::PicturePlacement{corner.x, corner.y, pointer_twips_per_pixel_});
    } catch (const FatalError& error) {
        fatal_error(error.what());
    }
    layout_ = layout;
    window_->cover(layout.window);
    picture_x_ = layout.picture.left;
    picture_y_ = layout.picture.top;
    pointer_.follow_new_layout();
}

void WindowsPlatform::hand_on_input() {
    std::deque<windows::WindowInput>& inputs = window_->inputs();
    while (!inputs.empty()) {
        const windows::WindowInput input = inputs.front();
        inputs.pop_front();
        if (handlers_ == nullptr) continue;
        switch (input.kind) {
        case windows::WindowInput::Kind::key: handlers_->on_key_down(); break;
        case windows::WindowInput::Kind::click: handlers_->on_click(); break;
        case windows::WindowInput::Kind::motion: {
            // The system may move the pointer for a new layout before it announces the layout.
            if (windows::virtual_screen_metrics() != covered_virtual_screen_) follow_monitor_layout();
            const windows::PixelPoint place = pointer_.place(input.x - picture_x_, input.y - picture_y_);
            handlers_->on_mouse_move(static_cast<float>(place.x * pointer_twips_per_pixel_),
                                     static_cast<float>(place.y * pointer_twips_per_pixel_));
            break;
        }
        case windows::WindowInput::Kind::close: handlers_->on_close_request(); break;
        }
    }
}

void WindowsPlatform::rest_while_unseen() {
    const bool preview = role_.kind == windows::WindowRole::Kind::preview;
    const double wait = preview ? host_look_seconds : std::numeric_limits<double>::infinity();
    while (window_->unseen()) {
        windows::wait_for_message(wait);
        handle_messages();
    }
    picture_->mark_all_changed();
}

void WindowsPlatform::wait_for_events(double seconds) { windows::wait_for_message(seconds); }

int WindowsPlatform::show_cursor(bool show) { return ShowCursor(show ? TRUE : FALSE); }

bool WindowsPlatform::another_instance_running() { return claim_ != nullptr && !claim_->held(); }

void WindowsPlatform::end_process() {
    // At once: a window destroyed first may keep the process 2 s under some X servers (wine).
    ExitProcess(0);
}

void WindowsPlatform::fatal_error(const std::string& message) {
    window_->hide();
    // The box needs the cursor the saver hid, however often it was hidden.
    for (int shown = 0; shown < 64 && ShowCursor(TRUE) < 0; ++shown) {
    }
    const HWND owner = role_.kind == windows::WindowRole::Kind::preview ? GetAncestor(role_.host, GA_ROOT) : nullptr;
    windows::show_message_box(owner, message, windows::BoxKind::error);
    ExitProcess(1);
}

}  // namespace wireglobe
