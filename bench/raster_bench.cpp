// Drawing a real frame's lines in our own memory: the saver's segments of a
// frame (the shipped data.dat through the frame steps) drawn on a 1920x1080
// raster::Canvas, as pixel segments and as the twips a back end's drawing
// surface gets (rounding, the boxes of what changed and the clear included).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "platform/memory/memory_platform.h"
#include "raster/canvas.h"
#include "raster/picture.h"
#include "raster/pixel_ends.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"

namespace wireglobe {
namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr double twips_per_pixel = 15.0;

std::uint32_t pixel_of(Rgb colour) {
    return static_cast<std::uint32_t>((colour.red << 16) | (colour.green << 8) | colour.blue);
}

// The lines of the saver's frame `frame`, in twips, as drawn.
std::vector<DrawnLine> frame_lines(int frame) {
    return bench::frame_lines(static_cast<float>(width * twips_per_pixel), static_cast<float>(height * twips_per_pixel),
                              frame);
}

struct PixelSegment {
    int x1, y1, x2, y2;
    int x_line_width;
    std::uint32_t pixel;
};

// The frame's segments already in pixels, straight onto the canvas: the
// line drawing alone.
void BM_RasterFrameSegments(benchmark::State& state) {
    std::vector<PixelSegment> segments;
    for (const DrawnLine& line : frame_lines(static_cast<int>(state.range(0)))) {
        raster::PixelEnds ends{};
        if (raster::pixel_ends(line.x1, line.y1, line.x2, line.y2, twips_per_pixel, 0, 0, ends))
            segments.push_back(
                {ends.x1, ends.y1, ends.x2, ends.y2, line.width == 1 ? 0 : line.width, pixel_of(line.colour)});
    }
    std::vector<std::uint32_t> memory(static_cast<std::size_t>(width) * height);
    raster::Canvas canvas(memory.data(), width, height, width * 4);
    for (auto _ : state) {
        raster::Box changed;
        for (const PixelSegment& s : segments)
            changed.add(canvas.draw_segment(s.x1, s.y1, s.x2, s.y2, s.x_line_width, s.pixel));
        // Drawn over the last iteration's pixels: the same work, no clear.
        benchmark::DoNotOptimize(memory.data());
        benchmark::DoNotOptimize(changed);
    }
    state.counters["segments"] = static_cast<double>(segments.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(segments.size()));
}
BENCHMARK(BM_RasterFrameSegments)->Arg(1)->Arg(137)->Unit(benchmark::kMicrosecond);

// The frame as a back end's drawing surface forwards it: clear, colours,
// widths and lines in twips, then the box to repaint.
void BM_RasterPictureFrame(benchmark::State& state) {
    const std::vector<DrawnLine> lines = frame_lines(static_cast<int>(state.range(0)));
    std::vector<std::uint32_t> memory(static_cast<std::size_t>(width) * height);
    raster::Canvas canvas(memory.data(), width, height, width * 4);
    raster::Picture picture(canvas, twips_per_pixel, 0, 0);
    picture.set_background_pixel(0);
    for (auto _ : state) {
        picture.clear();
        Rgb colour{-1, -1, -1};
        int line_width = -1;
        for (const DrawnLine& line : lines) {
            if (!(line.colour == colour)) picture.set_foreground_pixel(pixel_of(colour = line.colour));
            if (line.width != line_width) picture.set_line_width(line_width = line.width);
            picture.draw_line(line.x1, line.y1, line.x2, line.y2);
        }
        benchmark::DoNotOptimize(picture.take_changed());
        benchmark::DoNotOptimize(memory.data());
    }
    state.counters["segments"] = static_cast<double>(lines.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_RasterPictureFrame)->Arg(1)->Arg(137)->Unit(benchmark::kMicrosecond);

// What a clear costs: the box the frame's lines reach, filled.
void BM_RasterClearFrameBox(benchmark::State& state) {
    std::vector<std::uint32_t> memory(static_cast<std::size_t>(width) * height);
    raster::Canvas canvas(memory.data(), width, height, width * 4);
    raster::Box drawn;
    for (const DrawnLine& line : frame_lines(static_cast<int>(state.range(0)))) {
        raster::PixelEnds ends{};
        if (raster::pixel_ends(line.x1, line.y1, line.x2, line.y2, twips_per_pixel, 0, 0, ends))
            drawn.add(canvas.draw_segment(ends.x1, ends.y1, ends.x2, ends.y2, 0, 0xffffff));
    }
    for (auto _ : state) {
        canvas.fill(drawn, 0);
        benchmark::DoNotOptimize(memory.data());
    }
    state.counters["pixels"] =
        static_cast<double>(drawn.right - drawn.left) * static_cast<double>(drawn.bottom - drawn.top);
}
BENCHMARK(BM_RasterClearFrameBox)->Arg(1)->Arg(137)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wireglobe

BENCHMARK_MAIN();
