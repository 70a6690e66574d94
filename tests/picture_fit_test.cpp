// How a screen's picture fits a host's window: an X11 host's or a Windows
// settings dialog's preview, plain arithmetic that both back ends share.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/picture_fit.h"

namespace wireglobe {
namespace {

TEST(PictureSize, AWindowAsLargeAsAMonitorKeepsItsOwnSize) {
    const std::vector<PixelSize> monitors{{1920, 1080}, {1280, 1024}};
    // xsecurelock and xscreensaver: one window a monitor, the smaller one too.
    EXPECT_EQ(picture_size_for({1280, 1024}, monitors, {1920, 1080}), (PixelSize{1280, 1024}));
    EXPECT_EQ(picture_size_for({1920, 1080}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
    // The whole screen of both.
    EXPECT_EQ(picture_size_for({3200, 1080}, monitors, {1920, 1080}), (PixelSize{3200, 1080}));
}

TEST(PictureSize, ASmallerWindowShowsThePrimaryMonitorsPicture) {
    const std::vector<PixelSize> monitors{{1920, 1080}, {1280, 1024}};
    EXPECT_EQ(picture_size_for({400, 300}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
    // As wide as one monitor but not as high as any.
    EXPECT_EQ(picture_size_for({1920, 1000}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
}

struct PartCase {
    std::string name;
    int x, y;
    PixelSize window;
    PixelRect part;
};
void PrintTo(const PartCase& c, std::ostream* out) { *out << c.name; }

class PartOnScreenTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartOnScreenTest, IsWhatOfTheWindowLiesOnTheScreen) {
    const PartCase& c = GetParam();
    EXPECT_EQ(part_on_screen(c.x, c.y, c.window, {1920, 1080}), c.part);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PartOnScreenTest,
    ::testing::Values(PartCase{"Inside", 100, 50, {400, 300}, {0, 0, 400, 300}},
                      PartCase{"TheScreen", 0, 0, {1920, 1080}, {0, 0, 1920, 1080}},
                      PartCase{"PastTheBottomRight", 1500, 700, {1000, 1000}, {0, 0, 420, 380}},
                      PartCase{"PastTheTopLeft", -300, -200, {1000, 1000}, {300, 200, 700, 800}},
                      PartCase{"FarLarger", -7232, -7652, {16384, 16384}, {7232, 7652, 1920, 1080}},
                      // Nothing on the screen: one pixel, the nearest.
                      PartCase{"OffTheRight", 2000, 0, {400, 300}, {0, 0, 1, 1}},
                      PartCase{"OffTheTopLeft", -500, -400, {400, 300}, {399, 299, 1, 1}}),
    [](const ::testing::TestParamInfo<PartCase>& param_info) { return param_info.param.name; });

struct FitCase {
    std::string name;
    PixelSize picture;
    PixelSize window;
    PictureMapping mapping;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class PictureFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFitTest, ScalesDownToFitAndCentres) {
    const FitCase& c = GetParam();
    const PictureMapping mapping = fit_picture(c.picture, c.window, 15.0);
    EXPECT_DOUBLE_EQ(mapping.twips_per_pixel, c.mapping.twips_per_pixel);
    EXPECT_EQ(mapping.origin_x, c.mapping.origin_x);
    EXPECT_EQ(mapping.origin_y, c.mapping.origin_y);
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureFitTest,
                         ::testing::Values(
                             // The picture of its own window: the screen's resolution, no offset.
                             FitCase{"Monitor", {1920, 1080}, {1920, 1080}, {15.0, 0, 0}},
                             // 400/1920 of the screen's picture: 400x225, its centre on the window's.
                             FitCase{"Preview", {1920, 1080}, {400, 300}, {72.0, 0, 38}},
                             FitCase{"WidePreview", {1920, 1080}, {640, 300}, {54.0, 53, 0}},
                             FitCase{"TallPreview", {1920, 1080}, {480, 480}, {60.0, 0, 105}},
                             // Never larger than on a screen: a window larger than the picture
                             // shows it at its size, centred.
                             FitCase{"LargerThanThePicture", {1280, 1024}, {1920, 1080}, {15.0, 320, 28}},
                             FitCase{"NoSize", {1920, 1080}, {0, 0}, {15.0, 0, 0}}),
                         [](const ::testing::TestParamInfo<FitCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe
