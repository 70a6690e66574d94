// The preview's drawing surface made again for a host's new size: the new
// DIB takes the new size and placement, draws on in the colours and line
// width set before, is copied whole at the next repaint, and a window larger
// than its picture shows the background past it; no DIB past the saver's
// limits is asked for. GDI in memory, under wine.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "platform/windows/dib_surface.h"
#include "scene/fatal_error.h"

namespace wireglobe::windows {
namespace {

constexpr std::uint32_t marker = 0x123456;  // what the window held before a repaint
constexpr std::uint32_t navy = 0x000040;
constexpr std::uint32_t grey = 0x404040;

// A window's pixels stand-in: a top-down 32-bit DIB in a memory DC, all marker.
class WindowPixels {
public:
    WindowPixels(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<std::uint32_t*>(bits);
        for (int i = 0; i < width * height; ++i) bits_[i] = marker;
    }
    ~WindowPixels() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    HDC dc() const { return dc_; }
    std::uint32_t at(int x, int y) const {
        GdiFlush();
        return bits_[y * width_ + x] & 0xffffff;
    }
    int count(std::uint32_t pixel) const {
        int found = 0;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) found += at(x, y) == pixel;
        return found;
    }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// A 1920 x 1080 screen's picture (28800 x 16200 twips) in a 152 x 112
// preview, then in 300 x 200: 96 twips a pixel, 16 pixels down.
TEST(DibSurfaceTest, MadeAgainItTakesTheNewSizeAndPlacementAndDrawsOnAsBefore) {
    DibSurface surface(152, 112, {0, 13, 15.0 * 1920 / 152});
    surface.set_background_colour({0, 0, 0x40});
    surface.set_foreground_colour({0x40, 0x40, 0x40});
    surface.set_line_width(2);
    surface.remake(300, 200, {0, 16, 96.0});
    EXPECT_EQ(surface.width(), 300);
    EXPECT_EQ(surface.height(), 200);
    // Across the picture's middle: 8100 twips down is 84.4 pixels, 100.4 with the origin.
    surface.draw_line(0, 8100, 28800, 8100);
    WindowPixels window(300, 200);
    ASSERT_TRUE(surface.repaint_changed(window.dc()));
    EXPECT_EQ(window.count(marker), 0) << "not all of the new size was copied";
    EXPECT_EQ(window.count(navy) + window.count(grey), 300 * 200) << "another colour than the two set before";
    std::set<int> rows;
    int right_end = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (window.at(x, y) == grey) {
                rows.insert(y);
                right_end = std::max(right_end, x);
            }
    EXPECT_EQ(rows.size(), 2u) << "not the line width set before";
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(*rows.begin(), 99);
    EXPECT_LE(*rows.rbegin(), 102);
    EXPECT_EQ(right_end, 299) << "the line stops short of the new width";
}

TEST(DibSurfaceTest, AWindowLargerThanItsPictureShowsTheBackgroundPastIt) {
    DibSurface surface(100, 50, {0, 0, 15.0});
    surface.set_background_colour({0, 0, 0x40});
    WindowPixels window(160, 90);
    surface.paint(window.dc(), RECT{0, 0, 160, 90});
    EXPECT_EQ(window.count(marker), 0);
    EXPECT_EQ(window.count(navy), 160 * 90);
}

// Past the saver's limits no DIB is asked for: one error naming the size,
// and a surface made again keeps the picture it had.
TEST(DibSurfaceTest, AnAbsurdSizeIsAnErrorAndTheDibBeforeStays) {
    EXPECT_THROW(DibSurface(100000, 100000, {0, 0, 15.0}), FatalError);
    DibSurface surface(300, 200, {0, 0, 15.0});
    try {
        surface.remake(40000, 40000, {0, 0, 15.0});
        ADD_FAILURE() << "a DIB of 40000 x 40000 was made";
    } catch (const FatalError& error) {
        EXPECT_NE(std::string(error.what()).find("32767 x 32767 pixels: more than"), std::string::npos) << error.what();
    }
    EXPECT_EQ(surface.width(), 300);
    EXPECT_EQ(surface.height(), 200);
}

}  // namespace
}  // namespace wireglobe::windows
