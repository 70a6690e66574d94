// The X11 back end's drawing surface on its own, on a private Xvfb, with no
// window role around it: lines and text land where the twips a pixel and the
// origin it was given say, the repaint puts the pixmap at its corner in the
// window, and a new mapping or part of the window is followed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/x11/pixmap_surface.h"
// After gtest, whose own None the X headers would hide.
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/x11/x_session.h"
#include <X11/Xutil.h>

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

struct Pixel {
    int x;
    int y;
};

constexpr Rgb white{255, 255, 255};

// Whether the pixmap's pixel is lit (not the black background).
class PixmapPixels {
public:
    PixmapPixels(Display* display, Pixmap pixmap, int width, int height) : width_(width) {
        XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) throw std::runtime_error("XGetImage of the surface's pixmap failed");
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels_.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
    }
    bool lit(Pixel at) const { return (pixels_[static_cast<std::size_t>(at.y * width_ + at.x)] & 0xffffff) != 0; }
    int lit_count() const {
        int count = 0;
        for (const std::uint32_t pixel : pixels_) count += (pixel & 0xffffff) != 0 ? 1 : 0;
        return count;
    }
    // Lit pixels with x < column or y < row: what lies left of or above a corner.
    int lit_before(int column, int row) const {
        int count = 0;
        for (std::size_t i = 0; i < pixels_.size(); ++i) {
            const int x = static_cast<int>(i) % width_;
            const int y = static_cast<int>(i) / width_;
            if ((x < column || y < row) && (pixels_[i] & 0xffffff) != 0) ++count;
        }
        return count;
    }

private:
    int width_;
    std::vector<std::uint32_t> pixels_;
};

class PixmapSurfaceTest : public ::testing::Test {
protected:
    PixmapSurfaceTest() {
        display_ = session_.display();
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        format_ = x11::format_of(*DefaultVisual(display_, screen), DefaultDepth(display_, screen));
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.event_mask = StructureNotifyMask;
        window_ = XCreateWindow(display_, root_, 0, 0, window_width, window_height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    }
    ~PixmapSurfaceTest() override {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

    void map_window() {
        XMapRaised(display_, window_);
        XEvent event;
        ASSERT_TRUE(
            wait_until([&] { return XCheckTypedWindowEvent(display_, window_, MapNotify, &event) == True; }, 10s))
            << "the test's window was never mapped";
    }

    PixmapPixels pixels_of(x11::PixmapSurface& surface) {
        surface.sync();
        const PixelRect part = surface.part_of_window();
        return PixmapPixels(display_, surface.pixmap(), part.width, part.height);
    }

    static constexpr unsigned window_width = 400;
    static constexpr unsigned window_height = 300;
    XSession session_;
    Display* display_ = nullptr;
    Window root_ = 0;
    x11::PixelFormat format_;
    Window window_ = 0;
};

// --- lines where the mapping says ---

struct MappingCase {
    std::string name;
    PictureMapping mapping;
    float x1, y1, x2, y2;  // twips
    std::vector<Pixel> lit;
    std::vector<Pixel> dark;
    int lit_count;  // all of the line's pixels
};

void PrintTo(const MappingCase& mapping, std::ostream* out) { *out << mapping.name; }

class PixmapSurfaceMappingTest : public PixmapSurfaceTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PixmapSurfaceMappingTest, LinesLandWhereTheTwipsAndTheOriginSay) {
    const MappingCase& c = GetParam();
    x11::PixmapSurface surface(display_, root_, format_, window_, {0, 0, 300, 200}, c.mapping);
    surface.set_foreground_colour(white);
    surface.draw_line(c.x1, c.y1, c.x2, c.y2);
    const PixmapPixels pixels = pixels_of(surface);
    for (const Pixel& at : c.lit) EXPECT_TRUE(pixels.lit(at)) << "dark at " << at.x << ", " << at.y;
    for (const Pixel& at : c.dark) EXPECT_FALSE(pixels.lit(at)) << "lit at " << at.x << ", " << at.y;
    EXPECT_EQ(pixels.lit_count(), c.lit_count) << "pixels lit besides the line's";
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, PixmapSurfaceMappingTest,
    ::testing::Values(
        // 96 dpi from the corner: 150 twips are 10 pixels.
        MappingCase{
            "At96DpiFromTheCorner", {15.0, 0, 0}, 0, 0, 0, 150, {{0, 0}, {0, 5}, {0, 10}}, {{0, 11}, {1, 0}}, 11},
        // 192 dpi, the picture's corner at 100, 50 of the pixmap.
        MappingCase{"At192DpiFromAnOrigin",
                    {7.5, 100, 50},
                    0,
                    0,
                    15,
                    0,
                    {{100, 50}, {101, 50}, {102, 50}},
                    {{0, 0}, {99, 50}, {103, 50}},
                    3},
        // 48 dpi, an origin left of the pixmap (a host's window past the screen's edge).
        MappingCase{"At48DpiFromAnOriginLeftOfThePixmap",
                    {30.0, -20, 10},
                    900,
                    0,
                    900,
                    60,
                    {{10, 10}, {10, 11}, {10, 12}},
                    {{30, 10}, {10, 9}, {10, 13}},
                    3}),
    [](const ::testing::TestParamInfo<MappingCase>& test) { return test.param.name; });

TEST_F(PixmapSurfaceTest, TextStartsAtTheOrigin) {
    constexpr Pixel origin{120, 80};
    x11::PixmapSurface surface(display_, root_, format_, window_, {0, 0, 300, 200}, {15.0, origin.x, origin.y});
    surface.set_foreground_colour(white);
    surface.write_text("MMMM");
    const PixmapPixels pixels = pixels_of(surface);
    EXPECT_GT(pixels.lit_count(), 20) << "no text drawn";
    EXPECT_EQ(pixels.lit_before(origin.x, origin.y), 0) << "text left of or above the origin";
}

TEST_F(PixmapSurfaceTest, ANewMappingMovesTheLinesDrawnAfterIt) {
    x11::PixmapSurface surface(display_, root_, format_, window_, {0, 0, 300, 200}, {15.0, 0, 0});
    surface.set_foreground_colour(white);
    surface.map({30.0, 40, 60});
    surface.draw_line(0, 0, 60, 0);
    const PixmapPixels pixels = pixels_of(surface);
    EXPECT_TRUE(pixels.lit({40, 60}));
    EXPECT_TRUE(pixels.lit({42, 60}));
    EXPECT_FALSE(pixels.lit({0, 0}));
    EXPECT_EQ(pixels.lit_count(), 3);
}

// --- the repaint, at the pixmap's corner in the window ---

TEST_F(PixmapSurfaceTest, TheRepaintPutsThePixmapAtItsCornerInTheWindow) {
    map_window();
    constexpr Pixel corner{30, 20};
    x11::PixmapSurface surface(display_, root_, format_, window_, {corner.x, corner.y, 200, 150}, {15.0, 0, 0});
    surface.set_foreground_colour(white);
    surface.draw_line(0, 0, 0, 15 * 9);  // pixels 0, 0 to 0, 9 of the pixmap
    surface.repaint_if_needed();
    surface.sync();
    Screenshot shot;
    const bool shown = wait_until(
        [&] {
            shot = session_.screenshot();
            return !shot.at(corner.x, corner.y + 9).is_black();
        },
        10s);
    EXPECT_TRUE(shown) << "the line never reached the window at the pixmap's corner";
    EXPECT_TRUE(shot.at(0, 0).is_black()) << "drawn at the window's corner, not the pixmap's";
    EXPECT_TRUE(shot.at(corner.x, corner.y + 10).is_black());
}

TEST_F(PixmapSurfaceTest, FollowingAPartOfTheWindowKeepsThePictureOrClearsItWhenTheCornerMoves) {
    x11::PixmapSurface surface(display_, root_, format_, window_, {0, 0, 100, 80}, {15.0, 0, 0});
    surface.set_foreground_colour(white);
    surface.draw_line(15 * 5, 15 * 5, 15 * 5, 15 * 5);  // one dot at 5, 5
    surface.follow({0, 0, 160, 120});                   // grown, the corner where it was
    {
        const PixmapPixels pixels = pixels_of(surface);
        EXPECT_TRUE(pixels.lit({5, 5})) << "the picture was not kept";
        EXPECT_EQ(pixels.lit_count(), 1);
    }
    surface.follow({10, 0, 160, 120});  // the corner moved: what it held belongs elsewhere
    EXPECT_EQ(pixels_of(surface).lit_count(), 0);
    EXPECT_EQ(surface.part_of_window(), (PixelRect{10, 0, 160, 120}));
}

}  // namespace
}  // namespace wireglobe::e2e
