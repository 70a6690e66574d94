// Draws one frame of wayland_frames.h again and again through the Wayland
// back end, as the saver's frame loop draws its globe (the lines after a
// clear, then 10 ms of events), so the screen holds one still picture while
// the tests change the output under it. Prints "size W H" and, once it has
// drawn, "shown"; ends when the file "stop" appears in its folder.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/wayland/wayland_platform.h"
#include "tests/e2e/wayland/wayland_frames.h"

int main() {
    std::string why_not;
    const std::unique_ptr<wireglobe::WaylandPlatform> platform = wireglobe::WaylandPlatform::connect(why_not);
    if (platform == nullptr) {
        std::fprintf(stderr, "still probe: %s\n", why_not.c_str());
        return 2;
    }
    platform->show_window();
    platform->show_cursor(false);         // sway draws its cursor into what grim takes
    const float twips_per_pixel = 15.0f;  // the tests run it on an output at scale 1
    const int width = static_cast<int>(platform->screen_width_twips() / twips_per_pixel + 0.5f);
    const int height = static_cast<int>(platform->screen_height_twips() / twips_per_pixel + 0.5f);
    std::printf("size %d %d\n", width, height);
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (bool first = true; !std::filesystem::exists("stop"); first = false) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "still probe: no stop within 120 s\n");
            return 3;
        }
        wireglobe::e2e::draw_wayland_frame(wireglobe::e2e::wayland_still_frame, platform->surface(), width, height);
        platform->process_events();
        platform->wait_for_events(0.01);
        if (first) {
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
