#pragma once
// Helpers the benchmark programs share: a scene as start-up leaves it, a
// frame's lines, and a process's CPU time read from /proc.

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/saver_steps.h"
#include "data/posix_coastline_file.h"
#include "platform/memory/memory_platform.h"
#include "scene/scene.h"

namespace wireglobe::bench {

// The scene as start-up leaves it, from the shipped data.dat, for a screen of
// the given size in twips (start-up's own steps, on the in-memory platform).
inline std::unique_ptr<Scene> started_scene(float width_twips, float height_twips) {
    auto s = std::make_unique<Scene>();
    read_coastline_file(s->dat, WIREGLOBE_DATA_FILE);
    MemoryPlatform screen;
    screen.record_calls = false;
    screen.screen_width = width_twips;
    screen.screen_height = height_twips;
    set_up_frames(*s, screen);
    return s;
}

// The lines of the saver's frame `frame` (1 the first), in twips, as start-up
// and the frame loop make them for a screen of the given size.
inline std::vector<DrawnLine> frame_lines(float width_twips, float height_twips, int frame) {
    auto s = started_scene(width_twips, height_twips);
    MemoryPlatform surface;
    surface.record_calls = false;
    for (int n = 1; n <= frame; ++n) {
        move_globe(*s);
        draw_globe(*s, surface);
    }
    return surface.lines;
}

// utime + stime of a process, seconds, from /proc/<pid>/stat.
inline std::optional<double> process_cpu_seconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    // Fields 3.. follow the name; utime and stime are fields 14 and 15.
    for (int number = 3; number < 14; ++number) fields >> field;
    double utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return std::nullopt;
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace wireglobe::bench
