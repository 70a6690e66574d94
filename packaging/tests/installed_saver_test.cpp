// The installed saver, as a user starts it: the `wireglobe` launcher from a
// staged install (cmake --install with DESTDIR), run from a folder that has
// no data.dat, on a private Xvfb. WIREGLOBE_BINARY is that launcher.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/saver_process.h"
#include "tests/e2e/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

bool shows(const Screenshot& shot, Rgb8 colour) {
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) return true;
    return false;
}

TEST(InstalledSaver, TheLauncherShowsTheGlobeFromAnyFolderAndAKeyEndsIt) {
    XSession session;
    SaverProcess saver;  // its folder holds no data.dat
    saver.start(session.display_name());

    const Rgb8 graticule{55, 55, 55}, coastline{255, 255, 255};
    bool globe = false;
    wait_until(
        [&] {
            const Screenshot shot = session.screenshot();
            globe = shows(shot, graticule) && shows(shot, coastline);
            return globe || !saver.running();
        },
        20s);
    ASSERT_TRUE(globe) << "no grey graticule and white coastline on screen; stderr: " << saver.standard_error();

    session.key_down(XK_space);
    session.key_up(XK_space);
    const auto status = saver.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running after a key press";
    EXPECT_EQ(*status, exited_with(0)) << status->describe() << "; stderr: " << saver.standard_error();
    EXPECT_EQ(saver.standard_error(), "");
}

TEST(InstalledSaver, TheLauncherPassesOnTheSaversFailure) {
    // With no display the saver itself fails; the launcher must not hide that.
    const std::string command = std::string("cd / && env -u DISPLAY -u WAYLAND_DISPLAY '") + WIREGLOBE_BINARY + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_EQ(output.rfind("wireglobe: no desktop to show the saver on", 0), 0u) << output;
}

}  // namespace
}  // namespace wireglobe::e2e
