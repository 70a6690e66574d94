// The saver under sway while nothing of it is seen: it rests without
// committing, moves again when seen, and a key or a close request ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/commit_log.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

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

INSTANTIATE_TEST_SUITE_P(WhileUnseen, WaylandUnseenTest,
                         ::testing::Values(Unseen{"CompositorStopped", [](SwaySession& s) { s.stop_compositor(); },
                                                  [](SwaySession& s) { s.continue_compositor(); }},
                                           Unseen{"AnotherWorkspaceShown",
                                                  [](SwaySession& s) {
                                                      s.swaymsg({"workspace", "2"});
                                                  },
                                                  [](SwaySession& s) {
                                                      s.swaymsg({"workspace", "1"});
                                                  }}),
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

}  // namespace
}  // namespace wireglobe::e2e
