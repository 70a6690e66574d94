// The real saver under every compositor a user may run that runs headless on
// Debian 12 without a GPU (sway, weston, cage, phoc, kwin_wayland, mutter,
// Mir; wayfire and gamescope need a GPU, labwc, river and hikari are not
// packaged): one table of them and the same checks for each, where it can
// do them. compositor_session.h says how each is started, how its screen is
// read and how input reaches it; sway's own behaviours have their tests in
// the wayland_*_e2e_test.cpp files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/wayland/compositor_session.h"
#include "tests/e2e/wayland/frames_on_screen.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto exit_deadline = 1s;
constexpr auto start_deadline = 20s;

// The compositors, and what of each the checks can use.
struct CompositorRow {
    CompositorKind kind;
    std::vector<double> scales;       // the picture is checked at each; fractional ones where the compositor has them
    std::vector<double> live_scales;  // from 1, the output's scale changed to each in turn while the saver runs
};

// weston and mutter (in its default layout mode) have whole scales only;
// cage shows wlroots' headless default output and has no way to set it. Mir
// 2.12 has no wp_viewporter, so a fractional scale is drawn at the next whole
// one and shrunk (blurred) by Mir. At 1.75 a 1920x1080 output's logical size
// is not whole (1097.14 x 617.14): sway and phoc show the buffer through a
// viewport of 1097 x 617 on 1920 x 1079 pixels and blur it, whatever a
// client sends, so there 1.75 is judged by the globe's size and place only,
// live; kwin shows it crisp. At 3 the globe needs a 3840x2160 output to fit. Mir, weston and cage cannot change a scale
// live (why_no_live_scale()).
const std::vector<CompositorRow> compositors{
    {CompositorKind::sway, {1, 2, 1.5, 1.25, 3}, {2, 1.5, 1.25, 1.75, 3, 1}},
    {CompositorKind::weston, {1, 2}, {}},
    {CompositorKind::cage, {1}, {}},
    {CompositorKind::phoc, {1, 2, 1.5, 1.25, 3}, {2, 1.5, 1.25, 1.75, 3, 1}},
    {CompositorKind::kwin, {1, 2, 1.5, 1.25, 1.75, 3}, {2, 1.5, 1.25, 1.75, 3, 1}},
    {CompositorKind::mutter, {1, 2}, {2, 1}},
    {CompositorKind::mir, {1, 2}, {}},
};

std::string row_name(CompositorKind kind, double scale = 1) {
    std::string name = compositor_name(kind);
    if (scale != 1) {
        std::ostringstream text;
        text << "_Scale" << scale;
        name += text.str();
        std::replace(name.begin(), name.end(), '.', '_');
    }
    return name;
}

std::vector<CompositorSetup> every_scale() {
    std::vector<CompositorSetup> setups;
    for (const CompositorRow& row : compositors)
        for (const double scale : row.scales)
            setups.push_back({row.kind, scale >= 3 ? 3840 : 1920, scale >= 3 ? 2160 : 1080, scale});
    return setups;
}

std::vector<CompositorSetup> at_scale_1(bool live_scale_only = false) {
    std::vector<CompositorSetup> setups;
    for (const CompositorRow& row : compositors)
        if (!live_scale_only || !row.live_scales.empty()) setups.push_back({row.kind, 1920, 1080, 1});
    return setups;
}

}  // namespace

void PrintTo(const CompositorSetup& setup, std::ostream* out) { *out << row_name(setup.kind, setup.scale); }

namespace {

std::string setup_name(const ::testing::TestParamInfo<CompositorSetup>& info) {
    return row_name(info.param.kind, info.param.scale);
}

// A saver run as the desktop's user from a folder with the shipped data.dat.
struct Saver {
    explicit Saver(CompositorSession& desktop) : session(desktop), folder(desktop.saver_folder()) {}
    void start(const std::vector<std::string>& extra_environment = {}) {
        session.start_client(process, {(folder / "wireglobe").string()}, folder, extra_environment);
    }
    CompositorSession& session;
    std::filesystem::path folder;
    ChildProcess process;
};

// The parked cursor's corner made black: the globe never reaches it.
void blacken_corner(Screenshot& shot, int size) {
    for (int y = std::max(0, shot.height - size); y < shot.height; ++y)
        for (int x = std::max(0, shot.width - size); x < shot.width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + x) * 3;
            shot.rgb[at] = shot.rgb[at + 1] = shot.rgb[at + 2] = 0;
        }
}

// Waits for the globe in only the saver's three colours on the output.
::testing::AssertionResult shows_globe(CompositorSession& session, Saver& saver, Screenshot& shot, Census& census) {
    const double twips_per_pixel = 15.0 / session.setup().scale;
    const bool shown = wait_until(
        [&] {
            shot = session.screenshot();
            blacken_corner(shot, session.parked_cursor_size());
            census = count_colours(shot, globe_centre(shot, twips_per_pixel));
            return !saver.process.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    if (shown && saver.process.running()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no globe in only black, (55, 55, 55) and (255, 255, 255) on " << shot.width << " x " << shot.height
           << ": grey " << census.grey << ", white " << census.white << ", other " << census.other
           << (saver.process.running() ? "" : ", the saver ended: " + saver.process.standard_error());
}

// The same, where the picture is not looked at again.
::testing::AssertionResult shows_globe(CompositorSession& session, Saver& saver) {
    Screenshot shot;
    Census census;
    return shows_globe(session, saver, shot, census);
}

// When, from the saver's first message to the compositor, the first
// configure that gives a size and the configure of a window that covers the
// output were acknowledged, and when the first picture after the window's
// first (black) buffer was committed, as libwayland's WAYLAND_DEBUG log
// stamps them (microseconds of the real time, wrapping at 2^32); -1 for what
// never came.
struct StartTimes {
    double sized_ms = -1;
    double covered_ms = -1;
    double first_picture_ms = -1;
};

StartTimes start_times(const std::string& log, int logical_width, int logical_height) {
    constexpr double clock_wraps_ms = 4294967.296;
    StartTimes times;
    double first_ms = -1;
    bool covering_configure = false;
    bool sized_configure = false;
    std::string pending_attach;         // the surface whose next commit shows a buffer
    std::vector<std::string> attached;  // a surface's name once for each commit with a buffer
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned whole = 0;
        unsigned micro = 0;
        const std::size_t at = line.find("] ");
        if (at == std::string::npos || std::sscanf(line.c_str(), "[%u.%u]", &whole, &micro) != 2) continue;
        const double ms = whole + micro / 1000.0;
        if (first_ms < 0) first_ms = ms;
        const double since = std::fmod(ms - first_ms + clock_wraps_ms, clock_wraps_ms);
        const char* text = line.c_str() + at + 2;
        char surface[64];
        int width = 0;
        int height = 0;
        if (std::sscanf(text, "xdg_toplevel@%*u.configure(%d, %d,", &width, &height) == 2) {
            covering_configure = width == logical_width && height == logical_height;
            sized_configure = width > 0 && height > 0;
        } else if (std::strstr(text, "-> xdg_surface@") == text + 1 && std::strstr(text, ".ack_configure(")) {
            if (sized_configure && times.sized_ms < 0) times.sized_ms = since;
            if (covering_configure && times.covered_ms < 0) times.covered_ms = since;
        } else if (std::sscanf(text, " -> wl_surface@%63[0-9]", surface) != 1) {
            continue;
        } else if (std::strstr(text, ".attach(wl_buffer@") != nullptr) {
            pending_attach = surface;
        } else if (std::strstr(text, ".commit()") != nullptr && pending_attach == surface) {
            pending_attach.clear();
            if (std::count(attached.begin(), attached.end(), surface) == 1 && times.first_picture_ms < 0)
                times.first_picture_ms = since;
            attached.emplace_back(surface);
        }
    }
    return times;
}

void expect_one_line(const std::string& error, const std::string& start) {
    EXPECT_EQ(error.rfind("wireglobe: " + start, 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// --- the picture, at each scale of each compositor ---

class CompositorPictureTest : public ::testing::TestWithParam<CompositorSetup> {};

// Full screen (cage maximises instead: a window of the whole output) and the
// first picture at once, then the globe on the screen in the output's device
// pixels, at its density. The times are printed: here they are tens of
// milliseconds. The bounds leave room for a loaded machine and a sanitizer
// build, and the compositor's own pace, yet fail a saver that waits out its
// 5 s for a full-screen state before it draws.
TEST_P(CompositorPictureTest, CoversTheOutputAndShowsTheGlobeAtOnceInOnlyItsThreeColours) {
    CompositorSession session(GetParam());
    Saver saver(session);
    saver.start({"WAYLAND_DEBUG=1"});
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, shot, census)) << session.compositor_log().substr(0, 2000);
    const double scale = session.setup().scale;
    EXPECT_EQ(shot.width, session.device_width()) << "the output's device pixels";
    EXPECT_EQ(shot.height, session.device_height());
    EXPECT_LT(census.farthest, 356 * scale) << "the globe drawn at another density";
    EXPECT_GT(census.farthest, 330 * scale);
    const Pieces pieces = connected_pieces(shot);
    EXPECT_GT(pieces.largest, (census.grey + census.white) / 2) << "the lines fall apart";

    const int logical_width = static_cast<int>(std::lround(session.device_width() / scale));
    const int logical_height = static_cast<int>(std::lround(session.device_height() / scale));
    const StartTimes times = start_times(saver.process.standard_error(), logical_width, logical_height);
    std::printf("%s: a window of the whole output %.1f ms and the first picture %.1f ms after the first message, "
                "%.1f ms after the first sized configure; the largest piece %ld of %ld pixels\n",
                row_name(GetParam().kind, GetParam().scale).c_str(), times.covered_ms, times.first_picture_ms,
                times.first_picture_ms - times.sized_ms, pieces.largest, census.grey + census.white);
    EXPECT_GE(times.covered_ms, 0) << "no configure of " << logical_width << " x " << logical_height;
    EXPECT_LT(times.covered_ms, 2500);
    ASSERT_GE(times.sized_ms, 0) << "no configure that gives a size";
    EXPECT_GE(times.first_picture_ms, 0) << "no picture after the black buffer";
    EXPECT_LT(times.first_picture_ms - times.sized_ms, 2500) << "the first picture waited for something";
}

// The frames probe draws fixed frames through the back end: each must come
// out on the screen exactly as our own raster draws it at the output's density.
TEST_P(CompositorPictureTest, EachFrameOnScreenIsThePictureItsCallsDrawAtTheOutputsDensity) {
    CompositorSession session(GetParam());
    if (!session.why_no_still_screenshot().empty())
        GTEST_SKIP() << "no screenshot of a still picture: " << session.why_no_still_screenshot();
    const std::filesystem::path folder = session.make_user_folder("frames");
    const std::filesystem::path probe = folder / "frames-probe";
    std::filesystem::copy_file(WIREGLOBE_FRAMES_PROBE, probe);
    ChildProcess process;
    session.start_client(process, {probe.string()}, folder);
    expect_each_frame_as_drawn(
        process, folder, [&] { return session.screenshot(); }, GetParam().scale, {}, session.parked_cursor_size());
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorPictureTest, ::testing::ValuesIn(every_scale()), setup_name);

// --- a live change of scale, where the compositor can make one ---

class CompositorLiveScaleTest : public ::testing::TestWithParam<CompositorSetup> {};

// Whether the globe is drawn whole where it was at the start: only the three
// colours, no lit pixel beyond its disc (330 to 356 pixels from its centre
// at 96 dpi), its middle in place and its lines in one piece. Where the
// compositor blurs (sway and phoc at a logical size that is not whole), only its size
// and place.
::testing::AssertionResult globe_in_place(const Screenshot& shot, Centre centre, bool blurred = false) {
    const Census census = count_colours(shot, centre);
    const LitArea lit = lit_area(shot);
    const Pieces pieces = connected_pieces(shot);
    const double middle_x = (lit.left + lit.right) / 2.0;
    const double middle_y = (lit.top + lit.bottom) / 2.0;
    const bool sharp = census.other == 0 && pieces.count < 300 && pieces.largest > (census.grey + census.white) / 2;
    if ((blurred || sharp) && census.farthest > 330 && census.farthest < 356 && std::abs(middle_x - centre.x) < 12 &&
        std::abs(middle_y - centre.y) < 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "other colours " << census.other << ", farthest lit pixel "
                                         << census.farthest << ", the lit middle " << middle_x << "," << middle_y
                                         << " for " << centre.x << "," << centre.y << ", " << pieces.count
                                         << " pieces, the largest " << pieces.largest << " of "
                                         << census.grey + census.white << " pixels";
}

std::vector<double> live_scales_of(CompositorKind kind) {
    for (const CompositorRow& row : compositors)
        if (row.kind == kind) return row.live_scales;
    return {};
}

bool logical_size_whole(int device_pixels, double scale) {
    const double logical = device_pixels / scale;
    return std::abs(logical - std::round(logical)) < 1e-9;
}

// The output's mode stays 1920x1080 while its scale goes from 1 through the
// row's scales, whole and fractional, with the pointer resting away from the
// top left corner (where a re-report at the new scale would be no jump):
// the compositor puts the pointer at its new logical place and tells the
// saver between the output's new values and their "done", which is no move
// of the hand. After each change the globe keeps the size and place it had
// at the start, in whole one-pixel lines, and it still does after a quiet
// second; then a move of the pointer ends it. The globe moves, so it is its
// shape that is held to the start's, not its pixels.
TEST_P(CompositorLiveScaleTest, AScaleChangeUnderAStillPointerIsNoMoveAndTheGlobeKeepsItsSizeAndPlace) {
    CompositorSession session(GetParam());
    Saver saver(session);
    saver.start();
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, shot, census));
    const Centre centre = globe_centre(shot, 15.0);
    ASSERT_TRUE(globe_in_place(shot, centre)) << "at the start";
    // The saver learns where the still pointer is.
    for (int nudge = 0; nudge < 2; ++nudge) {
        session.nudge_pointer();
        saver.process.wait_for_exit(200ms);
    }
    ASSERT_TRUE(saver.process.running()) << "a one-pixel nudge ended it: " << saver.process.standard_error();
    for (const double scale : live_scales_of(GetParam().kind)) {
        SCOPED_TRACE("at scale " + std::to_string(scale));
        session.set_scale(scale);
        const bool wlroots = GetParam().kind == CompositorKind::sway || GetParam().kind == CompositorKind::phoc;
        const bool blurred = wlroots && (!logical_size_whole(session.device_width(), scale) ||
                                         !logical_size_whole(session.device_height(), scale));
        ::testing::AssertionResult in_place = ::testing::AssertionFailure();
        wait_until(
            [&] {
                shot = session.screenshot();
                blacken_corner(shot, session.parked_cursor_size());
                in_place = globe_in_place(shot, centre, blurred);
                return !saver.process.running() || in_place;
            },
            5s);
        ASSERT_TRUE(saver.process.running()) << "ended by the change: " << saver.process.standard_error();
        EXPECT_TRUE(in_place);
        // A late refit, a stale copy or a late re-report of the pointer shows
        // after a quiet second and a half.
        saver.process.wait_for_exit(1500ms);
        ASSERT_TRUE(saver.process.running()) << "ended after the change: " << saver.process.standard_error();
        shot = session.screenshot();
        blacken_corner(shot, session.parked_cursor_size());
        EXPECT_TRUE(globe_in_place(shot, centre, blurred)) << "a quiet second and a half after the change";
        // A hand's one-pixel nudge at the new scale is no move either, also
        // where the pointer was re-reported before the density followed.
        session.nudge_pointer();
        saver.process.wait_for_exit(300ms);
        ASSERT_TRUE(saver.process.running()) << "a nudge after the change ended it: " << saver.process.standard_error();
    }
    EXPECT_EQ(saver.process.standard_error(), "");
    for (int attempt = 1; attempt <= 3 && saver.process.running(); ++attempt) {
        session.move_pointer(-40 * attempt, -30 * attempt);
        saver.process.wait_for_exit(300ms);
    }
    EXPECT_EQ(saver.process.wait_for_exit(exit_deadline), exited_with(0)) << "pointer moves did not end it";
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorLiveScaleTest, ::testing::ValuesIn(at_scale_1(true)), setup_name);

// --- input, the second copy and the compositor's end, once per compositor ---

class CompositorSessionTest : public ::testing::TestWithParam<CompositorSetup> {};

TEST_P(CompositorSessionTest, AKeyEndsIt) {
    CompositorSession session(GetParam());
    if (!session.why_no_key().empty()) GTEST_SKIP() << "no key can be sent: " << session.why_no_key();
    Saver saver(session);
    saver.start();
    ASSERT_TRUE(shows_globe(session, saver));
    session.press_key();
    EXPECT_EQ(saver.process.wait_for_exit(exit_deadline), exited_with(0)) << "a key did not end it";
    EXPECT_EQ(saver.process.standard_error(), "");
}

// The first pointer report only records where the pointer is; a second
// move is the movement that ends it.
TEST_P(CompositorSessionTest, APointerMoveEndsIt) {
    CompositorSession session(GetParam());
    if (!session.why_no_pointer_motion().empty())
        GTEST_SKIP() << "no pointer motion can be sent: " << session.why_no_pointer_motion();
    Saver saver(session);
    saver.start();
    ASSERT_TRUE(shows_globe(session, saver));
    for (int attempt = 1; attempt <= 3 && saver.process.running(); ++attempt) {
        session.move_pointer(-40 * attempt, -30 * attempt);
        saver.process.wait_for_exit(300ms);
    }
    EXPECT_EQ(saver.process.wait_for_exit(exit_deadline), exited_with(0)) << "pointer moves did not end it";
    EXPECT_EQ(saver.process.standard_error(), "");
}

TEST_P(CompositorSessionTest, ASecondCopyEndsSilentlyAndTheCompositorKilledEndsTheFirstWithOneLine) {
    CompositorSession session(GetParam());
    Saver first(session);
    first.start();
    ASSERT_TRUE(shows_globe(session, first));
    Saver second(session);
    second.start();
    const std::optional<ExitStatus> status = second.process.wait_for_exit(10s);
    ASSERT_TRUE(status) << "the second copy still runs";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(second.process.standard_error(), "");
    ASSERT_TRUE(first.process.running()) << first.process.standard_error();
    ASSERT_TRUE(shows_globe(session, first)) << "the first copy's globe went";

    session.kill_compositor();
    const std::optional<ExitStatus> ended = first.process.wait_for_exit(exit_deadline);
    ASSERT_TRUE(ended) << "still running a second after the compositor went";
    EXPECT_EQ(*ended, exited_with(1));
    expect_one_line(first.process.standard_error(),
                    "lost the connection to the Wayland compositor " + session.display_name());
}

// The README's idle hook, `swayidle -w timeout 300 wireglobe`, with a timeout
// of a second: swayidle starts the saver once the seat is idle, on each
// compositor that offers an idle protocol (org_kde_kwin_idle), and a key ends it.
TEST_P(CompositorSessionTest, SwayidleStartsItAndAKeyEndsIt) {
    CompositorSession session(GetParam());
    if (!session.why_no_idle_hook().empty()) GTEST_SKIP() << "no idle hook: " << session.why_no_idle_hook();
    const std::filesystem::path folder = session.saver_folder();
    ChildProcess swayidle;
    session.start_client(swayidle, {"swayidle", "-w", "timeout", "1", (folder / "wireglobe").string()}, folder);
    Screenshot shot;
    Census census;
    const bool shown = wait_until(
        [&] {
            shot = session.screenshot();
            blacken_corner(shot, session.parked_cursor_size());
            census = count_colours(shot, globe_centre(shot, 15.0));
            return !swayidle.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    ASSERT_TRUE(swayidle.running()) << swayidle.standard_error();
    ASSERT_TRUE(shown) << "swayidle did not start the saver: grey " << census.grey << ", white " << census.white
                       << ", other " << census.other << "; swayidle says: " << swayidle.standard_error();
    if (!session.why_no_key().empty()) return;
    session.press_key();
    EXPECT_TRUE(wait_until(
        [&] {
            shot = session.screenshot();
            return count_colours(shot, globe_centre(shot, 15.0)).grey < 100;
        },
        2s))
        << "a key did not end it";
    EXPECT_TRUE(swayidle.running()) << swayidle.standard_error();
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorSessionTest, ::testing::ValuesIn(at_scale_1()), setup_name);

}  // namespace
}  // namespace wireglobe::e2e
