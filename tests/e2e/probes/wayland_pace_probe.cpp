// Runs the frame loop's own steps through the Wayland back end for 2 s (the
// events, the 10 ms wait, a clear and a line a little further on each time)
// and prints "frames N". The compositor shows at most one picture a refresh,
// but the saver's motion is counted per frame: the frames must not wait for it.

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/wayland/wayland_platform.h"

int main() {
    std::string why_not;
    const std::unique_ptr<wireglobe::WaylandPlatform> platform = wireglobe::WaylandPlatform::connect(why_not);
    if (platform == nullptr) {
        std::fprintf(stderr, "pace probe: %s\n", why_not.c_str());
        return 2;
    }
    platform->show_window();
    wireglobe::DrawingSurface& surface = platform->surface();
    surface.set_background_colour({0, 0, 0});
    surface.set_foreground_colour({255, 255, 255});
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        platform->process_events();
        platform->wait_for_events(0.01);
        surface.clear();
        const float x = static_cast<float>(frames % 100) * 150.0f;
        surface.draw_line(x, 1500.0f, x + 1500.0f, 1500.0f);
        ++frames;
    }
    std::printf("frames %d\n", frames);
    return 0;
}
