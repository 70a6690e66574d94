// Draws the frames of wayland_frames.h through the Wayland back end, one at a
// time: after frame N it prints "shown N" and, as the saver's frame loop
// does, draws it again after each 10 ms of events (the buffers' releases)
// until the file "next-N" appears in its folder, where the test puts it once
// it has taken its screenshot. A frame begun while the compositor has yet to
// ask for the next goes nowhere, so a frame drawn only once might never
// show; drawn again, each frame is the same picture (those drawn over the
// last draw the same lines over themselves).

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
        std::fprintf(stderr, "frames probe: %s\n", why_not.c_str());
        return 2;
    }
    platform->show_window();
    platform->show_cursor(false);  // sway draws its cursor into what grim takes
    const int width = static_cast<int>(platform->screen_width_twips() / 15.0f + 0.5f);
    const int height = static_cast<int>(platform->screen_height_twips() / 15.0f + 0.5f);
    std::printf("size %d %d\n", width, height);
    for (int frame = 0; frame < wireglobe::e2e::wayland_frame_count; ++frame) {
        wireglobe::e2e::draw_wayland_frame(frame, platform->surface(), width, height);
        platform->process_events();
        std::printf("shown %d\n", frame);
        std::fflush(stdout);
        const std::filesystem::path next = "next-" + std::to_string(frame);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(next)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "frames probe: no %s within 60 s\n", next.c_str());
                return 3;
            }
            wireglobe::e2e::draw_wayland_frame(frame, platform->surface(), width, height);
            platform->process_events();
            platform->wait_for_events(0.01);
        }
    }
    return 0;
}
