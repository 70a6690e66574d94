#pragma once
// Helpers shared by the unit tests: scenes and record tables made to order,
// the scene as start-up's own steps leave it, and a way to run the saver on
// the in-memory platform for a few frames.

#include <cmath>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "app/saver_steps.h"
#include "data/coastline_file.h"
#include "platform/memory/memory_platform.h"
#include "scene/scene.h"

namespace wireglobe::testing {

// A record of data.dat: a longitude and latitude, or a break.
struct Record {
    std::optional<std::pair<double, double>> point;  // empty for a break
};
inline Record point(double longitude, double latitude) { return {std::make_pair(longitude, latitude)}; }
inline Record break_record() { return {std::nullopt}; }

// Fills dat with `records` from row 1 on; every later row is a break, so the
// fixture's own records are the only points.
inline void fill_records(RecordTable& dat, const std::vector<Record>& records) {
    for (int n = 1; n <= record_count; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (i < records.size() && records[i].point) {
            dat(n, 1) = FieldValue::number(records[i].point->first);
            dat(n, 2) = FieldValue::number(records[i].point->second);
        } else {
            dat(n, 1) = FieldValue::text("NA");
            dat(n, 2) = FieldValue::text("NA");
        }
    }
}

// Fills dat from the data file at `path` through the saver's own reader of
// records, the bytes read as they are (binary), on any system.
inline void read_data_file(RecordTable& dat, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FatalError("cannot open " + path);
    read_coastline_records(
        dat,
        [&](char* buffer, std::size_t size) -> std::size_t {
            in.read(buffer, static_cast<std::streamsize>(size));
            return static_cast<std::size_t>(in.gcount());
        },
        path);
}

// The text of data.dat for the given records, one per line, then breaks up
// to the full count.
inline std::string data_file_text(const std::vector<Record>& records) {
    std::string text;
    for (int n = 1; n <= record_count; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (i < records.size() && records[i].point) {
            char line[64];
            std::snprintf(line, sizeof line, "%.6f,%.6f\n", records[i].point->first, records[i].point->second);
            text += line;
        } else {
            text += "NA,NA\n";
        }
    }
    return text;
}

// Runs start-up's own steps up to the frame loop (set_up_frames) on a scene
// whose records are filled in, on the in-memory platform: a screen of 1920 x
// 1080 pixels at 15 twips a pixel.
inline void set_up_as_start_up(Scene& s) {
    MemoryPlatform platform;
    platform.record_calls = false;
    set_up_frames(s, platform);
}

// The scalars start-up sets before the frame loop (pi, the nod's direction,
// the view, the screen size), taken from start-up's own steps on a scene
// with no data.dat, where every record is the point 0, 0.
struct StartUpConstants {
    double pi;
    int dir;
    float sw, sh;
    int f;
    double ex, ey, ez;
};

inline const StartUpConstants& start_up_constants() {
    static const StartUpConstants constants = [] {
        const auto s = std::make_unique<Scene>();
        set_up_as_start_up(*s);
        return StartUpConstants{s->pi, s->dir, s->sw, s->sh, s->f, s->ex, s->ey, s->ez};
    }();
    return constants;
}

// A scene as start-up leaves it, without a window: the constants start-up
// sets, every table still empty.
inline void set_start_up_constants(Scene& s) {
    const StartUpConstants& c = start_up_constants();
    s.pi = c.pi;
    s.dir = c.dir;
    s.sw = c.sw;
    s.sh = c.sh;
    s.f = c.f;
    s.ex = c.ex;
    s.ey = c.ey;
    s.ez = c.ez;
}

inline std::unique_ptr<Scene> scene_with_constants() {
    auto scene = std::make_unique<Scene>();
    set_start_up_constants(*scene);
    return scene;
}

// Runs the saver on the platform until the wait of frame `frames` + 1, where a
// key press ends it, and returns how it ended. `on_wait(frame)` runs at the
// start of every wait's event processing, frame counted from 1.
template <typename OnWait>
ProcessEnded run_saver(Form1& form, MemoryPlatform& platform, int frames, OnWait on_wait) {
    int waits = 0;
    platform.on_process_events = [&](MemoryPlatform& p) {
        ++waits;
        on_wait(waits);
        if (waits == frames + 1) p.queue_key_down();
    };
    try {
        form.on_activate();
    } catch (const ProcessEnded& ended) {
        return ended;
    }
    return {-1, "the saver returned from its activation"};
}

inline ProcessEnded run_saver(Form1& form, MemoryPlatform& platform, int frames) {
    return run_saver(form, platform, frames, [](int) {});
}

}  // namespace wireglobe::testing
