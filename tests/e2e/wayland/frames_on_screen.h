#pragma once
// Follows the frames probe (wayland_frames_probe.cpp) through its frames:
// each frame on the screen must be, pixel for pixel, the picture the same
// calls draw in a raster::Picture of our own: only black, grey and white,
// every line where it belongs and nothing of an older frame. The reference
// is drawn in the output's device pixels at `density` of them a logical
// pixel (15 / density twips a pixel), as the probe reads them at its start.
// The bottom right square of `ignored_corner` pixels is left out (phoc's
// cursor, which it does not hide).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "raster/canvas.h"
#include "raster/picture.h"
#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/picture_surface.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/wayland_frames.h"

namespace wireglobe::e2e {

// After frame N has been found on the screen, `after_frame(N)` may change
// the desktop (a new scale); when it returns true the same frame is looked
// for again. The probe goes on to the next frame only after that.
inline void expect_each_frame_as_drawn(ChildProcess& process, const std::filesystem::path& folder,
                                       const std::function<Screenshot()>& screenshot, double density = 1.0,
                                       const std::function<bool(int)>& after_frame = {}, int ignored_corner = 0) {
    int width = 0;  // device pixels
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::unique_ptr<raster::Canvas> canvas;
    std::unique_ptr<raster::Picture> picture;
    for (int frame = 0; frame < wayland_frame_count; ++frame) {
        const std::string shown = "shown " + std::to_string(frame) + "\n";
        auto said = [&](const std::string& line) { return process.standard_output().find(line) != std::string::npos; };
        ASSERT_TRUE(wait_until([&] { return !process.running() || said(shown); }, std::chrono::seconds(30)))
            << process.standard_output();
        ASSERT_TRUE(said(shown)) << process.standard_error();
        // The probe's size is in logical pixels (15 twips each); the frames too.
        int logical_width = 0;
        int logical_height = 0;
        std::istringstream size(process.standard_output().substr(process.standard_output().find("size ") + 5));
        size >> logical_width >> logical_height;
        if (picture == nullptr) {
            ASSERT_GT(logical_width, 300);
            ASSERT_GT(logical_height, 300);
            width = static_cast<int>(logical_width * density + 0.5);
            height = static_cast<int>(logical_height * density + 0.5);
            pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
            canvas = std::make_unique<raster::Canvas>(pixels.data(), width, height, width * 4);
            picture = std::make_unique<raster::Picture>(*canvas, 15.0 / density, 0, 0);
        }
        PictureSurface expected(*picture);
        draw_wayland_frame(frame, expected, logical_width, logical_height);

        for (bool again = true; again;) {
            // The compositor may show the frame a refresh after the commit.
            Screenshot shot;
            long wrong = 0;
            int first_x = -1;
            int first_y = -1;
            wait_until(
                [&] {
                    shot = screenshot();
                    if (shot.width != width || shot.height != height) return false;
                    wrong = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            if (x >= width - ignored_corner && y >= height - ignored_corner) continue;
                            const std::uint32_t want = canvas->row(y)[x];
                            const Rgb8 got = shot.at(x, y);
                            if (got.red == (want >> 16 & 0xff) && got.green == (want >> 8 & 0xff) &&
                                got.blue == (want & 0xff))
                                continue;
                            if (wrong++ == 0) {
                                first_x = x;
                                first_y = y;
                            }
                        }
                    return wrong == 0;
                },
                std::chrono::seconds(3));
            ASSERT_EQ(shot.width, width);
            ASSERT_EQ(shot.height, height);
            const Rgb8 first_wrong = shot.at(std::max(first_x, 0), std::max(first_y, 0));
            EXPECT_EQ(wrong, 0) << "frame " << frame << ": " << wrong << " wrong pixels, the first at " << first_x
                                << "," << first_y << ": " << ::testing::PrintToString(first_wrong);
            if (wrong != 0) return;  // the frames after it would say the same
            again = after_frame && after_frame(frame);
        }
        std::ofstream(folder / ("next-" + std::to_string(frame))).put('\n');
    }
    ASSERT_EQ(process.wait_for_exit(std::chrono::seconds(10)), exited_with(0)) << process.standard_error();
}

}  // namespace wireglobe::e2e
