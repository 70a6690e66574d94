// The real saver under a compositor of the tests' own (scripted_compositor.h),
// for what the real ones do only now and then or never on cue: a window never
// configured, a key before the window has its size, an output whose mode and
// scale change while its logical size stays, a preferred scale that changes
// under a window beside a panel, nonsense from the compositor, a second
// output whose window is rescaled before its first configure, and a
// compositor that reads its socket in fits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/scripted_compositor.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// The saver as this user, from a private folder with data.dat, the
// compositor's socket in a private runtime folder.
class ScriptedDesktop {
public:
    explicit ScriptedDesktop(const ScriptedOptions& options)
        : runtime_dir_(make_runtime_dir(place_)), compositor(runtime_dir_, "wayland-scripted", options) {
        place_.write_data_file();
    }
    ~ScriptedDesktop() { saver.kill_now(); }
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }

    // Through WAYLAND_DISPLAY, or a socket handed over in WAYLAND_SOCKET.
    void start(int handed_socket = -1) {
        start_with({handed_socket >= 0 ? "WAYLAND_SOCKET=" + std::to_string(handed_socket)
                                       : "WAYLAND_DISPLAY=wayland-scripted"},
                   0, handed_socket);
        if (handed_socket >= 0) close(handed_socket);
    }
    // With these variables over the usual ones and, where above 0, at most
    // `open_files` open at once (ulimit -n).
    void start_with(const std::vector<std::string>& extra_environment, int open_files = 0, int kept = -1) {
        ChildLaunch launch;
        launch.environment = with_sanitizer_options(with_environment(
            {"PATH=/usr/bin:/bin", "HOME=" + place_.folder().string(), "XDG_RUNTIME_DIR=" + runtime_dir_.string()},
            extra_environment));
        launch.argv = {WIREGLOBE_BINARY};
        if (open_files > 0)
            launch.argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(open_files) + " && exec \"$0\"",
                           WIREGLOBE_BINARY};
        launch.folder = place_.folder();
        launch.output = place_.folder() / "saver.out";
        launch.error = place_.folder() / "saver.err";
        launch.own_process_group = true;
        launch.kept_descriptor = kept;
        saver.start(launch);
    }
    const std::filesystem::path& folder() const { return place_.folder(); }

    // Waits until a commit matching `wanted` has come, or the saver ended.
    bool commit_seen(const std::function<bool(const ScriptedCommit&)>& wanted, std::chrono::milliseconds within) {
        return wait_until(
                   [&] {
                       const std::vector<ScriptedCommit> commits = compositor.commits();
                       return !saver.running() || std::any_of(commits.begin(), commits.end(), wanted);
                   },
                   within) &&
               saver.running();
    }
    std::string described_commits() {
        std::string text;
        const std::vector<ScriptedCommit> commits = compositor.commits();
        for (std::size_t i = commits.size() > 5 ? commits.size() - 5 : 0; i < commits.size(); ++i) {
            const ScriptedCommit& commit = commits[i];
            text += "\n  window " + std::to_string(commit.window) + ": " + std::to_string(commit.buffer_width) + "x" +
                    std::to_string(commit.buffer_height) + " at buffer scale " + std::to_string(commit.buffer_scale) +
                    ", viewport " + std::to_string(commit.viewport_width) + "x" +
                    std::to_string(commit.viewport_height) + ", damage " + std::to_string(commit.damage_left) + "," +
                    std::to_string(commit.damage_top) + " to " + std::to_string(commit.damage_right) + "," +
                    std::to_string(commit.damage_bottom);
        }
        return text + "\n  the saver " + (saver.running() ? "runs" : "ended: " + saver.standard_error());
    }

private:
    static std::filesystem::path make_runtime_dir(SaverProcess& place) {
        const std::filesystem::path folder = place.folder() / "runtime";
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), 0700);
        return folder;
    }

    SaverProcess place_;
    std::filesystem::path runtime_dir_;

public:
    ScriptedCompositor compositor;
    ChildProcess saver;
};

void write_text_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

bool whole_buffer_damaged(const ScriptedCommit& commit) {
    return commit.damage_left <= 0 && commit.damage_top <= 0 && commit.damage_right >= commit.buffer_width &&
           commit.damage_bottom >= commit.buffer_height;
}

void expect_one_line(const std::string& error, const std::string& start) {
    EXPECT_EQ(error.rfind("wireglobe: " + start, 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// The globe is drawn with the output's pixels once the saver runs.
constexpr auto start_deadline = 20s;

bool full_hd(const ScriptedCommit& commit) { return commit.buffer_width == 1920 && commit.buffer_height == 1080; }

// --- the first configure ---

// It binds everything and opens its window, and the compositor never says
// how large: after 10 s, one line that says so, and nothing committed.
TEST(ScriptedCompositorTest, AWindowNeverConfiguredEndsItWithOneLineAfter10Seconds) {
    ScriptedOptions options;
    options.configures = false;
    ScriptedDesktop desktop(options);
    const auto started_at = std::chrono::steady_clock::now();
    desktop.start();
    const std::optional<ExitStatus> status = desktop.saver.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still waiting 20 s after it started";
    const double after = std::chrono::duration<double>(desktop.saver.ended_at() - started_at).count();
    std::printf("ended %.2f s after it started\n", after);
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_GE(after, 10.0);
    expect_one_line(desktop.saver.standard_error(), "the Wayland compositor wayland-scripted at " +
                                                        (desktop.runtime_dir() / "wayland-scripted").string() +
                                                        " did not configure the saver's window within 10 seconds");
    EXPECT_TRUE(desktop.compositor.commits().empty());
}

// A key that comes while the shown window waits for its size (the first
// configure left the size to the saver) ends it at once, as at any other
// time, not once the wait for a size is over.
TEST(ScriptedCompositorTest, AKeyWhileTheWindowWaitsForItsSizeEndsItAtOnce) {
    ScriptedOptions options;
    options.keyboard = true;
    options.window_width = 0;
    options.configures = false;
    ScriptedDesktop desktop(options);
    desktop.start();
    ASSERT_TRUE(wait_until([&] { return !desktop.saver.running() || desktop.compositor.windows() == 1; }, 10s));
    desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.configure(0, 0, 0, true); });
    ASSERT_TRUE(desktop.commit_seen([](const ScriptedCommit&) { return true; }, 10s))
        << "no black buffer after a configure without a size" << desktop.described_commits();
    desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.press_key(); });
    const auto pressed_at = std::chrono::steady_clock::now();
    const std::optional<ExitStatus> status = desktop.saver.wait_for_exit(10s);
    ASSERT_TRUE(status);
    const double after = std::chrono::duration<double>(desktop.saver.ended_at() - pressed_at).count();
    std::printf("ended %.3f s after the key\n", after);
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_LT(after, 2.0) << "the key waited for the window's size";
    EXPECT_EQ(desktop.saver.standard_error(), "");
}

// --- changes of the output ---

// The output goes from 1920x1080 at scale 1 to 3840x2160 at scale 2 (a
// monitor swapped, or its mode and scale set together): the logical size
// stays 1920x1080, so no configure comes, only the output's "done". The
// picture follows: 3840x2160 device pixels at buffer scale 2, all of it
// damaged at once.
TEST(ScriptedCompositorTest, AModeAndScaleChangeWithTheLogicalSizeTheSameIsFollowed) {
    ScriptedDesktop desktop(ScriptedOptions{});
    desktop.start();
    ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
    const std::size_t before = desktop.compositor.commits().size();
    desktop.compositor.act(
        [](ScriptedCompositor& compositor) { compositor.change_output(0, 3840, 2160, 2, 1920, 1080); });
    std::optional<ScriptedCommit> first_after;
    ASSERT_TRUE(desktop.commit_seen(
        [&](const ScriptedCommit& commit) {
            return commit.buffer_width == 3840 && commit.buffer_height == 2160 && commit.buffer_scale == 2;
        },
        5s))
        << "the picture did not follow the new mode and scale" << desktop.described_commits();
    const std::vector<ScriptedCommit> commits = desktop.compositor.commits();
    for (std::size_t i = before; i < commits.size(); ++i)
        if (commits[i].buffer_width == 3840) {
            EXPECT_TRUE(whole_buffer_damaged(commits[i]))
                << "the first commit at the new size damages all of it" << desktop.described_commits();
            break;
        }
}

// The output's scale goes 1 to 2 under a still pointer; the compositor
// re-reports the pointer (leave, then enter at its new logical place) only
// after the configure and after a one-pixel move of the hand, as sway does
// when it rebases its cursor late: neither is a move. A real move then ends
// the saver.
TEST(ScriptedCompositorTest, APointerReReportedLateAfterAScaleChangeIsNoMove) {
    ScriptedOptions options;
    options.pointer = true;
    ScriptedDesktop desktop(options);
    desktop.start();
    ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
    auto step = [&](const std::function<void(ScriptedCompositor&)>& what) {
        desktop.compositor.act(what);
        std::this_thread::sleep_for(150ms);
    };
    step([](ScriptedCompositor& compositor) { compositor.pointer_enter(0, 1500, 900); });
    step([](ScriptedCompositor& compositor) { compositor.pointer_motion(1501, 900); });
    ASSERT_TRUE(desktop.saver.running()) << "a one-pixel move ended it: " << desktop.saver.standard_error();
    step([](ScriptedCompositor& compositor) {
        compositor.change_output(0, 1920, 1080, 2, 960, 540);
        compositor.configure(0, 960, 540, true);
    });
    ASSERT_TRUE(desktop.commit_seen([](const ScriptedCommit& commit) { return commit.buffer_scale == 2; }, 5s))
        << desktop.described_commits();
    step([](ScriptedCompositor& compositor) { compositor.pointer_motion(1502, 900); });
    step([](ScriptedCompositor& compositor) {
        compositor.pointer_leave(0);
        compositor.pointer_enter(0, 751, 450);
    });
    step([](ScriptedCompositor& compositor) { compositor.pointer_motion(752, 450); });
    ASSERT_TRUE(desktop.saver.running()) << "the late re-report ended it: " << desktop.saver.standard_error();
    step([](ScriptedCompositor& compositor) { compositor.pointer_motion(800, 480); });
    EXPECT_EQ(desktop.saver.wait_for_exit(2s), exited_with(0)) << "a real move did not end it";
    EXPECT_EQ(desktop.saver.standard_error(), "");
}

// A window beside a panel (maximised, smaller than the output) on a
// compositor with fractional scales: its preferred scale goes 1.5 to 1.25
// with a configure of the new logical size, as kwin sends them. The buffer
// has the device pixels of the new scale, shown through a viewport of the
// window's size.
TEST(ScriptedCompositorTest, APreferredScaleChangeUnderAWindowBesideAPanelIsFollowed) {
    ScriptedOptions options;
    options.viewporter = true;
    options.fractional_scale = true;
    options.preferred_scale_120ths = 180;
    options.full_screen = false;
    options.window_width = 1200;
    options.window_height = 680;
    ScriptedDesktop desktop(options);
    desktop.start();
    ASSERT_TRUE(desktop.commit_seen(
        [](const ScriptedCommit& commit) { return commit.buffer_width == 1800 && commit.buffer_height == 1020; },
        start_deadline))
        << desktop.described_commits();
    desktop.compositor.act([](ScriptedCompositor& compositor) {
        compositor.send_preferred_scale(0, 150);
        compositor.configure(0, 1500, 820, false);
    });
    EXPECT_TRUE(desktop.commit_seen(
        [](const ScriptedCommit& commit) {
            return commit.buffer_width == 1875 && commit.buffer_height == 1025 && commit.viewport_width == 1500 &&
                   commit.viewport_height == 820;
        },
        5s))
        << "not drawn at 1.25" << desktop.described_commits();
}

// A preferred scale of 2^31-1, 2^32-1 and 0: nothing wraps, the window has
// no more device pixels than the output, and the saver runs on.
TEST(ScriptedCompositorTest, ANonsensePreferredScaleGivesNoMorePixelsThanTheOutputHas) {
    for (const long scale : {static_cast<long>(INT_MAX), 4294967295L, 0L}) {
        SCOPED_TRACE("preferred scale " + std::to_string(scale));
        ScriptedOptions options;
        options.viewporter = true;
        options.fractional_scale = true;
        options.preferred_scale_120ths = 0;
        ScriptedDesktop desktop(options);
        desktop.start();
        ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
        desktop.compositor.act([&](ScriptedCompositor& compositor) {
            compositor.send_preferred_scale(0, static_cast<int>(static_cast<std::uint32_t>(scale)));
        });
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(desktop.saver.running()) << desktop.saver.standard_error();
        const std::vector<ScriptedCommit> commits = desktop.compositor.commits();
        for (const ScriptedCommit& commit : commits) {
            EXPECT_LE(commit.buffer_width, 1920) << desktop.described_commits();
            EXPECT_LE(commit.buffer_height, 1080) << desktop.described_commits();
        }
        EXPECT_EQ(desktop.saver.standard_error(), "");
    }
}

// A second output comes while the saver runs; the compositor is slow to
// configure its window and tells a new scale for it first. Nothing may be
// committed to that window before its first configure (every compositor
// refuses it: a protocol error); once configured it shows black.
TEST(ScriptedCompositorTest, AWindowRescaledBeforeItsFirstConfigureCommitsNothingUntilThen) {
    ScriptedOptions options;
    ScriptedDesktop desktop(options);
    desktop.start();
    ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
    desktop.compositor.act([](ScriptedCompositor& compositor) {
        compositor.set_configures(false);
        compositor.add_output(1280, 720, 1);
    });
    ASSERT_TRUE(wait_until([&] { return !desktop.saver.running() || desktop.compositor.windows() == 2; }, 10s))
        << desktop.saver.standard_error();
    desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.change_output(1, 1280, 720, 2, 640, 360); });
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(desktop.compositor.violations().empty()) << desktop.compositor.violations().front();
    ASSERT_TRUE(desktop.saver.running()) << desktop.saver.standard_error();
    desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.configure(1, 1280, 720, true); });
    EXPECT_TRUE(desktop.commit_seen([](const ScriptedCommit& commit) { return commit.window == 1; }, 5s))
        << "no black buffer once configured" << desktop.described_commits();
    EXPECT_TRUE(desktop.compositor.violations().empty());
    EXPECT_EQ(desktop.saver.standard_error(), "");
}

// --- the saver's own limits and the user's setup ---

// Too few files may be open (ulimit -n 5, 6, 7): one line that says so, with
// its reason, and nothing of libwayland's own.
TEST(ScriptedCompositorTest, TooFewOpenFilesEndItWithOneLineWithItsReason) {
    for (const int open_files : {5, 6, 7}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(open_files));
        ScriptedDesktop desktop(ScriptedOptions{});
        desktop.start_with({"WAYLAND_DISPLAY=wayland-scripted"}, open_files);
        const std::optional<ExitStatus> status = desktop.saver.wait_for_exit(15s);
        ASSERT_TRUE(status) << "still running";
        const std::string error = desktop.saver.standard_error();
        EXPECT_EQ(*status, exited_with(1)) << error;
        EXPECT_EQ(error.rfind("wireglobe: ", 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_NE(error.find("Too many open files"), std::string::npos) << error;
    }
}

// XDG_RUNTIME_DIR named with a terminal's escapes, and open to others: the
// line that refuses it shows the name quoted, the escapes as \xNN.
TEST(ScriptedCompositorTest, ARuntimeFolderNamedWithEscapesIsQuotedInTheLineThatRefusesIt) {
    ScriptedDesktop desktop(ScriptedOptions{});
    const std::filesystem::path shared = desktop.folder() / "shared\x1b[7m";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 0777);
    desktop.start_with({"WAYLAND_DISPLAY=" + (desktop.runtime_dir() / "wayland-scripted").string(),
                        "XDG_RUNTIME_DIR=" + shared.string()});
    ASSERT_TRUE(desktop.saver.wait_for_exit(15s));
    const std::string error = desktop.saver.standard_error();
    expect_one_line(error, "XDG_RUNTIME_DIR \"" + desktop.folder().string() +
                               "/shared\\x1b[7m\" is not a private folder of yours (owner uid ");
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << "an escape reached the terminal";
}

// A broken fontconfig setup of the user's (its file gone, or a file it
// cannot parse): fontconfig's warnings stay off stderr, and the saver runs
// until a key ends it.
TEST(ScriptedCompositorTest, ABrokenFontconfigSetupLeavesStderrEmpty) {
    for (const std::string setup : {"missing", "broken"}) {
        SCOPED_TRACE(setup);
        ScriptedOptions options;
        options.keyboard = true;
        ScriptedDesktop desktop(options);
        const std::filesystem::path file = desktop.folder() / "fonts.conf";
        if (setup == "broken") write_text_file(file, "<fontconfig><nonsense/><dir>/usr/share/fonts</dir></fontconfig>");
        desktop.start_with({"WAYLAND_DISPLAY=wayland-scripted", "FONTCONFIG_FILE=" + file.string()});
        ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
        desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.press_key(); });
        EXPECT_EQ(desktop.saver.wait_for_exit(5s), exited_with(0));
        EXPECT_EQ(desktop.saver.standard_error(), "");
    }
}

// --- a compositor that reads in fits ---

// The saver's socket holds only a few kilobytes, and the compositor sends
// bursts of pings without reading the answers: the saver's sends find the
// socket full (EAGAIN), which is no lost connection; the rest goes once the
// compositor reads again, and the saver runs on. The socket is handed over
// in WAYLAND_SOCKET, as a compositor that starts a client does. All the
// answers of a round stay below libwayland's own 4 KiB of requests waiting
// (240 pongs of 12 bytes): past that, libwayland 1.21 itself gives up on a
// full socket, whatever its client does.
TEST(ScriptedCompositorTest, ASocketFullWhileTheCompositorDoesNotReadIsNoLostConnection) {
    ScriptedDesktop desktop(ScriptedOptions{});
    desktop.start(desktop.compositor.socket_pair_client(1));
    ASSERT_TRUE(desktop.commit_seen(full_hd, start_deadline)) << desktop.described_commits();
    // Each round once the answers of the one before have been read.
    for (int round = 1; round <= 3; ++round) {
        desktop.compositor.act([](ScriptedCompositor& compositor) { compositor.ping_without_reading(40, 6, 150); });
        ASSERT_TRUE(
            wait_until([&] { return !desktop.saver.running() || desktop.compositor.pongs() >= round * 6 * 40; }, 10s))
            << desktop.compositor.pongs() << " pongs";
    }
    const std::size_t commits = desktop.compositor.commits().size();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(desktop.saver.running()) << desktop.saver.standard_error();
    EXPECT_GT(desktop.compositor.commits().size(), commits) << "no more pictures after the full socket";
    EXPECT_EQ(desktop.saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
