#include "app/form1.h"

#include <cstdlib>

#include "app/saver_steps.h"
#include "data/coastline_file.h"

namespace wireglobe {

namespace {
constexpr double exit_distance_squared = 1000;  // twips squared between two mouse events
}  // namespace

Form1::Form1(Platform& platform) : platform_(platform), scene_(std::make_unique<Scene>()) {}

void Form1::load() {
    platform_.set_window_state_maximised();
    platform_.set_border_style_none();
    read_shipped_coastlines(scene_->dat);
    write_last_record(scene_->dat, platform_.surface());
    // The clock's first reading reads the time zone, which may block (TZ
    // naming a FIFO or a slow network file): here it blocks before the window
    // holds the screen and the input, never after.
    scene_->t0 = platform_.clock_seconds();
}

void Form1::start_up() {
    set_up_frames(*scene_, platform_);
    run_frames();
}

// Each frame spins and tilts the globe, waits, then draws it. The picture
// drawn in one frame reaches the screen in the next frame's wait, when the
// window repaints.
void Form1::run_frames() {
    Scene& s = *scene_;
    DrawingSurface& surface = platform_.surface();
    for (;;) {
        move_globe(s);
        wait_for_next_frame();
        draw_globe(s, surface);
    }
}

// Events are handled as they come while the delay runs, as in a polling
// wait, but between clock readings the process sleeps on the window's event
// queue instead of spinning a core for the whole delay.
void Form1::wait_for_next_frame() {
    Scene& s = *scene_;
    s.delay = 0.01;
    s.t0 = platform_.clock_seconds();
    const double end = static_cast<double>(s.t0) + s.delay;
    for (;;) {
        const float now = platform_.clock_seconds();
        if (!(now < end)) return;
        // The clock falls back to 0 at midnight: the delay has passed then.
        if (now < s.t0) return;
        platform_.process_events();
        platform_.wait_for_events(end - static_cast<double>(now));
    }
}

void Form1::quit() {
    platform_.show_cursor(true);
    platform_.end_process();
    std::abort();  // not reached: a virtual call loses the noreturn promise
}

// The window may be activated again while the saver runs; the start-up and
// its frame loop belong to the first activation only.
void Form1::on_activate() {
    if (started_) return;
    started_ = true;
    start_up();
}

void Form1::on_click() { quit(); }

void Form1::on_key_down() { quit(); }

void Form1::on_close_request() { quit(); }

// Compares each mouse event with the one before it, so that a slow drift of
// the pointer never ends the saver but a real movement does.
void Form1::on_mouse_move(float x_twips, float y_twips) {
    Scene& s = *scene_;
    if (s.zw == 1) {
        const float dx = s.xw - x_twips;
        const float dy = s.yw - y_twips;
        const double d2 =
            static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy);
        if (d2 > exit_distance_squared) quit();
    }
    s.xw = x_twips;
    s.yw = y_twips;
    s.zw = 1;
}

}  // namespace wireglobe
