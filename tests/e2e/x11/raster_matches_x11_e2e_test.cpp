// The pixels drawn in our own memory against the X server's: the same
// segments drawn with XDrawSegments into a pixmap of a private Xvfb (24-bit,
// read back with XGetImage) and with raster::Canvas, and the differing pixels
// counted. Real frames of the saver (the shipped data.dat through the frame
// steps, at several spins and tilts) and a table of edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/saver_steps.h"
#include "data/posix_coastline_file.h"
#include "platform/memory/memory_platform.h"
#include "platform/x11/saver_window.h"
#include "raster/canvas.h"
#include "raster/picture.h"
#include "raster/pixel_ends.h"
#include "scene/scene.h"
#include "tests/raster_support.h"
// After gtest, whose own None the X headers would hide.
#include "tests/e2e/common/picture_surface.h"
#include "tests/e2e/x11/x_session.h"
#include <X11/Xutil.h>

namespace wireglobe::e2e {
namespace {

using raster::testing::PixelBuffer;

constexpr int screen_width = 1920;
constexpr int screen_height = 1080;
constexpr double twips_per_pixel = 15.0;  // 96 dpi

// One segment as the X protocol carries it, with the GC it is drawn with.
struct Segment {
    int x1, y1, x2, y2;
    int x_line_width;  // 0: thin
    std::uint32_t pixel;
};

struct Difference {
    long differing = 0;
    long lit_by_server = 0;
    long lit_by_canvas = 0;
    std::string first;  // where the first differing pixel is, for the message
};

// A pixmap of the X server and what it takes to draw on it.
class ServerPixmap {
public:
    ServerPixmap(Display* display, int width, int height) : display_(display), width_(width), height_(height) {
        const int screen = DefaultScreen(display);
        if (DefaultDepth(display, screen) != 24) throw std::runtime_error("the test needs a 24-bit X screen");
        pixmap_ = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 24);
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display, pixmap_, GCGraphicsExposures, &values);
    }
    ~ServerPixmap() {
        XFreeGC(display_, gc_);
        XFreePixmap(display_, pixmap_);
    }
    ServerPixmap(const ServerPixmap&) = delete;
    ServerPixmap& operator=(const ServerPixmap&) = delete;

    // Black, then the segments in order, as few requests as the GC allows.
    std::vector<std::uint32_t> draw(const std::vector<Segment>& segments) {
        XSetForeground(display_, gc_, 0);
        XFillRectangle(display_, pixmap_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        std::vector<XSegment> batch;
        for (std::size_t i = 0; i < segments.size();) {
            const Segment& first = segments[i];
            XSetForeground(display_, gc_, first.pixel);
            XSetLineAttributes(display_, gc_, static_cast<unsigned>(first.x_line_width), LineSolid, CapButt, JoinMiter);
            batch.clear();
            for (; i < segments.size() && segments[i].pixel == first.pixel &&
                   segments[i].x_line_width == first.x_line_width;
                 ++i) {
                const Segment& s = segments[i];
                batch.push_back({static_cast<short>(s.x1), static_cast<short>(s.y1), static_cast<short>(s.x2),
                                 static_cast<short>(s.y2)});
            }
            XDrawSegments(display_, pixmap_, gc_, batch.data(), static_cast<int>(batch.size()));
        }
        XImage* image = XGetImage(display_, pixmap_, 0, 0, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), AllPlanes, ZPixmap);
        if (image == nullptr) throw std::runtime_error("XGetImage of the pixmap failed");
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffUL);
        XDestroyImage(image);
        return pixels;
    }

private:
    Display* display_;
    int width_;
    int height_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
};

Difference compare(ServerPixmap& server, int width, int height, const std::vector<Segment>& segments) {
    const std::vector<std::uint32_t> expected = server.draw(segments);
    PixelBuffer buffer(width, height);
    for (const Segment& s : segments) buffer.canvas().draw_segment(s.x1, s.y1, s.x2, s.y2, s.x_line_width, s.pixel);
    Difference difference;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want =
                expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            const std::uint32_t got = buffer.at(x, y);
            difference.lit_by_server += want != 0 ? 1 : 0;
            difference.lit_by_canvas += got != 0 ? 1 : 0;
            if (want == got) continue;
            if (difference.differing++ == 0) {
                char where[96];
                std::snprintf(where, sizeof where, "(%d,%d): server %06x, canvas %06x", x, y, want, got);
                difference.first = where;
            }
        }
    return difference;
}

class RasterMatchesX11Test : public ::testing::Test {
protected:
    XSession session_;
};

// --- real frames ---

// The saver's scene as start-up leaves it, from the shipped data.dat, for the
// test's screen: start-up's own steps on the in-memory platform.
std::unique_ptr<Scene> started_scene() {
    auto s = std::make_unique<Scene>();
    read_coastline_file(s->dat, WIREGLOBE_DATA_FILE);
    MemoryPlatform screen;
    screen.record_calls = false;
    screen.screen_width = static_cast<float>(screen_width * twips_per_pixel);
    screen.screen_height = static_cast<float>(screen_height * twips_per_pixel);
    set_up_frames(*s, screen);
    return s;
}

// The segments of the saver's frame `frame`, as start-up and the frame loop
// make them, in pixels as the X11 back end sends them.
std::vector<Segment> frame_segments(int frame) {
    const std::unique_ptr<Scene> s = started_scene();
    MemoryPlatform surface;
    surface.record_calls = false;
    for (int n = 1; n <= frame; ++n) {
        move_globe(*s);
        draw_globe(*s, surface);
    }
    std::vector<Segment> segments;
    segments.reserve(surface.lines.size());
    for (const DrawnLine& line : surface.lines) {
        raster::PixelEnds ends{};
        if (!raster::pixel_ends(line.x1, line.y1, line.x2, line.y2, twips_per_pixel, 0, 0, ends)) continue;
        const auto pixel =
            static_cast<std::uint32_t>((line.colour.red << 16) | (line.colour.green << 8) | line.colour.blue);
        segments.push_back({ends.x1, ends.y1, ends.x2, ends.y2, line.width == 1 ? 0 : line.width, pixel});
    }
    return segments;
}

class FrameTest : public RasterMatchesX11Test, public ::testing::WithParamInterface<int> {};

TEST_P(FrameTest, ThinLinesOfARealFrameLightTheServersPixels) {
    const std::vector<Segment> segments = frame_segments(GetParam());
    ASSERT_GT(segments.size(), 5000u) << "the frame should hold a whole globe";
    ServerPixmap server(session_.display(), screen_width, screen_height);
    const Difference difference = compare(server, screen_width, screen_height, segments);
    std::printf("frame %d: %zu segments, %ld pixels lit by the server, %ld differ\n", GetParam(), segments.size(),
                difference.lit_by_server, difference.differing);
    EXPECT_GT(difference.lit_by_server, 10000);
    EXPECT_EQ(difference.differing, 0) << "first at " << difference.first;
}

// The same frame with its segments in widths 2 to 5 by turns, drawn over one
// another: the globe draws nothing wide today, a wider line elsewhere would.
TEST_F(RasterMatchesX11Test, RealFrameInWideLinesLightsTheServersPixels) {
    std::vector<Segment> segments = frame_segments(137);
    for (std::size_t i = 0; i < segments.size(); ++i) segments[i].x_line_width = 2 + static_cast<int>(i / 50 % 4);
    ServerPixmap server(session_.display(), screen_width, screen_height);
    const Difference difference = compare(server, screen_width, screen_height, segments);
    std::printf("frame 137 in widths 2-5: %zu segments, %ld pixels lit by the server, %ld differ\n", segments.size(),
                difference.lit_by_server, difference.differing);
    EXPECT_GT(difference.lit_by_server, 30000);
    EXPECT_EQ(difference.differing, 0) << "first at " << difference.first;
}

// Frames a few seconds apart: the globe turned and tilted to other sides.
INSTANTIATE_TEST_SUITE_P(
    RasterFrames, FrameTest, ::testing::Values(1, 137, 420, 900, 1777),
    [](const ::testing::TestParamInfo<int>& param_info) { return "Frame" + std::to_string(param_info.param); });

// --- the same calls as the X11 back end's drawing surface gets ---

// Every call to both surfaces.
class BothSurfaces final : public DrawingSurface {
public:
    BothSurfaces(DrawingSurface& a, DrawingSurface& b) : a_(a), b_(b) {}
    void set_background_colour(Rgb colour) override {
        a_.set_background_colour(colour), b_.set_background_colour(colour);
    }
    void clear() override { a_.clear(), b_.clear(); }
    void set_foreground_colour(Rgb colour) override {
        a_.set_foreground_colour(colour), b_.set_foreground_colour(colour);
    }
    void set_line_width(int pixels) override { a_.set_line_width(pixels), b_.set_line_width(pixels); }
    void draw_line(float x1, float y1, float x2, float y2) override {
        a_.draw_line(x1, y1, x2, y2);
        b_.draw_line(x1, y1, x2, y2);
    }
    void write_text(std::string_view line) override { a_.write_text(line), b_.write_text(line); }

private:
    DrawingSurface& a_;
    DrawingSurface& b_;
};

std::vector<std::uint32_t> pixmap_pixels(Display* display, Pixmap pixmap, int width, int height) {
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage of the back end's surface failed");
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffUL));
    XDestroyImage(image);
    return pixels;
}

// The saver's frames and lines that test the rounding and the cutting of far
// ends, given in twips to the X11 back end and to a Picture alike, then the
// back end's surface pixmap held against the canvas.
TEST_F(RasterMatchesX11Test, PictureLightsThePixelsOfTheX11BackEnd) {
    setenv("DISPLAY", session_.display_name().c_str(), 1);
    X11SaverWindow platform;
    PixelBuffer buffer(screen_width, screen_height);
    raster::Picture picture(buffer.canvas(), twips_per_pixel, 0, 0);
    PictureSurface picture_surface(picture);
    BothSurfaces both(platform.surface(), picture_surface);
    ASSERT_EQ(platform.screen_width_twips(), static_cast<float>(screen_width * twips_per_pixel));
    ASSERT_EQ(platform.screen_height_twips(), static_cast<float>(screen_height * twips_per_pixel));

    const std::unique_ptr<Scene> s = started_scene();
    both.set_background_colour({0, 0, 0});
    long frames_compared = 0;
    for (int n = 1; n <= 300; ++n) {
        move_globe(*s);
        draw_globe(*s, both);
        if (n % 100 != 0) continue;

        // Ends half a pixel either side of a pixel, beyond the edges, far and infinite.
        const float t = static_cast<float>(twips_per_pixel);
        const float infinity = std::numeric_limits<float>::infinity();
        both.set_foreground_colour({255, 255, 255});
        for (int width : {1, 2, 3, 5}) {
            both.set_line_width(width);
            const float y = static_cast<float>(20 * width) * t;
            both.draw_line(14.47f * t, y, 14.5f * t, y + 30 * t);
            both.draw_line(-0.7f * t, y, -0.5f * t, y + 30 * t);
            both.draw_line(-1e30f, y + 5 * t, 1e30f, y + 7 * t);
            both.draw_line(-infinity, y + 9 * t, infinity, y + 9 * t);
            both.draw_line(0, 0, infinity, infinity);
            both.draw_line(-1.5e21f, -1.5e21f, 500 * t, y + 600 * t);
            both.draw_line(960 * t, 540 * t, 40960 * t, y + 40540 * t);
            both.draw_line(65636 * t, 0, 65636 * t, 1000 * t);
            both.draw_line(std::numeric_limits<float>::quiet_NaN(), 3 * t, 300 * t, 300 * t);
            both.draw_line(1919.5f * t, 1079.49f * t, 1800.25f * t, 1000.5f * t);
        }
        platform.sync();
        const std::vector<std::uint32_t> expected =
            pixmap_pixels(session_.display(), platform.surface_pixmap(), screen_width, screen_height);
        long differing = 0;
        std::string first;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const std::uint32_t want =
                    expected[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
                if (want == buffer.at(x, y)) continue;
                if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
            }
        std::printf("frame %d through both surfaces: %ld pixels differ\n", n, differing);
        EXPECT_EQ(differing, 0) << "frame " << n << ", first at " << first;
        ++frames_compared;
    }
    EXPECT_EQ(frames_compared, 3);
}

// --- edge cases ---

constexpr int small_width = 160;
constexpr int small_height = 120;

struct EdgeCase {
    std::string name;
    std::vector<Segment> segments;
};
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

// Each segment alone on a small pixmap, so that no other line hides a pixel
// and the edges are near.
class EdgeCaseTest : public RasterMatchesX11Test, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeCaseTest, LightsTheServersPixels) {
    ServerPixmap server(session_.display(), small_width, small_height);
    long differing = 0;
    long lit = 0;
    std::string first;
    for (const Segment& segment : GetParam().segments) {
        const Difference difference = compare(server, small_width, small_height, {segment});
        lit += difference.lit_by_server;
        if (difference.differing > 0 && first.empty())
            first = std::to_string(segment.x1) + "," + std::to_string(segment.y1) + " to " +
                    std::to_string(segment.x2) + "," + std::to_string(segment.y2) + " width " +
                    std::to_string(segment.x_line_width) + ": " + difference.first;
        differing += difference.differing;
    }
    std::printf("%s: %zu segments, %ld pixels lit by the server, %ld differ\n", GetParam().name.c_str(),
                GetParam().segments.size(), lit, differing);
    EXPECT_EQ(differing, 0) << "first at " << first;
}

constexpr std::uint32_t white = 0xffffff;

// From (80, 60) to every end of a ring: every octant and the axes.
std::vector<Segment> star(int radius, int width) {
    std::vector<Segment> segments;
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy : {-radius, radius}) segments.push_back({80, 60, 80 + dx, 60 + dy, width, white});
    for (int dy = -radius + 1; dy < radius; ++dy)
        for (int dx : {-radius, radius}) segments.push_back({80, 60, 80 + dx, 60 + dy, width, white});
    return segments;
}

std::vector<Segment> short_ones(int width) {
    std::vector<Segment> segments;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy) segments.push_back({40, 30, 40 + dx, 30 + dy, width, white});
    return segments;
}

// Ends inside, on and past every edge and corner.
std::vector<Segment> across_the_edges(int width) {
    const std::vector<int> xs{-500, -40, -1, 0, 1, 37, 158, 159, 160, 161, 230, 900};
    const std::vector<int> ys{-300, -1, 0, 59, 119, 120, 400};
    std::vector<Segment> segments;
    for (std::size_t a = 0; a < xs.size(); ++a)
        for (std::size_t b = 0; b < ys.size(); ++b) {
            const int x2 = xs[(a * 5 + b * 3 + 4) % xs.size()];
            const int y2 = ys[(a * 2 + b * 5 + 1) % ys.size()];
            segments.push_back({xs[a], ys[b], x2, y2, width, white});
        }
    return segments;
}

std::vector<Segment> far_outside(int width) {
    return {{-30000, -29000, 30000, 29950, width, white},  {-30000, 60, 30000, 61, width, white},
            {80, -30000, 81, 30000, width, white},         {30000, -30000, -30000, 30000, width, white},
            {-30000, -30000, -29000, 30000, width, white}, {12345, 5, 16000, 7, width, white},
            {-32768, 32767, 32767, -32768, width, white},  {29999, 119, -29999, 0, width, white}};
}

std::vector<Segment> random_segments(int count, int reach, int width, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(-reach, small_width + reach);
    std::uniform_int_distribution<int> y(-reach, small_height + reach);
    std::vector<Segment> segments;
    for (int i = 0; i < count; ++i) segments.push_back({x(random), y(random), x(random), y(random), width, white});
    return segments;
}

std::vector<Segment> random_widths(int count, int widest, unsigned seed) {
    std::vector<Segment> segments = random_segments(count, 60, 0, seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> width(2, widest);
    for (Segment& s : segments) s.x_line_width = width(random);
    return segments;
}

std::vector<EdgeCase> edge_cases() {
    std::vector<EdgeCase> cases{
        {"ThinStarAllOctants", star(23, 0)},
        {"ThinLongStar", star(59, 0)},
        {"ThinShortAndZeroLength", short_ones(0)},
        {"ThinAcrossEveryEdge", across_the_edges(0)},
        {"ThinFarOutside", far_outside(0)},
        {"ThinRandomNearTheEdges", random_segments(1500, 40, 0, 7)},
        {"ThinRandomFarOutside", random_segments(300, 4000, 0, 11)},
    };
    // Wide lines walk the server's own edges in whole numbers, so they too
    // match to the pixel.
    for (int width = 2; width <= 5; ++width) {
        const std::string w = std::to_string(width);
        cases.push_back({"Width" + w + "Star", star(23, width)});
        cases.push_back({"Width" + w + "ShortAndZeroLength", short_ones(width)});
        cases.push_back({"Width" + w + "AcrossEveryEdge", across_the_edges(width)});
        cases.push_back({"Width" + w + "FarOutside", far_outside(width)});
        cases.push_back({"Width" + w + "Random", random_segments(400, 40, width, 13u + static_cast<unsigned>(width))});
    }
    cases.push_back({"WidthsUpTo40Random", random_widths(400, 40, 17)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RasterEdgeCases, EdgeCaseTest, ::testing::ValuesIn(edge_cases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
