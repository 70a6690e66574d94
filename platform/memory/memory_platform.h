#pragma once
// In-memory back end, for tests. Implements every Platform and DrawingSurface
// call deterministically: it records each call in order, keeps the picture as
// a list of lines since the last clear, counts the cursor display, takes its
// clock readings from a script, and delivers events that a test queues.
// Lacks: pixels, fonts and real time. Ending the process throws ProcessEnded,
// so a test can watch the saver end without ending itself.
// Unlike a desktop's, its surface is itself and it answers every call of its
// own: recording each call, in the one order they came, is what it adds.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wireglobe {

struct ProcessEnded {
    int status = 0;
    std::string message;  // what fatal_error reported; empty on a normal end
};

enum class CallKind {
    set_window_state_maximised,
    set_border_style_none,
    show_window,
    screen_width,
    screen_height,
    process_events,
    wait_for_events,
    clock,
    show_cursor,
    instance_check,
    end_process,
    fatal_error,
    set_background_colour,
    clear,
    set_foreground_colour,
    set_line_width,
    draw_line,
    write_text,
};

struct Call {
    Call(CallKind call_kind) : kind(call_kind) {}  // NOLINT: a bare kind is a whole call
    CallKind kind;
    Rgb colour{};                          // set_background_colour, set_foreground_colour
    int number = 0;                        // set_line_width: pixels; show_cursor: 1 to show, 0 to hide
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // draw_line
    double seconds = 0;                    // wait_for_events: the time asked for; clock: the reading
    std::string text;                      // write_text, fatal_error
};

struct DrawnLine {
    float x1, y1, x2, y2;
    Rgb colour;
    int width;
};

class MemoryPlatform : public Platform, public DrawingSurface {
public:
    // --- what a test sets up ---
    float screen_width = 1920 * 15.0f;
    float screen_height = 1080 * 15.0f;
    bool other_instance = false;
    // Clock readings: taken from `clock_script` while it lasts, then the
    // previous reading plus `clock_step`.
    std::deque<float> clock_script;
    float clock_now = 1000.0f;
    float clock_step = 0.006f;
    // Runs at the start of every process_events(), before the queued events
    // are delivered; a test uses it to queue input on a chosen frame.
    std::function<void(MemoryPlatform&)> on_process_events;
    // Whether every call is kept in `calls`; off for long runs.
    bool record_calls = true;

    void queue_click();
    void queue_key_down();
    void queue_mouse_move(float x_twips, float y_twips);
    void queue_close_request();
    void queue_activate();

    // --- what a test reads back ---
    std::vector<Call> calls;
    std::vector<DrawnLine> lines;  // drawn since the last clear
    std::string text;              // written since the last clear
    Rgb background{240, 240, 240};
    Rgb foreground{0, 0, 0};
    int line_width = 1;
    int cursor_count = 0;
    int process_events_count = 0;
    int clear_count = 0;
    bool window_shown = false;

    std::vector<CallKind> call_kinds() const;

    // --- Platform ---
    DrawingSurface& surface() override { return *this; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void set_window_state_maximised() override;
    void set_border_style_none() override;
    void show_window() override;
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override;
    void wait_for_events(double seconds) override;
    float clock_seconds() override;
    int show_cursor(bool show) override;
    bool another_instance_running() override;
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

    // --- DrawingSurface ---
    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override;
    void write_text(std::string_view line) override;

private:
    void record(Call call);

    WindowEvents* handlers_ = nullptr;
    std::deque<std::function<void(WindowEvents&)>> pending_;
};

}  // namespace wireglobe
