// Keyboards and pointers that come and go under the saver, and the
// pointer's drift that keeps it running while a real move ends it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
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
    int x, y;   // where the pointer starts, in logical pixels
    int steps;  // one pixel to the right each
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

INSTANTIATE_TEST_SUITE_P(Drifts, WaylandPointerTest,
                         ::testing::Values(Drift{"WithinOneOutput", {SwayOutput{}}, 900, 540, 20, 1},
                                           Drift{"AcrossTwoOutputs", {SwayOutput{}, SwayOutput{}}, 1910, 540, 20, 2},
                                           Drift{"AtScale2", {SwayOutput{3840, 2160, 2}}, 900, 540, 20, 1}),
                         [](const ::testing::TestParamInfo<Drift>& param_info) { return param_info.param.name; });

// How the two copies name the same compositor in WAYLAND_DISPLAY (@ is the
// runtime folder, % the socket's name); where `moved_to` is set, the compositor's socket has been
// renamed so before either starts (and is named back for the tools after).

}  // namespace
}  // namespace wireglobe::e2e
