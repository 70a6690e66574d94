#include "platform/memory/memory_platform.h"

#include <utility>

namespace wireglobe {

void MemoryPlatform::record(Call call) {
    if (record_calls) calls.push_back(std::move(call));
}

std::vector<CallKind> MemoryPlatform::call_kinds() const {
    std::vector<CallKind> kinds;
    kinds.reserve(calls.size());
    for (const Call& call : calls) kinds.push_back(call.kind);
    return kinds;
}

void MemoryPlatform::queue_click() {
    pending_.push_back([](WindowEvents& events) { events.on_click(); });
}
void MemoryPlatform::queue_key_down() {
    pending_.push_back([](WindowEvents& events) { events.on_key_down(); });
}
void MemoryPlatform::queue_mouse_move(float x_twips, float y_twips) {
    pending_.push_back([=](WindowEvents& events) { events.on_mouse_move(x_twips, y_twips); });
}
void MemoryPlatform::queue_close_request() {
    pending_.push_back([](WindowEvents& events) { events.on_close_request(); });
}
void MemoryPlatform::queue_activate() {
    pending_.push_back([](WindowEvents& events) { events.on_activate(); });
}

void MemoryPlatform::set_window_state_maximised() { record({CallKind::set_window_state_maximised}); }
void MemoryPlatform::set_border_style_none() { record({CallKind::set_border_style_none}); }

void MemoryPlatform::show_window() {
    record({CallKind::show_window});
    window_shown = true;
}

float MemoryPlatform::screen_width_twips() {
    record({CallKind::screen_width});
    return screen_width;
}
float MemoryPlatform::screen_height_twips() {
    record({CallKind::screen_height});
    return screen_height;
}

void MemoryPlatform::process_events() {
    record({CallKind::process_events});
    ++process_events_count;
    if (on_process_events) on_process_events(*this);
    // Events queued by a handler wait for the next call, as a real queue does.
    std::deque<std::function<void(WindowEvents&)>> delivering;
    delivering.swap(pending_);
    while (!delivering.empty()) {
        auto event = std::move(delivering.front());
        delivering.pop_front();
        if (handlers_) event(*handlers_);
    }
}

void MemoryPlatform::wait_for_events(double seconds) {
    Call call{CallKind::wait_for_events};
    call.seconds = seconds;
    record(std::move(call));
}

float MemoryPlatform::clock_seconds() {
    if (!clock_script.empty()) {
        clock_now = clock_script.front();
        clock_script.pop_front();
    } else {
        clock_now += clock_step;
    }
    Call call{CallKind::clock};
    call.seconds = clock_now;
    record(std::move(call));
    return clock_now;
}

int MemoryPlatform::show_cursor(bool show) {
    Call call{CallKind::show_cursor};
    call.number = show ? 1 : 0;
    record(std::move(call));
    cursor_count += show ? 1 : -1;
    return cursor_count;
}

bool MemoryPlatform::another_instance_running() {
    record({CallKind::instance_check});
    return other_instance;
}

void MemoryPlatform::end_process() {
    record({CallKind::end_process});
    throw ProcessEnded{0, ""};
}

void MemoryPlatform::fatal_error(const std::string& message) {
    Call call{CallKind::fatal_error};
    call.text = message;
    record(std::move(call));
    throw ProcessEnded{1, message};
}

void MemoryPlatform::set_background_colour(Rgb colour) {
    Call call{CallKind::set_background_colour};
    call.colour = colour;
    record(std::move(call));
    background = colour;
    lines.clear();
    text.clear();
}

void MemoryPlatform::clear() {
    record({CallKind::clear});
    ++clear_count;
    lines.clear();
    text.clear();
}

void MemoryPlatform::set_foreground_colour(Rgb colour) {
    Call call{CallKind::set_foreground_colour};
    call.colour = colour;
    record(std::move(call));
    foreground = colour;
}

void MemoryPlatform::set_line_width(int pixels) {
    Call call{CallKind::set_line_width};
    call.number = pixels;
    record(std::move(call));
    line_width = pixels;
}

void MemoryPlatform::draw_line(float x1, float y1, float x2, float y2) {
    Call call{CallKind::draw_line};
    call.x1 = x1;
    call.y1 = y1;
    call.x2 = x2;
    call.y2 = y2;
    record(std::move(call));
    lines.push_back({x1, y1, x2, y2, foreground, line_width});
}

void MemoryPlatform::write_text(std::string_view line) {
    Call call{CallKind::write_text};
    call.text = std::string(line);
    record(std::move(call));
    text += line;
    text += '\n';
}

}  // namespace wireglobe
