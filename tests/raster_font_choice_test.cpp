// The font fontconfig gives the saver's text: none is an error that says what
// to install, and any scalable face serves when there is no monospace one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "raster/text.h"
#include "tests/raster_support.h"

namespace wireglobe::raster {
namespace {

using testing::PixelBuffer;

constexpr std::uint32_t white = 0xffffff;

// fontconfig told to look in a private folder only, through FONTCONFIG_FILE,
// which each TextRenderer reads afresh.
class RasterFontChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/wireglobe-raster-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::filesystem::create_directory(folder_ / "fonts");
        std::ofstream config(folder_ / "fonts.conf");
        config << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << (folder_ / "fonts").string()
               << "</dir>\n  <cachedir>" << (folder_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
        if (const char* old = std::getenv("FONTCONFIG_FILE")) old_config_ = old;
        setenv("FONTCONFIG_FILE", (folder_ / "fonts.conf").c_str(), 1);
    }
    void TearDown() override {
        if (old_config_)
            setenv("FONTCONFIG_FILE", old_config_->c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
    std::optional<std::string> old_config_;
};

TEST_F(RasterFontChoiceTest, NoScalableFontIsAnErrorThatSaysWhatToInstall) {
    try {
        TextRenderer text(13);
        FAIL() << "a renderer without any font: " << text.font_file();
    } catch (const FontError& error) {
        EXPECT_NE(std::string(error.what()).find("fonts-dejavu-core"), std::string::npos) << error.what();
    }
}

TEST_F(RasterFontChoiceTest, AnyScalableFontServesWhenThereIsNoMonospaceOne) {
    // A serif face: fonts-dejavu-core, which the build's dependencies bring, has it.
    const std::filesystem::path serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    ASSERT_TRUE(std::filesystem::exists(serif)) << "install fonts-dejavu-core (scripts/deps.sh)";
    std::filesystem::copy_file(serif, folder_ / "fonts" / "only-face.ttf");
    TextRenderer text(13);
    EXPECT_EQ(std::filesystem::path(text.font_file()), folder_ / "fonts" / "only-face.ttf");
    PixelBuffer buffer(100, 30);
    EXPECT_FALSE(text.draw(buffer.canvas(), 2, 20, "Serif", white).empty());
}

}  // namespace
}  // namespace wireglobe::raster
