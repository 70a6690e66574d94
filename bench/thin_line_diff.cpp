// How far X11 thin lines (line width 0, which the X11 platform sends for
// width 1) are from true one-pixel-wide lines: one frame of the saver's
// segments, drawn on $DISPLAY both ways into two pixmaps, compared pixel by
// pixel. The segments and their pixel ends are the platform's: twips over
// twips per pixel, rounded half up. Also says how long the server took to
// draw them each way.
//
//   wireglobe_thin_line_diff [FRAME]      (default 100)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "data/coastline_file.h"
#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "platform/memory/memory_platform.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"
#include "scene/scene.h"

namespace {

using namespace wireglobe;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr double twips_per_pixel = 15;  // 96 dpi

int to_pixel(float twips) { return static_cast<int>(std::floor(twips / twips_per_pixel + 0.5)); }

struct Picture {
    long lit = 0;
    std::vector<unsigned long> pixels;
    double server_ms = 0;  // from the first line to the server's reply after the last
};

Picture draw(Display* display, const std::vector<DrawnLine>& lines, unsigned x_width_for_one) {
    const Window root = DefaultRootWindow(display);
    const Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, DefaultScreen(display)));
    XGCValues values{};
    values.graphics_exposures = False;
    values.foreground = 0;
    GC gc = XCreateGC(display, pixmap, GCGraphicsExposures | GCForeground, &values);
    XFillRectangle(display, pixmap, gc, 0, 0, width, height);
    XSync(display, False);
    // As the platform does: the GC changes only when the colour or the width
    // does, so that Xlib sends the lines in long PolySegment requests.
    const auto started = std::chrono::steady_clock::now();
    unsigned long gc_pixel = 0;
    unsigned gc_width = 0;
    for (const DrawnLine& line : lines) {
        const unsigned long pixel = (static_cast<unsigned long>(line.colour.red) << 16) |
                                    (static_cast<unsigned long>(line.colour.green) << 8) |
                                    static_cast<unsigned long>(line.colour.blue);
        if (pixel != gc_pixel) XSetForeground(display, gc, gc_pixel = pixel);
        const unsigned x_width = line.width == 1 ? x_width_for_one : static_cast<unsigned>(line.width);
        if (x_width != gc_width) XSetLineAttributes(display, gc, gc_width = x_width, LineSolid, CapButt, JoinMiter);
        XDrawLine(display, pixmap, gc, to_pixel(line.x1), to_pixel(line.y1), to_pixel(line.x2), to_pixel(line.y2));
    }
    XSync(display, False);
    const double took_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    XImage* image = XGetImage(display, pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
    Picture picture;
    picture.server_ms = took_ms;
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            picture.pixels.push_back(pixel);
            if (pixel != 0) ++picture.lit;
        }
    XDestroyImage(image);
    XFreeGC(display, gc);
    XFreePixmap(display, pixmap);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    const int frame = argc > 1 ? std::atoi(argv[1]) : 100;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wireglobe_thin_line_diff: cannot open the X display (DISPLAY)\n");
        return 1;
    }
    if (DisplayWidth(display, DefaultScreen(display)) < width ||
        DisplayHeight(display, DefaultScreen(display)) < height) {
        std::fprintf(stderr, "wireglobe_thin_line_diff: needs a %dx%d screen\n", width, height);
        return 1;
    }

    const std::vector<wireglobe::DrawnLine> lines = wireglobe::bench::frame_lines(
        static_cast<float>(width * twips_per_pixel), static_cast<float>(height * twips_per_pixel), frame);

    const Picture thin = draw(display, lines, 0);
    const Picture wide = draw(display, lines, 1);
    long only_thin = 0, only_wide = 0, other_colour = 0;
    for (std::size_t i = 0; i < thin.pixels.size(); ++i) {
        const unsigned long a = thin.pixels[i], b = wide.pixels[i];
        if (a == b) continue;
        if (b == 0)
            ++only_thin;
        else if (a == 0)
            ++only_wide;
        else
            ++other_colour;
    }
    std::printf("frame=%d\n", frame);
    std::printf("segments=%zu\n", lines.size());
    std::printf("lit_thin=%ld\n", thin.lit);
    std::printf("lit_width_1=%ld\n", wide.lit);
    std::printf("lit_only_thin=%ld\n", only_thin);
    std::printf("lit_only_width_1=%ld\n", only_wide);
    std::printf("other_colour=%ld\n", other_colour);
    std::printf("differing=%ld\n", only_thin + only_wide + other_colour);
    std::printf("drawing_ms_thin=%.2f\n", thin.server_ms);
    std::printf("drawing_ms_width_1=%.2f\n", wide.server_ms);
    XCloseDisplay(display);
    return 0;
}
