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

#include "scene/scene.h"
#include "data/coastline_file.h"
#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "platform/memory/memory_platform.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"

namespace wireglobe::bench {

// The scene as start-up leaves it, from the shipped data.dat, for a screen of
// the given size in twips.
inline std::unique_ptr<Scene> started_scene(float width_twips, float height_twips) {
    auto s = std::make_unique<Scene>();
    read_coastline_file(s->dat, WIREGLOBE_DATA_FILE);
    s->pi = 3.14159265;
    s->dir = 1;
    build_graticule_points(*s);
    build_coastline_points(*s);
    s->sw = width_twips;
    s->sh = height_twips;
    set_view(*s);
    return s;
}

// The lines of the saver's frame `frame` (1 the first), in twips, as start-up
// and the frame loop make them for a screen of the given size.
inline std::vector<DrawnLine> frame_lines(float width_twips, float height_twips, int frame) {
    auto s = started_scene(width_twips, height_twips);
    MemoryPlatform surface;
    surface.record_calls = false;
    for (int n = 1; n <= frame; ++n) {
        s->a = 1.0 / 20.0;
        spin_model(*s);
        tilt_model(*s);
        surface.clear();
        draw_graticule(*s, surface);
        draw_coastlines(*s, surface);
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
