// One copy of the saver a compositor: a second one, whatever name it gives
// the same compositor in WAYLAND_DISPLAY, ends silently.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// The display fields are templates: '%' stands for the session's display name and a leading '@'
// for its runtime directory. With a display named wayland-1, "@/%" becomes the absolute path of
// wayland-1 in that directory. An empty moved_to leaves the socket where it is.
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
    // '%' is filled in before '@', so a '%' in the directory's own path stays as it is. "moved"
    // has neither and passes unchanged.
    auto display = [&](std::string text) {
        if (const std::size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, session.display_name());
        if (text[0] == '@') text.replace(0, 1, session.runtime_dir().string());
        return "WAYLAND_DISPLAY=" + text;
    };
    // A renamed socket file still leads to the same listening compositor, but only under its new
    // name.
    if (!GetParam().moved_to.empty()) std::filesystem::rename(socket, session.runtime_dir() / GetParam().moved_to);
    WaylandSaver first(session);
    first.write_data_file();
    first.start({display(GetParam().first_display)});
    // The first copy must hold the lock before the second starts, or either could win. The wait
    // also stops if the first copy dies.
    const bool first_started =
        wait_until([&] { return !first.running() || display_lock_held(session); }, start_deadline);
    ASSERT_TRUE(first_started && first.running()) << first.standard_error();
    WaylandSaver second(session);
    second.write_data_file();
    second.start({display(GetParam().second_display)});
    // The status is only stored here: the socket gets its old name back before an ASSERT can leave
    // the test.
    const std::optional<ExitStatus> status = second.wait_for_exit(10s);
    if (!GetParam().moved_to.empty()) std::filesystem::rename(session.runtime_dir() / GetParam().moved_to, socket);
    ASSERT_TRUE(status) << "the second copy still runs";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(second.standard_error(), "");
    // The second copy's end must leave the first one undisturbed: still animating, with a single
    // full-screen window.
    ASSERT_TRUE(starts_animating(session, first));
    const std::vector<std::string> views = session.views_of(first.process().pid());
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(is_full_screen_form(views.front())) << views.front();
    session.press_key();
    EXPECT_EQ(first.wait_for_exit(exit_deadline), exited_with(0));
}

// In the last two cases the copies get different texts for one socket, so comparing
// WAYLAND_DISPLAY alone would take them for two compositors.
INSTANTIATE_TEST_SUITE_P(Names, WaylandOneCopyTest,
                         ::testing::Values(TwoCopies{"SameShortName", "%", "%"},
                                           TwoCopies{"ShortNameAndAbsolutePath", "%", "@/%"},
                                           TwoCopies{"RenamedSocketByNameAndByPath", "moved", "@/moved", "moved"}),
                         [](const ::testing::TestParamInfo<TwoCopies>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
