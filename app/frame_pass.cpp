#include "app/frame_pass.h"

#include <algorithm>
#include <array>
#include <span>

#include "motion/spin.h"
#include "motion/tilt.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"

namespace wireglobe {

namespace {

// Points a run: the buffer and the run's model entries, some 17 KB, stay in
// the 32 KB first-level cache. A multiple of four, so the runs from 1 project
// in the same fours as one run of the whole table does.
constexpr int run_length = 256;

// One run's tilted points and screen positions; entry 0 is the last point of
// the run before, as a segment that starts there ends in this run.
struct RunBuffer {
    std::array<double, run_length + 1> xr{}, yr{}, zr{}, sx{}, sy{};

    void carry_last(std::size_t last) {
        xr[0] = xr[last];
        yr[0] = yr[last];
        zr[0] = zr[last];
        sx[0] = sx[last];
        sy[0] = sy[last];
    }
};

std::span<double> from_one(std::array<double, run_length + 1>& entries, std::size_t count) {
    return std::span<double>(entries).subspan(1, count);
}

std::span<const double> from(const std::array<double, run_length + 1>& entries, std::size_t start,
                             std::size_t count) {
    return std::span<const double>(entries).subspan(start, count);
}

}  // namespace

void move_and_draw(Scene& s, DrawingSurface& surface) {
    const Turn turn = frame_turn(s);
    const Nod nod = advance_nod(s);
    turn_points(turn, s.gx, s.gy, 1, graticule_point_count);
    tilt_points(nod, s.gx, s.gy, s.gz, s.gxr, s.gyr, s.gzr, 1, graticule_point_count);
    surface.clear();
    draw_graticule(s, surface);

    start_coastlines(surface);
    RunBuffer run;
    // Record 0 starts no segment; the steps see its entries as the tables hold them.
    run.xr[0] = s.cxr(0), run.yr[0] = s.cyr(0), run.zr[0] = s.czr(0), run.sx[0] = s.csx(0), run.sy[0] = s.csy(0);
    for (int first = 1; first <= record_count; first += run_length) {
        const int last = std::min(first + run_length - 1, record_count);
        const auto count = static_cast<std::size_t>(last - first + 1);
        turn_points(turn, s.cx, s.cy, first, last);
        tilt_run(nod, s.cx.entries(first, last), s.cy.entries(first, last), s.cz.entries(first, last),
                 from_one(run.xr, count), from_one(run.yr, count), from_one(run.zr, count));
        project_segment_ends(s, from(run.xr, 1, count), from(run.yr, 1, count), from(run.zr, 1, count),
                             from_one(run.sx, count), from_one(run.sy, count), s.brk.entries(first, last),
                             run.yr[0] < near_side_y);
        // The segments that end in this run: from the point before it on,
        // but none from record 0.
        const std::size_t start = first == 1 ? 1 : 0;
        const std::size_t points = count + 1 - start;
        draw_coastline_segments(s, surface,
                                {from(run.xr, start, points), from(run.yr, start, points), from(run.zr, start, points),
                                 from(run.sx, start, points), from(run.sy, start, points),
                                 s.brk.entries(first - 1 + static_cast<int>(start), last)});
        run.carry_last(count);
    }
}

void write_coastline_views(Scene& s) {
    tilt_points(nod_at(s), s.cx, s.cy, s.cz, s.cxr, s.cyr, s.czr, 1, record_count);
    project_segment_ends(s, s.cxr, s.cyr, s.czr, s.csx, s.csy, 1, record_count, s.brk);
}

}  // namespace wireglobe
