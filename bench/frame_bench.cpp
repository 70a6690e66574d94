// A frame's work as the frame loop does it, with the shipped data.dat:
// on a surface that only counts (the saver's own compute), and on the real X11
// platform up to the moment the server has drawn and repainted (needs $DISPLAY).
// Also the start-up steps: reading data.dat and building the model.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/saver_steps.h"
#include "bench/bench_support.h"
#include "data/posix_coastline_file.h"
#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "platform/x11/saver_window.h"
#include "scene/scene.h"

namespace wireglobe {
namespace {

using bench::process_cpu_seconds;
using bench::started_scene;

// Draws nothing; counts the lines so a frame's output can be reported.
class CountingSurface final : public DrawingSurface {
public:
    long lines = 0;
    void set_background_colour(Rgb) override {}
    void clear() override { lines = 0; }
    void set_foreground_colour(Rgb) override {}
    void set_line_width(int) override {}
    void draw_line(float, float, float, float) override { ++lines; }
    void write_text(std::string_view) override {}
};

// The time of every iteration, so that the median and the slow tail of
// single frames can be reported beside the mean that the library gives.
class IterationTimes {
public:
    void start() { started_ = std::chrono::steady_clock::now(); }
    // An iteration's time may come in parts: pause() ends one, start() begins the next.
    void pause() { carried_ += since_start(); }
    void stop() {
        times_.push_back(carried_ + since_start());
        carried_ = 0;
    }
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (times_.empty()) return;
        std::sort(times_.begin(), times_.end());
        state.counters[prefix + "median_ms"] = times_[times_.size() / 2];
        state.counters[prefix + "p95_ms"] = times_[times_.size() * 95 / 100];
    }

private:
    double since_start() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    }
    std::chrono::steady_clock::time_point started_;
    std::vector<double> times_;
    double carried_ = 0;
};

constexpr float full_hd_width = 1920 * 15.0f;
constexpr float full_hd_height = 1080 * 15.0f;

void BM_FrameCompute(benchmark::State& state) {
    auto s = started_scene(full_hd_width, full_hd_height);
    CountingSurface surface;
    long lines = 0;
    IterationTimes times;
    for (auto _ : state) {
        times.start();
        move_globe(*s);
        draw_globe(*s, surface);
        times.stop();
        lines += surface.lines;
    }
    times.report(state);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameCompute)->Unit(benchmark::kMillisecond);

// The same with the frame loop's wait between the motion and the drawing,
// as the saver runs it. Over those 10 ms the tables fall out of the caches
// (other work, other machines on the same host), and the drawing reads them
// back from memory: this is the frame's compute as the saver pays for it.
void BM_FrameComputeAcrossTheWait(benchmark::State& state) {
    auto s = started_scene(full_hd_width, full_hd_height);
    CountingSurface surface;
    IterationTimes times;
    for (auto _ : state) {
        times.start();
        move_globe(*s);
        times.pause();
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state.ResumeTiming();
        times.start();
        draw_globe(*s, surface);
        times.stop();
    }
    times.report(state);
}
BENCHMARK(BM_FrameComputeAcrossTheWait)->Unit(benchmark::kMillisecond);

void BM_Motion(benchmark::State& state) {
    auto s = started_scene(full_hd_width, full_hd_height);
    for (auto _ : state) move_globe(*s);
}
BENCHMARK(BM_Motion)->Unit(benchmark::kMillisecond);

void BM_DrawingCompute(benchmark::State& state) {
    auto s = started_scene(full_hd_width, full_hd_height);
    CountingSurface surface;
    int frame = 0;
    for (auto _ : state) {
        // A fresh position now and then, so the picture is not one frame's.
        if (++frame % 16 == 0) {
            state.PauseTiming();
            move_globe(*s);
            state.ResumeTiming();
        }
        draw_globe(*s, surface);
    }
}
BENCHMARK(BM_DrawingCompute)->Unit(benchmark::kMillisecond);

// One platform for the whole run, as the saver has; nullptr without a display.
X11SaverWindow* x11_platform(std::string& why_not) {
    static std::unique_ptr<X11SaverWindow> platform;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || display[0] == '\0') {
            failure = "no DISPLAY: run bench/run.sh, or set DISPLAY to an X server";
        } else if (Display* probe = XOpenDisplay(nullptr); probe == nullptr) {
            failure = std::string("cannot open the X display ") + display;
        } else {
            XCloseDisplay(probe);
            platform = std::make_unique<X11SaverWindow>();
            platform->show_window();
            platform->process_events();
        }
    }
    why_not = failure;
    return platform.get();
}

void BM_X11Frame(benchmark::State& state) {
    std::string why_not;
    X11SaverWindow* platform = x11_platform(why_not);
    if (platform == nullptr) {
        state.SkipWithError(why_not.c_str());
        return;
    }
    auto s = started_scene(platform->screen_width_twips(), platform->screen_height_twips());
    DrawingSurface& surface = platform->surface();
    surface.set_background_colour({0, 0, 0});
    platform->sync();

    // The X server's CPU time, when run.sh says which process it is.
    const char* server = std::getenv("WIREGLOBE_BENCH_SERVER_PID");
    const long server_pid = server != nullptr ? std::atol(server) : 0;
    const std::optional<double> server_before = server_pid > 0 ? process_cpu_seconds(server_pid) : std::nullopt;

    IterationTimes times;
    for (auto _ : state) {
        times.start();
        move_globe(*s);
        draw_globe(*s, surface);
        platform->process_events();  // the repaint
        platform->sync();            // until the server has done its share
        times.stop();
    }
    times.report(state);

    if (server_before) {
        if (const std::optional<double> after = process_cpu_seconds(server_pid))
            state.counters["server_ms"] =
                benchmark::Counter((*after - *server_before) * 1e3, benchmark::Counter::kAvgIterations);
    }
}
BENCHMARK(BM_X11Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadDataFile(benchmark::State& state) {
    auto s = std::make_unique<Scene>();
    IterationTimes times;
    for (auto _ : state) {
        times.start();
        read_coastline_file(s->dat, WIREGLOBE_DATA_FILE);
        benchmark::DoNotOptimize(s->dat(record_count, 2));
        times.stop();
    }
    times.report(state);
}
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond);

void BM_BuildModel(benchmark::State& state) {
    auto s = started_scene(full_hd_width, full_hd_height);
    for (auto _ : state) {
        build_graticule_points(*s);
        build_coastline_points(*s);
        benchmark::DoNotOptimize(s->cz(record_count));
    }
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace wireglobe

BENCHMARK_MAIN();
