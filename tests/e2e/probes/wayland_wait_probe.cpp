// Runs the Wayland back end in a process of the compositor's user and times
// its waits: with nothing to report a wait lasts as long as asked, and a key
// ends one at once. Prints one line a wait: "quiet ASKED TOOK" and, after
// "ready", "input TOOK" (seconds).

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/wayland/wayland_platform.h"

int main() {
    std::string why_not;
    const std::unique_ptr<wireglobe::WaylandPlatform> platform = wireglobe::WaylandPlatform::connect(why_not);
    if (platform == nullptr) {
        std::fprintf(stderr, "wait probe: %s\n", why_not.c_str());
        return 2;
    }
    platform->show_window();
    auto seconds_of = [](auto wait) {
        const auto start = std::chrono::steady_clock::now();
        wait();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The pointer's entry into the new window is an event too: it is
    // handled (and dropped, with no handlers) before the quiet waits.
    for (int i = 0; i < 20; ++i) {
        platform->process_events();
        platform->wait_for_events(0.05);
    }
    for (const double asked : {0.001, 0.01, 0.05, 0.2})
        for (int i = 0; i < 5; ++i) {
            platform->process_events();
            std::printf("quiet %.6f %.6f\n", asked, seconds_of([&] { platform->wait_for_events(asked); }));
        }
    platform->process_events();
    std::puts("ready");
    std::fflush(stdout);
    std::printf("input %.6f\n", seconds_of([&] { platform->wait_for_events(10.0); }));
    return 0;
}
