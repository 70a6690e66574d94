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
#include "platform/windows/preview_fit.h"
#include "scene/fatal_error.h"

namespace wireglobe {

namespace {

// A preview's host tells no child that it was hidden: looked at this often while it rests.
constexpr double host_look_seconds = 0.25;

windows::PicturePlacement placement_of(const windows::PreviewFit& fit) {
    return {fit.mapping.origin_x, fit.mapping.origin_y, fit.mapping.twips_per_pixel};
}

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
    screen_twips_per_pixel_ = screen_twips_per_pixel;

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
        desktop_size_ = {layout.window.width(), layout.window.height()};
        std::vector<PixelSize> sizes;
        for (const windows::DesktopRect& rect : monitors.rects) sizes.push_back({rect.width(), rect.height()});
        host_size_ = windows::SaverWindow::client_size(role_.host);
        // A preview as large as a monitor shows the picture at its own size, as a screen would; the picture
        // stays the same when the host resizes its window, scaled and centred anew.
        preview_picture_ = windows::preview_picture_size(host_size_, desktop_size_, sizes, primary);
        screen_width_twips_ = static_cast<float>(preview_picture_.width * screen_twips_per_pixel);
        screen_height_twips_ = static_cast<float>(preview_picture_.height * screen_twips_per_pixel);
        const windows::PreviewFit fit =
            windows::fit_preview(host_size_, desktop_size_, preview_picture_, screen_twips_per_pixel);
        preview_drawn_ = fit.drawn;
        window_ = std::make_unique<windows::SaverWindow>(
            role_, windows::DesktopRect{0, 0, fit.window.width, fit.window.height});
        // A host of a size no picture fits: a pixel, until it has one.
        const PixelSize drawn = fit.drawn ? fit.window : PixelSize{1, 1};
        picture_ = std::make_unique<windows::DibSurface>(drawn.width, drawn.height, placement_of(fit));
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
    follow_host_size();
    if (unseen()) rest_while_unseen();
    if (shown_) picture_->repaint_changed(window_->dc());
}

// The preview takes its host's new size, and its picture is fitted into it
// again; the next frame draws there. A size no picture fits makes nothing.
void WindowsPlatform::follow_host_size() {
    if (role_.kind != windows::WindowRole::Kind::preview) return;
    const PixelSize host = window_->host_client_size();
    if (host == host_size_) return;
    host_size_ = host;
    const windows::PreviewFit fit =
        windows::fit_preview(host, desktop_size_, preview_picture_, screen_twips_per_pixel_);
    preview_drawn_ = fit.drawn;
    // The picture first: the window's new size may be painted at once.
    if (fit.drawn && (fit.window.width != picture_->width() || fit.window.height != picture_->height()))
        picture_->remake(fit.window.width, fit.window.height, placement_of(fit));
    window_->resize(fit.window);
}

bool WindowsPlatform::unseen() const { return window_->unseen() || !preview_drawn_; }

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
                         windows::PicturePlacement{corner.x, corner.y, screen_twips_per_pixel_});
    } catch (const FatalError& error) {
        fatal_error(error.what());
    }
    layout_ = layout;
    window_->cover(layout.window);
    picture_x_ = layout.picture.left;
    picture_y_ = layout.picture.top;
    pointer_.follow_new_layout(GetTickCount64());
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
            const windows::PixelPoint place =
                pointer_.place(input.x - picture_x_, input.y - picture_y_, GetTickCount64());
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
    while (unseen()) {
        windows::wait_for_message(wait);
        handle_messages();
        follow_host_size();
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
