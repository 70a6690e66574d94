// The real saver as a native Wayland client of a private headless sway (and
// of weston, cage and a nested mutter, where they run): the picture in
// grim's screenshots, the windows in sway's tree, input from wtype and sway's
// own seat commands, keyboards and pointers that come and go, the one-copy
// lock in XDG_RUNTIME_DIR, outputs that come and go, the output's scale
// changed under it, its window taken out of full screen, the compositor
// killed or silent, and swayidle starting it; the X11 saver on weston's
// Xwayland; then how the saver picks its desktop when Wayland cannot be had.

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <thread>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/compositor_session.h"
#include "tests/e2e/frames_on_screen.h"
#include "tests/e2e/globe_census.h"
#include "tests/e2e/saver_process.h"
#include "tests/e2e/sway_session.h"
#include "tests/e2e/wayland_frames.h"
#include "tests/e2e/x_session.h"
// After gtest, whose own None the X headers would hide.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto exit_deadline = 1s;
constexpr auto start_deadline = 20s;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A view of the saver as sway shows it: titled Form1 and full screen.
bool is_full_screen_form(const std::string& view) {
    return contains(view, "\"name\": \"Form1\"") && contains(view, "\"fullscreen_mode\": 1");
}

std::size_t form_windows(SwaySession& session) {
    const std::vector<std::string> views = session.views_of(0);
    return static_cast<std::size_t>(std::count_if(views.begin(), views.end(), is_full_screen_form));
}

// Running, with one full-screen Form1 window per output and the lock held.
::testing::AssertionResult starts_animating(SwaySession& session, WaylandSaver& saver, std::size_t windows = 1) {
    std::vector<std::string> views;
    const bool animating = wait_until(
        [&] {
            if (!saver.running()) return true;
            views = session.views_of(saver.process().pid());
            return views.size() == windows && std::all_of(views.begin(), views.end(), is_full_screen_form) &&
                   display_lock_held(session);
        },
        start_deadline);
    if (!saver.running())
        return ::testing::AssertionFailure() << "the saver ended ("
                                             << saver.wait_for_exit(0ms)->describe() << "): " << saver.standard_error();
    if (!animating) {
        auto failure = ::testing::AssertionFailure();
        failure << "not animating: " << views.size() << " views, lock " << (display_lock_held(session) ? "held" : "free");
        for (const std::string& view : views) failure << "\n" << view;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

// Waits for the globe on the screenshot of `output` ("" for all), and for a
// frame with nothing but the saver's colours: a busy sway may still draw its
// cursor for a moment after the first globe, until the pointer's entry
// reaches the saver and it hides the cursor.
::testing::AssertionResult shows_globe(SwaySession& session, WaylandSaver& saver, double twips_per_pixel,
                                       Screenshot& shot, Census& census, const std::string& output = "") {
    const bool shown = wait_until(
        [&] {
            shot = session.screenshot(output);
            census = count_colours(shot, globe_centre(shot, twips_per_pixel));
            return !saver.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    if (shown && saver.running()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no globe in only black, (55, 55, 55) and (255, 255, 255): grey "
                                         << census.grey << ", white " << census.white << ", other " << census.other
                                         << (saver.running() ? "" : ", the saver ended: " + saver.standard_error());
}

void expect_one_line(const std::string& error, const std::string& start) {
    EXPECT_EQ(error.rfind("wireglobe: " + start, 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// --- the picture ---

// One output, and the picture on its screenshot in device pixels. The
// globe's outline is 0.52 rad from the centre's direction, about 349 pixels
// at 96 dpi: `density` times that at density x 96 dpi, drawn one device
// pixel wide, so its lines hang together as well at any scale.
struct GlobeCase {
    std::string name;
    SwayOutput output;
    int width;       // the screenshot's device pixels
    int height;
    double density;  // device pixels a logical pixel
};
void PrintTo(const GlobeCase& globe_case, std::ostream* out) { *out << globe_case.name; }

class WaylandGlobeTest : public ::testing::TestWithParam<GlobeCase> {};

TEST_P(WaylandGlobeTest, FullScreenForm1WithAGreyAndWhiteDiscBelowTheCentreThatMovesAtTheOutputsDensity) {
    const GlobeCase& globe = GetParam();
    SwaySetup setup;
    setup.name = globe.name;
    setup.outputs = {globe.output};
    SwaySession session(setup);
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    const double twips_per_pixel = 15.0 / globe.density;
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, twips_per_pixel, shot, census, "HEADLESS-1"));
    ASSERT_EQ(shot.width, globe.width) << "grim gives the output's device pixels";
    ASSERT_EQ(shot.height, globe.height);
    EXPECT_LT(census.farthest, 356 * globe.density);
    EXPECT_GT(census.farthest, 330 * globe.density);
    const LitArea lit = lit_area(shot);
    EXPECT_GT(lit.right - lit.left, 600 * globe.density) << "the graticule spans most of the disc";
    EXPECT_NEAR((lit.left + lit.right) / 2.0, globe.width / 2.0, 12 * globe.density);
    EXPECT_NEAR((lit.top + lit.bottom) / 2.0, globe_centre(shot, twips_per_pixel).y, 12 * globe.density);
    // Whole, the graticule and the coasts across it are one piece, with
    // 100 to 150 islands; shrunk by the compositor, 1,900 dashes.
    const Pieces pieces = connected_pieces(shot);
    std::printf("%s: farthest lit pixel %.1f from the centre, %ld pieces, the largest %ld of %ld pixels\n",
                globe.name.c_str(), census.farthest, pieces.count, pieces.largest, census.grey + census.white);
    EXPECT_LT(pieces.count, 300);
    EXPECT_GT(pieces.largest, (census.grey + census.white) / 2) << "the lines fall apart";
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot("HEADLESS-1") == shot); }, 5s))
        << "the picture stands still";
    EXPECT_EQ(saver.standard_error(), "");
}

// The turned output's mode is 1920x1080 and its full-screen size 1080x1920:
// the picture must take the latter, which sway tells only once the window
// shows. At scale 1.5 sway's wl_output says 2; only xdg-output's logical
// size tells the real density.
INSTANTIATE_TEST_SUITE_P(
    Outputs, WaylandGlobeTest,
    ::testing::Values(GlobeCase{"Scale1", SwayOutput{1920, 1080, 1}, 1920, 1080, 1.0},
                      GlobeCase{"Scale2", SwayOutput{3840, 2160, 2}, 3840, 2160, 2.0},
                      GlobeCase{"Scale1_5", SwayOutput{1920, 1080, 1.5}, 1920, 1080, 1.5},
                      GlobeCase{"Turned", SwayOutput{1920, 1080, 1, 90}, 1080, 1920, 1.0}),
    [](const ::testing::TestParamInfo<GlobeCase>& param_info) { return param_info.param.name; });

// What libwayland's WAYLAND_DEBUG log says the saver asked of the
// compositor: each commit of each surface with the buffer and the damage
// that went with it, whether that buffer had been given back, and the frame
// callbacks asked for and come.
struct Commit {
    std::string surface;
    std::string buffer;  // "" when none was attached
    int attaches = 0;
    int damages = 0;
    int left = 0, top = 0, width = 0, height = 0;  // the last damage
    bool buffer_was_free = true;
    int frame_requests = 0;
    // The callback asked for with the surface's commit before this one came first.
    bool callback_before_came = true;
    double at_ms = 0;  // libwayland's clock, which wraps every 71 minutes
};

std::vector<Commit> commits_in(const std::string& log) {
    std::vector<Commit> commits;
    std::map<std::string, Commit> pending;      // by surface
    std::set<std::string> held;                 // buffers attached and not released since
    std::map<std::string, std::string> asked;    // callback asked for with the commit to come, by surface
    std::map<std::string, std::string> awaited;  // callback asked for with the last commit, by surface
    std::set<std::string> came;                  // callbacks done
    std::istringstream lines(log);
    std::string line;
    char surface[64];
    char buffer[64];
    char callback[64];
    int left = 0, top = 0, width = 0, height = 0;
    unsigned whole_ms = 0, micro = 0;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] ");
        if (at == std::string::npos) continue;
        const char* text = line.c_str() + at + 2;
        const bool timed = std::sscanf(line.c_str(), "[%u.%u]", &whole_ms, &micro) == 2;
        const double at_ms = timed ? whole_ms + micro / 1000.0 : 0;
        if (std::sscanf(text, " -> wl_surface@%63[0-9].frame(new id wl_callback@%63[0-9]", surface, callback) == 2) {
            Commit& commit = pending[surface];
            // Told now: the new callback may take the number of the one before.
            if (const auto before = awaited.find(surface); before != awaited.end() && commit.frame_requests == 0)
                commit.callback_before_came = came.count(before->second) != 0;
            ++commit.frame_requests;
            asked[surface] = callback;
            came.erase(callback);
        } else if (std::sscanf(text, "wl_callback@%63[0-9].done(", callback) == 1) {
            came.insert(callback);
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].attach(wl_buffer@%63[0-9]", surface, buffer) == 2) {
            Commit& commit = pending[surface];
            commit.buffer = buffer;
            ++commit.attaches;
            if (held.count(buffer) != 0) commit.buffer_was_free = false;
            held.insert(buffer);
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].damage_buffer(%d, %d, %d, %d)", surface, &left, &top,
                               &width, &height) == 5) {
            Commit& commit = pending[surface];
            ++commit.damages;
            commit.left = left;
            commit.top = top;
            commit.width = width;
            commit.height = height;
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9].commit()", surface) == 1) {
            Commit commit = pending[surface];
            commit.surface = surface;
            commit.at_ms = at_ms;
            if (const auto before = awaited.find(surface); before != awaited.end() && commit.frame_requests == 0)
                commit.callback_before_came = came.count(before->second) != 0;
            if (const auto with_this = asked.find(surface); with_this != asked.end()) {
                awaited[surface] = with_this->second;
                asked.erase(with_this);
            } else {
                awaited.erase(surface);
            }
            commits.push_back(commit);
            pending.erase(surface);
        } else if (std::sscanf(text, "wl_buffer@%63[0-9].release()", buffer) == 1) {
            held.erase(buffer);
        } else if (std::sscanf(text, " -> wl_buffer@%63[0-9].destroy()", buffer) == 1) {
            // A buffer may go while the compositor holds it (the black one
            // does); a new one may then take its number.
            held.erase(buffer);
        }
    }
    return commits;
}

// The headless output refreshes 60 times a second (its timer counts whole
// milliseconds: 16 ms, 62.5 a second).
constexpr double refresh_per_second = 60.0;

TEST(WaylandRepaintTest, EachRepaintIsOneCommitOfTheChangedBoxAfterTheFrameCallbackAtMostOnceARefresh) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start({"WAYLAND_DEBUG=1"});
    ASSERT_TRUE(starts_animating(session, saver));
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census));
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == shot); }, 5s)) << "the picture stands still";
    std::this_thread::sleep_for(3s);  // commits enough to tell their rate and their boxes
    session.press_key();
    ASSERT_EQ(saver.wait_for_exit(5s), exited_with(0));

    std::vector<Commit> commits = commits_in(saver.standard_error());
    std::erase_if(commits, [](const Commit& commit) { return commit.attaches == 0; });  // configure acks
    ASSERT_GE(commits.size(), 3u) << "black, the first picture and at least one that moved";
    std::set<std::string> buffers;  // the picture's, after the first all-black one
    int early = 0;
    for (const Commit& commit : commits) {
        EXPECT_EQ(commit.surface, commits.front().surface) << "one window, one picture";
        EXPECT_EQ(commit.attaches, 1);
        EXPECT_EQ(commit.damages, 1);
        EXPECT_TRUE(commit.buffer_was_free) << "wl_buffer@" << commit.buffer << " was attached again before its release";
        if (&commit == &commits.front()) continue;
        buffers.insert(commit.buffer);
        EXPECT_EQ(commit.frame_requests, 1) << "a picture committed without asking for a frame callback";
        if (!commit.callback_before_came) ++early;
    }
    EXPECT_EQ(early, 0) << "pictures committed before the compositor asked for the next";
    constexpr double clock_wraps_ms = 4294967.296;  // 2^32 microseconds
    const double span_ms = std::fmod(commits.back().at_ms - commits[1].at_ms + clock_wraps_ms, clock_wraps_ms);
    ASSERT_GT(span_ms, 1000.0) << "the commits span less than a second";
    const double per_second = static_cast<double>(commits.size() - 2) * 1000.0 / span_ms;
    std::printf("%zu commits into %zu buffers, %.1f a second; the last: %d x %d pixels damaged\n", commits.size(),
                buffers.size(), per_second, commits.back().width, commits.back().height);
    EXPECT_LE(per_second, refresh_per_second * 1.05) << "more pictures than the output shows";
    EXPECT_GE(buffers.size(), 2u) << "the compositor holds a buffer until the next commit";
    EXPECT_LE(buffers.size(), 3u);
    // The first two show the whole screen, black and then the picture, and
    // the picture's whole damage is said again by the 60 commits after it (a
    // compositor may repaint its own frames from only its last commits'
    // damage); then the frames change only the globe's 700-pixel disc,
    // widened by the widest line.
    constexpr std::size_t whole_commits = 2 + 60;
    ASSERT_GT(commits.size(), whole_commits + 20) << "too few commits to see the frames' boxes";
    for (std::size_t i = 0; i < whole_commits; ++i) {
        EXPECT_EQ(commits[i].width, 1920) << "commit " << i;
        EXPECT_EQ(commits[i].height, 1080) << "commit " << i;
    }
    for (std::size_t i = whole_commits; i < commits.size(); ++i) {
        EXPECT_LE(commits[i].width, 720) << "commit " << i;
        EXPECT_LE(commits[i].height, 720) << "commit " << i;
    }
}

// The back end draws each frame into whichever buffer the compositor gave
// back, which holds a frame from before: nothing of an older frame may show,
// after a frame drawn on top of the last and after a change of background.
// sway shows whole buffers, so this holds the buffers' pixels; weston's
// test below holds the damage.
TEST(WaylandRepaintTest, EachFrameOnScreenIsThePictureItsCallsDrawWithNothingOfAnOlderFrame) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("frames");
    const std::filesystem::path probe = folder / "frames-probe";
    std::filesystem::copy_file(WIREGLOBE_FRAMES_PROBE, probe);
    UserProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    expect_each_frame_as_drawn(process, folder, [&] { return session.screenshot(); });
}

TEST(WaylandWaitTest, AQuietWaitLastsAsAskedAndAKeyEndsOneAtOnce) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("probe");
    const std::filesystem::path probe = folder / "wait-probe";
    std::filesystem::copy_file(WIREGLOBE_WAIT_PROBE, probe);
    UserProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    ASSERT_TRUE(wait_until([&] { return !process.running() || contains(process.standard_output(), "ready\n"); }, 30s))
        << process.standard_output();
    ASSERT_TRUE(process.running()) << process.standard_error();
    session.press_key();
    ASSERT_EQ(process.wait_for_exit(5s), exited_with(0)) << process.standard_error() << process.standard_output();

    std::istringstream lines(process.standard_output());
    std::string kind;
    int quiet_waits = 0;
    double longest_overshoot = 0;
    double input_took = -1;
    while (lines >> kind) {
        if (kind == "quiet") {
            double asked = 0;
            double took = 0;
            lines >> asked >> took;
            ++quiet_waits;
            longest_overshoot = std::max(longest_overshoot, took - asked);
            EXPECT_GE(took, asked) << "a wait of " << asked << " s with nothing to report ended early";
            EXPECT_LT(took, asked + 1.0) << "a wait of " << asked << " s went on";
        } else if (kind == "input") {
            lines >> input_took;
        }
    }
    std::printf("quiet waits at most %.3f ms longer than asked; a key ended a 10 s wait after %.3f s\n",
                longest_overshoot * 1000, input_took);
    EXPECT_EQ(quiet_waits, 20);
    EXPECT_GE(input_took, 0.0);
    EXPECT_LT(input_took, 5.0) << "a wait of 10 s went on after a key";
}

// The frame callbacks that came, in WAYLAND_DEBUG's log (a round trip's
// callback is not one).
long frame_callbacks_come(const std::string& log) {
    std::set<std::string> asked;
    long come = 0;
    std::istringstream lines(log);
    std::string line;
    char surface[64];
    char callback[64];
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] ");
        if (at == std::string::npos) continue;
        const char* text = line.c_str() + at + 2;
        if (std::sscanf(text, " -> wl_surface@%63[0-9].frame(new id wl_callback@%63[0-9]", surface, callback) == 2)
            asked.insert(callback);
        else if (std::sscanf(text, "wl_callback@%63[0-9].done(", callback) == 1 && asked.erase(callback) != 0)
            ++come;
    }
    return come;
}

// On an output that refreshes five times a second the compositor asks for
// five pictures a second, and the frame loop goes on at its own pace in
// between: its frames are not held back to the refresh, which would slow the
// spin to the refresh rate (motion is counted per frame).
TEST(WaylandWaitTest, FramesGoOnBetweenTheRefreshesOfASlowOutput) {
    SwaySession session(SwaySetup{"1920x1080@5Hz", {SwayOutput{1920, 1080, 1, 0, 5}}});
    const std::filesystem::path folder = session.make_user_folder("pace");
    const std::filesystem::path probe = folder / "pace-probe";
    std::filesystem::copy_file(WIREGLOBE_PACE_PROBE, probe);
    UserProcess process;
    process.start(session.user(), {probe.string()}, with_environment(session.client_environment(), {"WAYLAND_DEBUG=1"}),
                  folder, "probe");
    ASSERT_EQ(process.wait_for_exit(30s), exited_with(0)) << process.standard_error().substr(0, 2000);
    int frames = 0;
    ASSERT_EQ(std::sscanf(process.standard_output().c_str(), "frames %d", &frames), 1) << process.standard_output();
    const long callbacks = frame_callbacks_come(process.standard_error());
    std::printf("2 s at 5 Hz: %d frames, %ld frame callbacks\n", frames, callbacks);
    EXPECT_GE(callbacks, 3) << "the output did not refresh";
    EXPECT_LE(callbacks, 15) << "the output refreshed faster than asked";
    EXPECT_GE(frames, 3 * callbacks) << "the frames waited for the compositor's refreshes";
}

// --- while nothing is seen ---

// User and system CPU time of a process so far, seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int skipped = 0; skipped < 11; ++skipped) fields >> field;  // state to cmajflt
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long picture_commits(const std::string& log) {
    const std::vector<Commit> commits = commits_in(log);
    return std::count_if(commits.begin(), commits.end(), [](const Commit& commit) { return commit.attaches > 0; });
}

struct Unseen {
    std::string name;
    std::function<void(SwaySession&)> hide;
    std::function<void(SwaySession&)> show;
};
void PrintTo(const Unseen& unseen, std::ostream* out) { *out << unseen.name; }

class WaylandUnseenTest : public ::testing::TestWithParam<Unseen> {};

// The compositor sends no frame callbacks while nothing of the window can be
// seen: the saver commits nothing and rests, and once they come again it
// moves again and a key ends it.
TEST_P(WaylandUnseenTest, RestsWithoutCommittingThenMovesAgainAndAKeyEndsIt) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start({"WAYLAND_DEBUG=1"});
    ASSERT_TRUE(starts_animating(session, saver));
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census));
    const pid_t pid = saver.process().pid();

    GetParam().hide(session);
    std::this_thread::sleep_for(500ms);  // the last picture's callback given up on
    const long commits_before = picture_commits(saver.standard_error());
    const double cpu_before = cpu_seconds(pid);
    constexpr double unseen_seconds = 4.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(unseen_seconds));
    const double share = (cpu_seconds(pid) - cpu_before) / unseen_seconds;
    const long commits_while_unseen = picture_commits(saver.standard_error()) - commits_before;
    std::printf("unseen for %.0f s: %.2f %% of a core, %ld commits\n", unseen_seconds, share * 100,
                commits_while_unseen);
    EXPECT_LT(share, 0.01) << "the saver does not rest while nothing is seen";
    EXPECT_EQ(commits_while_unseen, 0) << "pictures committed that nothing shows";
    ASSERT_TRUE(saver.running()) << saver.standard_error().substr(0, 2000);

    GetParam().show(session);
    const auto shown_at = std::chrono::steady_clock::now();
    const Screenshot first = session.screenshot();
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == first); }, 1s))
        << "the globe stands still once it is seen again";
    std::printf("moving again %.0f ms after it was shown\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shown_at).count());
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(
    WhileUnseen, WaylandUnseenTest,
    ::testing::Values(Unseen{"CompositorStopped", [](SwaySession& s) { s.stop_compositor(); },
                             [](SwaySession& s) { s.continue_compositor(); }},
                      Unseen{"AnotherWorkspaceShown", [](SwaySession& s) { s.swaymsg({"workspace", "2"}); },
                             [](SwaySession& s) { s.swaymsg({"workspace", "1"}); }}),
    [](const ::testing::TestParamInfo<Unseen>& param_info) { return param_info.param.name; });

// Hidden behind another workspace the window gets no key or pointer, but a
// close request still reaches it, and ends the resting saver at once.
TEST(WaylandUnseenEndingTest, ACloseRequestWhileItRestsEndsItAtOnce) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    session.swaymsg({"workspace", "2"});
    std::this_thread::sleep_for(500ms);  // resting by now
    const double cpu_before = cpu_seconds(saver.process().pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpu_seconds(saver.process().pid()) - cpu_before, 0.01) << "not resting";
    session.swaymsg({"[pid=" + std::to_string(saver.process().pid()) + "]", "kill"});
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- endings ---

struct Ending {
    std::string name;
    std::function<void(SwaySession&, WaylandSaver&)> act;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// The first pointer report only records where the pointer is; a second move
// is the movement that ends it.
void move_until_it_ends(SwaySession& session, WaylandSaver& saver) {
    for (int attempt = 0; attempt < 3 && saver.running(); ++attempt) {
        session.move_pointer(40, 30);
        saver.wait_for_exit(300ms);
    }
}

// Whether the cursor's white pixels show around (x, y), a black part of the
// saver's screen or the grey desktop.
bool cursor_shows_at(SwaySession& session, int x, int y) {
    const Screenshot area = session.screenshot_with_cursor(x - 4, y - 4, 32, 32);
    for (int row = 0; row < area.height; ++row)
        for (int column = 0; column < area.width; ++column)
            if (area.at(column, row) == coast_white) return true;
    return false;
}

// A one-pixel move (15 twips, below the movement that ends it) brings the
// pointer onto the window, as a button goes to the surface under it. The
// pointer is the saver's once it hides the cursor.
void bring_pointer_to_the_window(SwaySession& session) {
    session.put_pointer(100, 100);
    session.move_pointer(1, 0);
    if (!wait_until([&] { return !cursor_shows_at(session, 101, 100); }, 5s))
        throw std::runtime_error("the pointer never came to the saver's window");
}

void press_in_place(SwaySession& session, const std::string& button) {
    bring_pointer_to_the_window(session);
    session.press_button(button);
}

class WaylandEndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(WaylandEndingTest, EndsWithStatus0AndLeavesNoWindowNorLock) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    const pid_t pid = saver.process().pid();
    GetParam().act(session, saver);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running " << exit_deadline.count() << " s after " << GetParam().name;
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
    EXPECT_FALSE(display_lock_held(session)) << "the one-copy lock outlived the saver";
    EXPECT_EQ(saver_lock_files(session.runtime_dir()), std::vector<std::string>{}) << "the lock file stayed behind";
    EXPECT_TRUE(wait_until([&] { return session.views_of(pid).empty(); }, 5s)) << "a window stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WaylandEndingTest,
    ::testing::Values(Ending{"Key", [](SwaySession& s, WaylandSaver&) { s.press_key("a"); }},
                      Ending{"Click", [](SwaySession& s, WaylandSaver&) { press_in_place(s, "button1"); }},
                      Ending{"Wheel", [](SwaySession& s, WaylandSaver&) { press_in_place(s, "button5"); }},
                      Ending{"Motion", move_until_it_ends},
                      Ending{"Close",
                             [](SwaySession& s, WaylandSaver& saver) {
                                 s.swaymsg({"[pid=" + std::to_string(saver.process().pid()) + "]", "kill"});
                             }}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

// A key or a button held down is one press: the saver ends on it, before
// the release.
struct HeldDown {
    std::string name;
    std::function<void(SwaySession&, UserProcess& holder)> press;
    std::function<void(SwaySession&, UserProcess& holder)> release;
};
void PrintTo(const HeldDown& held, std::ostream* out) { *out << held.name; }

class WaylandHeldDownTest : public ::testing::TestWithParam<HeldDown> {};

TEST_P(WaylandHeldDownTest, EndsItOnThePressBeforeTheRelease) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    UserProcess holder;
    GetParam().press(session, holder);
    const std::optional<ExitStatus> status = saver.wait_for_exit(2s);
    GetParam().release(session, holder);
    ASSERT_TRUE(status) << "still running 2 s into a press held down";
    EXPECT_EQ(*status, exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, WaylandHeldDownTest,
    ::testing::Values(
        // wtype lets the key go 3 s after it pressed it.
        HeldDown{"Key",
                 [](SwaySession& s, UserProcess& holder) {
                     holder.start(s.user(), {"wtype", "-P", "a", "-s", "3000", "-p", "a"}, s.client_environment(),
                                  s.make_user_folder("held"), "wtype");
                 },
                 [](SwaySession&, UserProcess& holder) {
                     EXPECT_EQ(holder.wait_for_exit(5s), exited_with(0)) << holder.standard_error();
                 }},
        HeldDown{"Button",
                 [](SwaySession& s, UserProcess&) {
                     bring_pointer_to_the_window(s);
                     s.swaymsg({"seat", "-", "cursor", "press", "button1"});
                 },
                 [](SwaySession& s, UserProcess&) { s.swaymsg({"seat", "-", "cursor", "release", "button1"}); }}),
    [](const ::testing::TestParamInfo<HeldDown>& param_info) { return param_info.param.name; });

// --- devices that come and go ---

// A keyboard or pointer unplugged and plugged in again, many times: the
// saver releases each one that goes, so the compositor frees its object
// (its delete_id in WAYLAND_DEBUG's log says so), takes each that comes, and
// the last one still ends it.
struct Replugged {
    std::string name;
    std::string interface;  // "wl_keyboard", "wl_pointer"
    std::function<void(SwaySession&)> unplug;
    std::function<void(SwaySession&)> plug;
    std::function<void(SwaySession&, WaylandSaver&)> end;
};
void PrintTo(const Replugged& replugged, std::ostream* out) { *out << replugged.name; }

// The seat's capabilities events the saver has had.
long capability_changes(const std::string& log) {
    long count = 0;
    for (std::size_t at = log.find(".capabilities("); at != std::string::npos; at = log.find(".capabilities(", at + 1))
        ++count;
    return count;
}

// Of one interface in the saver's WAYLAND_DEBUG log: the objects it asked
// the seat for, and those the compositor then freed (a delete_id of the
// object's id while it was one).
struct DeviceObjects {
    int made = 0;
    int freed = 0;
};
DeviceObjects device_objects(const std::string& log, const std::string& interface) {
    DeviceObjects objects;
    std::set<std::string> live;
    std::istringstream lines(log);
    std::string line;
    const std::string made_mark = "(new id " + interface + "@";
    while (std::getline(lines, line)) {
        if (const std::size_t at = line.find(made_mark); at != std::string::npos && contains(line, " -> wl_seat@")) {
            live.insert(line.substr(at + made_mark.size(), line.find(')', at) - at - made_mark.size()));
            ++objects.made;
        } else if (const std::size_t deleted = line.find("wl_display@1.delete_id("); deleted != std::string::npos) {
            const std::size_t from = deleted + std::string("wl_display@1.delete_id(").size();
            if (live.erase(line.substr(from, line.find(')', from) - from)) != 0) ++objects.freed;
        }
    }
    return objects;
}

class WaylandDevicesTest : public ::testing::TestWithParam<Replugged> {};

TEST_P(WaylandDevicesTest, EachDeviceThatGoesIsFreedAndTheOneThatComesBackEndsIt) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start({"WAYLAND_DEBUG=1"});
    ASSERT_TRUE(starts_animating(session, saver));
    constexpr int cycles = 20;
    long changes = capability_changes(saver.standard_error());
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (const auto& step : {GetParam().unplug, GetParam().plug}) {
            step(session);
            // The saver has the news before the next change: a device that
            // comes while it has not yet handled the last may lose its events.
            ASSERT_TRUE(wait_until([&] { return capability_changes(saver.standard_error()) > changes; }, 5s))
                << "cycle " << cycle << ": the saver heard nothing of the seat's change";
            changes = capability_changes(saver.standard_error());
        }
    }
    ASSERT_TRUE(saver.running()) << saver.standard_error().substr(0, 2000);
    GetParam().end(session, saver);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    const DeviceObjects objects = device_objects(saver.standard_error(), GetParam().interface);
    std::printf("%d cycles: %d %s objects made, %d freed by the compositor\n", cycles, objects.made,
                GetParam().interface.c_str(), objects.freed);
    EXPECT_EQ(objects.made, cycles + 1) << "a device that came back was not taken anew";
    EXPECT_EQ(objects.freed, cycles) << "the compositor kept the objects of devices that went";
    ASSERT_TRUE(status) << "the device plugged in again did not end it";
    EXPECT_EQ(*status, exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WaylandDevicesTest,
    ::testing::Values(Replugged{"Keyboard", "wl_keyboard", [](SwaySession& s) { s.unplug_keyboard(); },
                                [](SwaySession& s) { s.plug_keyboard(); },
                                [](SwaySession& s, WaylandSaver&) { s.press_key(); }},
                      Replugged{"Pointer", "wl_pointer", [](SwaySession& s) { s.unplug_pointer(); },
                                [](SwaySession& s) { s.plug_pointer(); }, move_until_it_ends}),
    [](const ::testing::TestParamInfo<Replugged>& param_info) { return param_info.param.name; });

// A slow drift (a pixel a step, 15 twips at any density) never ends it, on
// one output or across the edge between two; a 3-pixel move then does.
// Positions are the layout's: sway's wl_output puts every output at 0,0.
struct Drift {
    std::string name;
    std::vector<SwayOutput> outputs;
    int x, y;                   // where the pointer starts, in logical pixels
    int steps;                  // one pixel to the right each
    std::size_t windows_entered;
};
void PrintTo(const Drift& drift, std::ostream* out) { *out << drift.name; }

class WaylandPointerTest : public ::testing::TestWithParam<Drift> {};

// The surfaces that WAYLAND_DEBUG's log shows the pointer entering.
std::size_t pointer_surfaces_entered(const std::string& log) {
    std::set<std::string> surfaces;
    std::istringstream lines(log);
    std::string line;
    char surface[64];
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] wl_pointer@");
        if (at == std::string::npos) continue;
        const std::size_t enter = line.find(".enter(", at);
        if (enter != std::string::npos &&
            std::sscanf(line.c_str() + enter, ".enter(%*u, wl_surface@%63[0-9]", surface) == 1)
            surfaces.insert(surface);
    }
    return surfaces.size();
}

TEST_P(WaylandPointerTest, ADriftOfAPixelAStepKeepsItRunningAndA3PixelMoveEndsIt) {
    const Drift& drift = GetParam();
    SwaySetup setup;
    setup.name = drift.name;
    setup.outputs = drift.outputs;
    SwaySession session(setup);
    session.put_pointer(drift.x, drift.y);
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start({"WAYLAND_DEBUG=1"});
    ASSERT_TRUE(starts_animating(session, saver, drift.outputs.size()));
    // The pointer is the saver's once it hides the cursor.
    session.move_pointer(1, 0);
    ASSERT_TRUE(wait_until([&] { return !cursor_shows_at(session, drift.x + 1, drift.y); }, 5s))
        << "the pointer never came to the saver's window";
    for (int step = 1; step < drift.steps && saver.running(); ++step) session.move_pointer(1, 0);
    EXPECT_FALSE(saver.wait_for_exit(500ms)) << "a drift of " << drift.steps << " one-pixel steps ended it";
    session.move_pointer(3, 0);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0)) << "a 3-pixel move did not end it";
    // libwayland's log of what the compositor told the saver: the pointer
    // came into a window on each output the drift went over.
    EXPECT_EQ(pointer_surfaces_entered(saver.standard_error()), drift.windows_entered);
}

INSTANTIATE_TEST_SUITE_P(
    Drifts, WaylandPointerTest,
    ::testing::Values(Drift{"WithinOneOutput", {SwayOutput{}}, 900, 540, 20, 1},
                      Drift{"AcrossTwoOutputs", {SwayOutput{}, SwayOutput{}}, 1910, 540, 20, 2},
                      Drift{"AtScale2", {SwayOutput{3840, 2160, 2}}, 900, 540, 20, 1}),
    [](const ::testing::TestParamInfo<Drift>& param_info) { return param_info.param.name; });

// How the two copies name the same compositor in WAYLAND_DISPLAY (@ is the
// runtime folder, % the socket's name); where `moved_to` is set, the compositor's socket has been
// renamed so before either starts (and is named back for the tools after).
struct TwoCopies {
    std::string name;
    std::string first_display;
    std::string second_display;
    std::string moved_to = "";
};
void PrintTo(const TwoCopies& copies, std::ostream* out) { *out << copies.name; }

class WaylandOneCopyTest : public ::testing::TestWithParam<TwoCopies> {};

TEST_P(WaylandOneCopyTest, ASecondCopyEndsSilentlyAndTheFirstKeepsItsFullScreenWindow) {
    SwaySession session;
    const std::filesystem::path socket = session.runtime_dir() / session.display_name();
    auto display = [&](std::string text) {
        if (const std::size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, session.display_name());
        if (text[0] == '@') text.replace(0, 1, session.runtime_dir().string());
        return "WAYLAND_DISPLAY=" + text;
    };
    if (!GetParam().moved_to.empty()) std::filesystem::rename(socket, session.runtime_dir() / GetParam().moved_to);
    WaylandSaver first(session);
    first.write_data_file();
    first.start({display(GetParam().first_display)});
    const bool first_started =
        wait_until([&] { return !first.running() || display_lock_held(session); }, start_deadline);
    ASSERT_TRUE(first_started && first.running()) << first.standard_error();
    WaylandSaver second(session);
    second.write_data_file();
    second.start({display(GetParam().second_display)});
    const std::optional<ExitStatus> status = second.wait_for_exit(10s);
    if (!GetParam().moved_to.empty()) std::filesystem::rename(session.runtime_dir() / GetParam().moved_to, socket);
    ASSERT_TRUE(status) << "the second copy still runs";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(second.standard_error(), "");
    ASSERT_TRUE(starts_animating(session, first));
    const std::vector<std::string> views = session.views_of(first.process().pid());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(is_full_screen_form(views.front())) << views.front();
    session.press_key();
    EXPECT_EQ(first.wait_for_exit(exit_deadline), exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(
    Names, WaylandOneCopyTest,
    ::testing::Values(TwoCopies{"SameShortName", "%", "%"}, TwoCopies{"ShortNameAndAbsolutePath", "%", "@/%"},
                      TwoCopies{"RenamedSocketByNameAndByPath", "moved", "@/moved", "moved"}),
    [](const ::testing::TestParamInfo<TwoCopies>& param_info) { return param_info.param.name; });

// The cursor's white and black pixels on a grey desktop, or nothing but the
// saver's black where the globe is not.
TEST(WaylandCursorTest, HiddenOverTheSaversWindowAndBackOnceItEnds) {
    SwaySession session;
    session.put_pointer(100, 100);
    auto cursor_shows = [&] { return cursor_shows_at(session, 100, 100); };
    ASSERT_TRUE(cursor_shows()) << "the compositor draws no cursor to look for";
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    session.move_pointer(1, 0);  // onto the window, too little to end it
    EXPECT_TRUE(wait_until([&] { return !cursor_shows(); }, 5s)) << "the cursor shows over the saver";
    EXPECT_TRUE(saver.running());
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_TRUE(wait_until(cursor_shows, 5s)) << "the cursor stays hidden after the saver";
}

// --- outputs ---

SwaySetup two_outputs() {
    SwaySetup setup;
    setup.name = "TwoOutputs";
    setup.outputs = {SwayOutput{}, SwayOutput{}};
    return setup;
}

bool all_black(const Screenshot& shot) { return !lit_area(shot).any; }

TEST(WaylandOutputsTest, TwoOutputsShowOneGlobeAndOneBlackScreen) {
    SwaySession session(two_outputs());
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver, 2));
    // Until the compositor shows the black window, its output shows the desktop.
    Screenshot left;
    Screenshot right;
    auto globe_on = [](const Screenshot& shot) {
        const Census census = count_colours(shot, globe_centre(shot, 15.0));
        return census.grey > 200 && census.white > 50;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            left = session.screenshot("HEADLESS-1");
            right = session.screenshot("HEADLESS-2");
            return (globe_on(left) && all_black(right)) || (globe_on(right) && all_black(left));
        },
        start_deadline))
        << "left " << (all_black(left) ? "black" : "lit") << ", right " << (all_black(right) ? "black" : "lit");
    const Screenshot& globe = all_black(left) ? right : left;
    const Census census = count_colours(globe, globe_centre(globe, 15.0));
    EXPECT_EQ(census.other, 0);
    EXPECT_LT(census.farthest, 356);
}

TEST(WaylandOutputsTest, AnOutputAddedGetsABlackWindow) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    session.swaymsg({"create_output"});
    ASSERT_TRUE(starts_animating(session, saver, 2)) << "no window on the new output";
    Screenshot added;
    EXPECT_TRUE(wait_until([&] { return all_black(added = session.screenshot("HEADLESS-2")); }, 5s))
        << "the new output is not black: " << added.width << " x " << added.height << ", first pixel "
        << ::testing::PrintToString(added.at(0, 0)) << ", centre " << ::testing::PrintToString(added.at(added.width / 2, added.height / 2))
        << ::testing::PrintToString(session.views_of(saver.process().pid()));
    EXPECT_EQ(saver.standard_error(), "");
}

// An output unplugged: a sway nested in the headless one, whose output
// windows can be closed. The globe moves to the output left, in front of
// whatever workspace sway moved there.
TEST(WaylandOutputsTest, ThePicturesOutputUnpluggedMovesTheGlobeToTheOutputLeft) {
    SwaySession host;
    SwaySetup setup;
    setup.name = "NestedTwoOutputs";
    setup.outputs = {SwayOutput{1280, 720}, SwayOutput{1280, 720}};
    setup.host = &host;
    SwaySession session(setup);
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver, 2));
    auto globe_on = [&](const std::string& output) {
        const Screenshot shot = session.screenshot(output);
        const Census census = count_colours(shot, globe_centre(shot, 15.0));
        return census.grey > 2000 && census.white > 500;
    };
    std::string pictured;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const char* output : {"WL-1", "WL-2"})
                if (globe_on(output)) pictured = output;
            return !pictured.empty() || !saver.running();
        },
        start_deadline));
    ASSERT_FALSE(pictured.empty()) << "no globe on either output: " << saver.standard_error();
    const std::string left = pictured == "WL-1" ? "WL-2" : "WL-1";

    session.unplug_output(pictured);
    if (const std::optional<ExitStatus> ended = saver.wait_for_exit(2s))
        ADD_FAILURE() << "unplugging the globe's output ended it (" << ended->describe()
                      << "): " << saver.standard_error();
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census, left));
    const std::vector<std::string> views = session.views_of(saver.process().pid());
    ASSERT_EQ(views.size(), 1u) << "one window for the one output left";
    EXPECT_TRUE(is_full_screen_form(views.front())) << views.front();
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot(left) == shot); }, 5s)) << "the globe stands still";
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- live changes of the output ---

// The pixels where two screenshots differ; all of them where the sizes do.
long pixels_differing(const Screenshot& shot, const Screenshot& other) {
    if (shot.width != other.width || shot.height != other.height)
        return static_cast<long>(std::max(shot.width * shot.height, other.width * other.height));
    long differing = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!(shot.at(x, y) == other.at(x, y))) ++differing;
    return differing;
}

// The still frame as a picture of our own draws it, as a screenshot.
Screenshot still_frame_as_drawn(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    raster::Canvas canvas(pixels.data(), width, height, width * 4);
    raster::Picture picture(canvas, 15.0, 0, 0);
    PictureSurface surface(picture);
    draw_wayland_frame(wayland_still_frame, surface, width, height);
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    for (const std::uint32_t pixel : pixels)
        shot.rgb.insert(shot.rgb.end(), {static_cast<std::uint8_t>(pixel >> 16 & 0xff),
                                         static_cast<std::uint8_t>(pixel >> 8 & 0xff),
                                         static_cast<std::uint8_t>(pixel & 0xff)});
    return shot;
}

// The output's scale changed under a running picture, as a user changes it
// (swaymsg output ... scale N): sway sends the new wl_output scale, the new
// logical size and a configure of it. The output's device pixels stay, and
// so does the picture, pixel for pixel: no globe blown up past the edge, no
// lines broken into dashes by a compositor that shrinks them.
TEST(WaylandLiveScaleTest, AfterEachChangeOfTheOutputsScaleTheScreenShowsThePictureItShowedBefore) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("still");
    const std::filesystem::path probe = folder / "still-probe";
    std::filesystem::copy_file(WIREGLOBE_STILL_PROBE, probe);
    UserProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    ASSERT_TRUE(wait_until([&] { return !process.running() || contains(process.standard_output(), "shown\n"); }, 30s))
        << process.standard_output() << process.standard_error();
    ASSERT_TRUE(process.running()) << process.standard_error();

    const Screenshot drawn = still_frame_as_drawn(1920, 1080);
    Screenshot shot;
    EXPECT_TRUE(wait_until([&] { return (shot = session.screenshot("HEADLESS-1")) == drawn; }, 5s))
        << "at scale 1: " << pixels_differing(shot, drawn) << " pixels differ from the frame as drawn";
    Screenshot before = shot;
    for (const std::string scale : {"2", "1.5", "1"}) {
        session.swaymsg({"output", "HEADLESS-1", "scale", scale});
        const std::string outputs = session.swaymsg({"-t", "get_outputs", "-r"});
        ASSERT_TRUE(contains(outputs, "\"scale\": " + scale)) << outputs;
        EXPECT_TRUE(wait_until([&] { return (shot = session.screenshot("HEADLESS-1")) == before; }, 5s))
            << "at scale " << scale << ": " << pixels_differing(shot, before) << " of " << shot.width << " x "
            << shot.height << " pixels differ from the picture before the change";
        // A refit that comes late would show here.
        std::this_thread::sleep_for(300ms);
        shot = session.screenshot("HEADLESS-1");
        EXPECT_EQ(pixels_differing(shot, before), 0) << "at scale " << scale << ", 300 ms after the change";
        before = shot;
    }
    std::ofstream(folder / "stop").put('\n');
    EXPECT_EQ(process.wait_for_exit(10s), exited_with(0)) << process.standard_error();
    EXPECT_EQ(process.standard_error(), "");
}

// --- the window's state ---

// A rectangle of a view's JSON ("rect" is where it is on the screen), in logical pixels.
struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};
ViewRect rect_of(const std::string& view) {
    ViewRect rect;
    const std::size_t at = view.find("\"rect\": {");
    if (at == std::string::npos) return rect;
    auto number = [&](const std::string& name) {
        const std::size_t field = view.find("\"" + name + "\": ", at);
        return field == std::string::npos ? 0 : std::atoi(view.c_str() + field + name.size() + 4);
    };
    return {number("x"), number("y"), number("width"), number("height")};
}

// sway marks a tiled window maximised, as it does a full-screen one (for a
// client of xdg_wm_base version 1). Taken out of full screen between gaps
// of the output's shape, the saver's window is maximised at 1600 x 900:
// its buffer has the output's whole scale for that size, so the globe stays
// crisp and its size, its centre where it was read at the start.
TEST(WaylandWindowStateTest, TakenOutOfFullScreenBetweenGapsTheGlobeStaysCrispAndItsSize) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census, "HEADLESS-1"));

    const std::string window = "[pid=" + std::to_string(saver.process().pid()) + "]";
    session.swaymsg({"gaps", "horizontal", "all", "set", "160"});
    session.swaymsg({"gaps", "vertical", "all", "set", "90"});
    session.swaymsg({window, "fullscreen", "disable"});
    ViewRect rect;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::vector<std::string> views = session.views_of(saver.process().pid());
            if (views.size() != 1) return false;
            rect = rect_of(views.front());
            return !is_full_screen_form(views.front()) && rect.width == 1600 && rect.height == 900;
        },
        5s))
        << "not tiled at 1600 x 900: " << rect.width << " x " << rect.height;
    // The globe's centre in twips is the start's, the screen's centre, from the window's corner.
    const Centre centre{1920 / 2.0, globe_centre(shot, 15.0).y};
    // A frame caught before the refit is done has lit pixels beyond the
    // globe's disc: the wait is for the refitted picture, its size included.
    Pieces pieces;
    const bool crisp = wait_until(
        [&] {
            const Screenshot inside = session.screenshot("HEADLESS-1").crop(rect.x, rect.y, rect.width, rect.height);
            census = count_colours(inside, centre);
            pieces = connected_pieces(inside);
            return census.grey > 2000 && census.white > 500 && census.other == 0 && census.farthest > 330 &&
                   census.farthest < 356 && pieces.count < 300;
        },
        5s);
    EXPECT_TRUE(crisp) << "grey " << census.grey << ", white " << census.white << ", other " << census.other
                       << ", the farthest lit pixel " << census.farthest << " from the centre (330 to 356), "
                       << pieces.count << " pieces";
    EXPECT_LT(census.farthest, 356);
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- mutter, nested on a private Xvfb ---

// mutter 43 in its default layout mode at a whole scale says its logical
// size is the mode and configures the full-screen window at the mode over
// the scale: 960 x 540 for 1920 x 1080 at 2, and 682 x 384 for an odd
// 1365 x 768, whose density 1365 / 682 (2.0015) is 2 once snapped. Drawn at
// the whole scale the picture is the three colours only; drawn at the
// density as told, mutter shrinks it a little and blends every line. Its
// screen is the nested window on the Xvfb root, at the root's corner.
struct MutterCase {
    std::string name;
    int width, height;  // the mode
};
void PrintTo(const MutterCase& mutter_case, std::ostream* out) { *out << mutter_case.name; }

class WaylandMutterTest : public ::testing::TestWithParam<MutterCase> {};

TEST_P(WaylandMutterTest, AtScale2TheGlobeIsDrawnInTheOutputsDevicePixelsInTheThreeColoursOnly) {
    const MutterCase& mutter = GetParam();
    // The session puts the pointer over mutter's output before the saver
    // starts, as on a desk: else mutter draws its cursor in the corner.
    CompositorSession session({CompositorKind::mutter, mutter.width, mutter.height, 2});
    const std::filesystem::path folder = session.saver_folder();
    UserProcess saver;
    session.start_client(saver, {(folder / "wireglobe").string()}, folder);
    // At a whole scale 2 the buffer is 2 x 682 wide: the mode's last column
    // is mutter's own.
    const int width = mutter.width / 2 * 2;
    const int height = mutter.height / 2 * 2;
    Census census;
    const bool crisp = wait_until(
        [&] {
            const Screenshot shot = session.screenshot().crop(0, 0, width, height);
            census = count_colours(shot, globe_centre(shot, 7.5));
            return !saver.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_TRUE(crisp) << "not only black, (55, 55, 55) and (255, 255, 255): grey " << census.grey << ", white "
                       << census.white << ", other " << census.other;
    // The globe's outline lies 698 device pixels from its centre, past the screen's edges.
    EXPECT_GT(census.farthest, mutter.height / 2.0);
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, WaylandMutterTest,
                         ::testing::Values(MutterCase{"FullHd", 1920, 1080}, MutterCase{"OddMode", 1365, 768}),
                         [](const ::testing::TestParamInfo<MutterCase>& param_info) { return param_info.param.name; });

// --- cage, which maximises and never says full screen ---

// cage 0.1.4 configures its window with no size first and, once it shows
// something, maximised at the output's size, never full screen. The picture
// is drawn from the first configure that gives a size, full screen or not:
// no wait for a full-screen state that never comes. Here it takes tens of
// milliseconds; the bound leaves room for a loaded machine and a sanitizer
// build, yet fails a saver that waits out its 5 s for full screen.
TEST(WaylandCageTest, MaximisedAndNeverFullScreenItShowsTheGlobeAtOnce) {
    CompositorSession cage({CompositorKind::cage});
    const std::filesystem::path folder = cage.saver_folder();
    write_data_file(folder / "data.dat", sample_coastline());
    ASSERT_EQ(lit_area(cage.screenshot()).any, false) << "cage shows something before the saver";
    const auto started_at = std::chrono::steady_clock::now();
    UserProcess saver;
    cage.start_client(saver, {(folder / "wireglobe").string()}, folder);
    Screenshot shot;
    Census census;
    const bool shown = wait_until(
        [&] {
            shot = cage.screenshot();
            census = count_colours(shot, globe_centre(shot, 15.0));
            return !saver.running() || (census.grey > 200 && census.white > 50);
        },
        10s);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    ASSERT_TRUE(shown) << "no globe within 10 s: grey " << census.grey << ", white " << census.white;
    std::printf("the globe on cage's screen %.0f ms after the saver started\n", took * 1000);
    EXPECT_LT(took, 2.5) << "the first picture came " << took << " s after the start";
    EXPECT_EQ(census.other, 0);
    EXPECT_LT(census.farthest, 356);
    // cage has no virtual keyboard or pointer: a signal ends it.
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- faults ---

TEST(WaylandFaultTest, TheCompositorKilledEndsItWithOneLineAndStatus1) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    const auto killed_at = std::chrono::steady_clock::now();
    session.kill_compositor();
    const std::optional<ExitStatus> status = saver.wait_for_exit(1s);
    ASSERT_TRUE(status) << "still running a second after the compositor went";
    std::printf("ended %.1f ms after the compositor was killed\n",
                std::chrono::duration<double, std::milli>(saver.process().ended_at() - killed_at).count());
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "lost the connection to the Wayland compositor " + session.display_name());
    EXPECT_EQ(saver_lock_files(session.runtime_dir()), std::vector<std::string>{}) << "the lock file stayed behind";
}

// A compositor that hangs: it accepts connections and never says a word.
class SilentCompositor {
public:
    SilentCompositor(const std::filesystem::path& path, const DesktopUser& user) {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (listening_ < 0 || path.string().size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a socket at " + path.string());
        std::strcpy(address.sun_path, path.c_str());
        if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening_, 8) != 0)
            throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
        give_to(user, path);
        acceptor_ = std::thread([this] {
            while (!stopping_) {
                pollfd incoming{listening_, POLLIN, 0};
                if (poll(&incoming, 1, 50) > 0) {
                    const int accepted = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (accepted >= 0) {
                        accepted_.push_back(accepted);
                        ++connections_;
                    }
                }
            }
        });
    }
    ~SilentCompositor() {
        stopping_ = true;
        acceptor_.join();
        for (const int fd : accepted_) close(fd);
        close(listening_);
    }
    SilentCompositor(const SilentCompositor&) = delete;
    SilentCompositor& operator=(const SilentCompositor&) = delete;
    int connections() const { return connections_; }

private:
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::vector<int> accepted_;  // the acceptor's until it has stopped
    std::atomic<int> connections_{0};
    std::thread acceptor_;
};

// A compositor that never answers: the saver gives it 10 s for each wait
// before its first picture, then ends with one line that names the socket.
struct Unanswering {
    std::string name;
    std::string socket_name;  // "" for the session's own
    bool sway_stopped;
};
void PrintTo(const Unanswering& unanswering, std::ostream* out) { *out << unanswering.name; }

class WaylandUnansweringTest : public ::testing::TestWithParam<Unanswering> {};

TEST_P(WaylandUnansweringTest, EndsWithOneLineNamingTheSocketAfter10Seconds) {
    SwaySession session;
    std::optional<SilentCompositor> silent;
    std::string socket_name = session.display_name();
    if (!GetParam().socket_name.empty()) {
        socket_name = GetParam().socket_name;
        silent.emplace(session.runtime_dir() / socket_name, session.user());
    }
    if (GetParam().sway_stopped) session.stop_compositor();
    WaylandSaver saver(session);
    saver.write_data_file();
    const auto started_at = std::chrono::steady_clock::now();
    saver.start({"WAYLAND_DISPLAY=" + socket_name});
    const std::optional<ExitStatus> status = saver.wait_for_exit(20s);
    const double after = std::chrono::duration<double>(saver.process().ended_at() - started_at).count();
    if (GetParam().sway_stopped) session.continue_compositor();
    ASSERT_TRUE(status) << "still waiting 20 s after it started";
    std::printf("ended %.2f s after it started\n", after);
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_GE(after, 10.0) << "gave up before the compositor had its 10 s";
    expect_one_line(saver.standard_error(), "the Wayland compositor " + socket_name + " at " +
                                                (session.runtime_dir() / socket_name).string() +
                                                " did not answer within 10 seconds; it may be hung");
    if (silent) {
        EXPECT_EQ(silent->connections(), 1) << "the saver never reached the silent socket";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandUnansweringTest,
    ::testing::Values(Unanswering{"ASocketThatAcceptsAndStaysSilent", "wayland-silent", false},
                      Unanswering{"SwayStoppedBeforeItStarts", "", true}),
    [](const ::testing::TestParamInfo<Unanswering>& param_info) { return param_info.param.name; });

// A runtime folder that others can write is no place for the one-copy lock:
// another user holding it would end the saver at once, showing nothing. The
// saver reaches the compositor by its socket's whole path.
struct SharedFolder {
    std::string name;
    std::function<std::filesystem::path(SwaySession&)> make;
};
void PrintTo(const SharedFolder& folder, std::ostream* out) { *out << folder.name; }

class WaylandRuntimeFolderTest : public ::testing::TestWithParam<SharedFolder> {};

TEST_P(WaylandRuntimeFolderTest, OneOthersCanWriteEndsItWithOneLineAndNoWindow) {
    SwaySession session;
    const std::filesystem::path folder = GetParam().make(session);
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start({"XDG_RUNTIME_DIR=" + folder.string(),
                 "WAYLAND_DISPLAY=" + (session.runtime_dir() / session.display_name()).string()});
    const std::optional<ExitStatus> status = saver.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "still running with XDG_RUNTIME_DIR=" << folder;
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "XDG_RUNTIME_DIR " + folder.string() + " is not a private folder of yours");
    EXPECT_EQ(form_windows(session), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WaylandRuntimeFolderTest,
    ::testing::Values(SharedFolder{"Tmp", [](SwaySession&) { return std::filesystem::path("/tmp"); }},
                      SharedFolder{"WritableByItsGroup",
                                   [](SwaySession& s) {
                                       const std::filesystem::path folder = s.make_user_folder("shared");
                                       chmod(folder.c_str(), 0770);
                                       return folder;
                                   }}),
    [](const ::testing::TestParamInfo<SharedFolder>& param_info) { return param_info.param.name; });

// The text of data.dat's last record needs a font: without one the user is
// told which package to install, not shown an internal error.
TEST(WaylandFaultTest, WithoutAnyFontItEndsWithOneLineThatNamesThePackage) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    const std::filesystem::path no_fonts = saver.folder() / "no-fonts";
    std::filesystem::create_directory(no_fonts);
    std::ofstream(saver.folder() / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << no_fonts.string()
                                                 << "</dir>\n</fontconfig>\n";
    saver.start({"FONTCONFIG_FILE=" + (saver.folder() / "fonts.conf").string()});
    const std::optional<ExitStatus> status = saver.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "still running without a font";
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "no monospace font for the saver's text: ");
    EXPECT_NE(saver.standard_error().find("(Debian: fonts-dejavu-core)"), std::string::npos) << saver.standard_error();
}

// --- the idle hook ---

TEST(WaylandIdleTest, SwayidleStartsItAKeyEndsItAndTheNextIdleTimeStartsItAgain) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("idle");
    write_data_file(folder / "data.dat", sample_coastline());
    UserProcess swayidle;
    swayidle.start(session.user(), {"swayidle", "-w", "timeout", "1", "exec " + session.saver_binary().string()},
                   session.client_environment(), folder, "swayidle");
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(wait_until([&] { return form_windows(session) == 1; }, start_deadline))
            << "round " << round << ": swayidle did not start the saver; swayidle says: " << swayidle.standard_error();
        // The saver's first frames are drawn: the lock is held by then.
        ASSERT_TRUE(wait_until([&] { return display_lock_held(session); }, 5s));
        session.press_key();
        EXPECT_TRUE(wait_until([&] { return form_windows(session) == 0 && !display_lock_held(session); }, 2s))
            << "round " << round << ": a key did not end it";
    }
    EXPECT_TRUE(swayidle.running()) << swayidle.standard_error();
    const std::string said = swayidle.standard_error();
    EXPECT_FALSE(contains(said, "wireglobe:")) << said;
}

// --- weston, a second compositor ---

class WestonTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = std::make_unique<DesktopFolder>(desktop_user(), "wireglobe-weston");
        user_ = desktop_->user();
        folder_ = desktop_->path();
        runtime_dir_ = desktop_->runtime_dir();
        saver_folder_ = desktop_->make_user_folder("saver");
        std::filesystem::copy_file(WIREGLOBE_BINARY, saver_folder_ / "wireglobe");
        write_data_file(saver_folder_ / "data.dat", sample_coastline());
        const std::vector<std::string> environment = with_sanitizer_options(desktop_->environment());
        std::vector<std::string> arguments{"weston",       "--backend=headless-backend.so", "--socket=wireglobe-weston",
                                           "--width=1280", "--height=800", "--idle-time=0", "--no-config"};
        for (const std::string& argument : more_arguments()) arguments.push_back(argument);
        weston_.start(user_, arguments, environment, folder_, "weston");
        if (!wait_until([&] { return !weston_.running() || std::filesystem::exists(runtime_dir_ / "wireglobe-weston"); },
                        10s) ||
            !weston_.running()) {
            const std::string log = weston_.standard_error() + weston_.standard_output();
            GTEST_SKIP() << "weston does not run headless here: "
                         << (weston_.running() ? "no socket within 10 s" : weston_.wait_for_exit(0ms)->describe())
                         << "; its log ends: " << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        }
        environment_ = environment;
        saver_environment_ = with_environment(environment, {"WAYLAND_DISPLAY=wireglobe-weston"});
    }
    void TearDown() override {
        saver_.kill_now();
        weston_.kill_now();
        desktop_.reset();
    }
    virtual std::vector<std::string> more_arguments() const { return {}; }
    void start_saver() {
        saver_.start(user_, {(saver_folder_ / "wireglobe").string()}, saver_environment_, saver_folder_, "saver");
    }
    // Runs for a while with nothing to say, then holds its lock.
    ::testing::AssertionResult keeps_running() {
        if (wait_until([&] { return !saver_.running(); }, 2s))
            return ::testing::AssertionFailure()
                   << "the saver ended (" << saver_.wait_for_exit(0ms)->describe() << "): " << saver_.standard_error();
        const std::filesystem::path lock = saver_lock_file(runtime_dir_, weston_.pid());
        if (!std::filesystem::exists(lock)) return ::testing::AssertionFailure() << "no lock file " << lock;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DesktopFolder> desktop_;
    DesktopUser user_;
    std::filesystem::path folder_;
    std::filesystem::path runtime_dir_;
    std::filesystem::path saver_folder_;
    std::vector<std::string> environment_;  // neither WAYLAND_DISPLAY nor DISPLAY
    std::vector<std::string> saver_environment_;
    UserProcess weston_;
    UserProcess saver_;
};

TEST_F(WestonTest, RunsUntilASignalEndsIt) {
    start_saver();
    ASSERT_TRUE(keeps_running());
    saver_.send_signal(SIGTERM);
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver_.standard_error(), "");
    EXPECT_EQ(saver_lock_files(runtime_dir_), std::vector<std::string>{}) << "the lock file stayed behind";
}

TEST_F(WestonTest, EndsWithOneLineWhenWestonGoes) {
    start_saver();
    ASSERT_TRUE(keeps_running());
    weston_.kill_now();
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), exited_with(1));
    expect_one_line(saver_.standard_error(), "lost the connection to the Wayland compositor wireglobe-weston");
    EXPECT_EQ(saver_lock_files(runtime_dir_), std::vector<std::string>{}) << "the lock file stayed behind";
}

// --- weston's Xwayland: the X11 saver on a Wayland desktop ---

// weston with its Xwayland, which it starts when the first X client comes;
// its X window manager runs inside weston, so a fault there ends the desktop.
class WestonXwaylandTest : public WestonTest {
protected:
    std::vector<std::string> more_arguments() const override { return {"--xwayland"}; }
    void SetUp() override {
        WestonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // weston picks a free display number and says which in its log.
        const std::string marker = "xserver listening on display ";
        std::string log;
        if (!wait_until([&] { return contains(log = weston_.standard_error(), marker); }, 10s))
            GTEST_SKIP() << "weston offers no Xwayland here: " << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        const std::size_t at = log.find(marker) + marker.size();
        x_display_name_ = log.substr(at, log.find_first_of(" \n", at) - at);
        saver_environment_ = with_environment(environment_, {"DISPLAY=" + x_display_name_});
        // Xwayland lets in only clients of weston's own user: the tests' own
        // connection is let in by that user, as xhost does it.
        if (user_.switch_to) {
            const passwd* tests_user = getpwuid(getuid());
            ASSERT_NE(tests_user, nullptr);
            UserProcess xhost;
            xhost.start(user_, {"xhost", std::string("+si:localuser:") + tests_user->pw_name}, saver_environment_,
                        folder_, "xhost");
            ASSERT_EQ(xhost.wait_for_exit(start_deadline), exited_with(0)) << xhost.standard_error();
        }
    }
    void TearDown() override {
        // Xlib ends the process when it finds its server gone: a connection
        // to a weston that died is left as it is.
        if (x_display_ != nullptr && weston_.running()) XCloseDisplay(x_display_);
        WestonTest::TearDown();
    }
    // The tests' own X client; the first one to connect starts Xwayland.
    Display* x_display() {
        if (x_display_ == nullptr) x_display_ = XOpenDisplay(x_display_name_.c_str());
        return x_display_;
    }
    // Whether a viewable top-level window titled Form1 is on the X display.
    bool form_shown() {
        Display* display = x_display();
        if (display == nullptr) return false;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool shown = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes{};
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                    XFetchName(display, children[i], &name) && name != nullptr)
                    shown = std::string(name) == "Form1";
                if (name != nullptr) XFree(name);
            }
            if (children != nullptr) XFree(children);
        }
        return shown;
    }
    std::string weston_log_end() const {
        const std::string log = weston_.standard_error() + weston_.standard_output();
        return log.substr(log.size() > 800 ? log.size() - 800 : 0);
    }

    std::string x_display_name_;
    Display* x_display_ = nullptr;
};

// The saver started with DISPLAY only, as an X11 client of weston's
// Xwayland: it shows its window and runs, weston outlives its start by
// seconds, and a key ends it with weston still there.
TEST_F(WestonXwaylandTest, TheX11SaverRunsAndWestonLivesOn) {
    start_saver();
    ASSERT_TRUE(wait_until([&] { return !saver_.running() || !weston_.running() || form_shown(); }, start_deadline))
        << "no Form1 window on " << x_display_name_;
    ASSERT_TRUE(weston_.running()) << "weston ended (" << weston_.wait_for_exit(0ms)->describe()
                                   << ") when the saver started: " << weston_log_end();
    ASSERT_TRUE(saver_.running()) << "the saver ended (" << saver_.wait_for_exit(0ms)->describe()
                                  << "): " << saver_.standard_error();
    EXPECT_TRUE(form_shown()) << "no Form1 window on " << x_display_name_;

    // Long enough for a fault in weston's handling of the window to end it.
    EXPECT_FALSE(wait_until([&] { return !weston_.running() || !saver_.running(); }, 3s));
    ASSERT_TRUE(weston_.running()) << "weston ended (" << weston_.wait_for_exit(0ms)->describe()
                                   << "): " << weston_log_end();
    ASSERT_TRUE(saver_.running()) << saver_.standard_error();

    Display* display = x_display();
    ASSERT_NE(display, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver_.standard_error(), "");
    EXPECT_TRUE(weston_.running()) << weston_log_end();
}

// weston's headless back end with the pixman renderer repaints only what a
// commit damages, and its screenshooter (weston --debug) reads the whole
// output back: a frame whose damage leaves out what the frame before drew
// shows that frame's lines, and a pixel's unused byte of 0 comes out black.
TEST(WestonDamageTest, EachFrameOnScreenIsThePictureItsCallsDrawWithNothingOfAnOlderFrame) {
    CompositorSession weston({CompositorKind::weston, 1280, 800, 1});
    const std::filesystem::path folder = weston.make_user_folder("frames");
    const std::filesystem::path probe = folder / "frames-probe";
    std::filesystem::copy_file(WIREGLOBE_FRAMES_PROBE, probe);
    UserProcess process;
    weston.start_client(process, {probe.string()}, folder);
    expect_each_frame_as_drawn(process, folder, [&] { return weston.screenshot(); });
}

// --- which desktop ---

struct Choice {
    std::string name;
    std::vector<std::string> environment;  // besides PATH and HOME
    std::string error;                     // the whole line after "wireglobe: "
};
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

class DesktopChoiceTest : public ::testing::TestWithParam<Choice> {};

TEST_P(DesktopChoiceTest, WithoutADesktopEndsWithOneLineAndStatus1) {
    SaverProcess place;  // a private folder with data.dat
    place.write_data_file();
    const std::filesystem::path runtime_dir = place.folder() / "runtime";
    std::filesystem::create_directory(runtime_dir);
    chmod(runtime_dir.c_str(), 0700);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + place.folder().string()};
    for (std::string variable : GetParam().environment) {
        const std::string marker = "@RUNTIME@";
        if (const std::size_t at = variable.find(marker); at != std::string::npos)
            variable.replace(at, marker.size(), runtime_dir.string());
        environment.push_back(variable);
    }
    UserProcess saver;
    saver.start(DesktopUser{getuid(), getgid(), false}, {WIREGLOBE_BINARY}, with_sanitizer_options(environment),
                place.folder(), "saver");
    const std::optional<ExitStatus> status = saver.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_EQ(saver.standard_error(), "wireglobe: " + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DesktopChoiceTest,
    ::testing::Values(
        Choice{"NeitherWaylandNorX11",
               {},
               "no desktop to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set; run wireglobe from a "
               "desktop session"},
        Choice{"NoCompositorAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-77", "XDG_RUNTIME_DIR=@RUNTIME@"},
               "cannot connect to the Wayland compositor wayland-77 (No such file or directory), and DISPLAY is not "
               "set for X11 either"},
        Choice{"NoRuntimeFolderAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-1"},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and DISPLAY is not set "
               "for X11 either"},
        Choice{"EmptyRuntimeFolderAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR="},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and DISPLAY is not set "
               "for X11 either"},
        // "not-a-display" has no colon: Xlib refuses it without reaching for any server.
        Choice{"NoXServer",
               {"DISPLAY=not-a-display"},
               "cannot open the X display not-a-display: check that the X server runs and that DISPLAY names it"},
        Choice{"NoCompositorAndNoXServer",
               {"WAYLAND_DISPLAY=wayland-77", "XDG_RUNTIME_DIR=@RUNTIME@", "DISPLAY=not-a-display"},
               "cannot connect to the Wayland compositor wayland-77 (No such file or directory), and cannot open the "
               "X display not-a-display: check that the X server runs and that DISPLAY names it"},
        Choice{"EmptyRuntimeFolderAndNoXServer",
               {"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=", "DISPLAY=not-a-display"},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and cannot open the X "
               "display not-a-display: check that the X server runs and that DISPLAY names it"}),
    [](const ::testing::TestParamInfo<Choice>& param_info) { return param_info.param.name; });

// Every Wayland desktop with Xwayland sets both; the X display here is one
// the saver's user could open.
TEST(DesktopChoiceBothTest, WithWaylandAndX11BothAtHandItRunsNativelyOnWayland) {
    XSession x_session;
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start({"DISPLAY=" + x_session.display_name()});
    ASSERT_TRUE(starts_animating(session, saver));
    EXPECT_TRUE(x_session.viewable_windows_named("Form1").empty()) << "a window on the X display";
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

TEST(DesktopChoiceFallbackTest, WithoutAWaylandCompositorItRunsOnX11) {
    XSession x_session;
    SaverProcess place;
    place.write_data_file();
    UserProcess saver;
    saver.start(DesktopUser{getuid(), getgid(), false}, {WIREGLOBE_BINARY},
                with_sanitizer_options({"PATH=/usr/bin:/bin", "HOME=" + place.folder().string(),
                                        "DISPLAY=" + x_session.display_name(), "WAYLAND_DISPLAY=wayland-77",
                                        "XDG_RUNTIME_DIR=" + place.folder().string()}),
                place.folder(), "saver");
    ASSERT_TRUE(wait_until([&] { return !saver.running() || !x_session.viewable_windows_named("Form1").empty(); },
                           start_deadline))
        << saver.standard_error();
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    x_session.key_down(0x61);  // XK_a
    x_session.key_up(0x61);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
