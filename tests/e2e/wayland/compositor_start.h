#pragma once
// How sway and weston start in the tests: the one place each is started,
// for the sway and compositor sessions and the weston fixture alike. Each
// runs as the folder's user in that folder, its log there too.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/desktop_user.h"

namespace wireglobe::e2e {

struct SwayStart {
    std::filesystem::path config;
    int outputs = 1;
    // Empty: wlroots' headless back end. Else the socket (a whole path) of
    // the compositor this sway is a client of, each output a window of it.
    std::string host_socket;
};
void start_sway(ChildProcess& sway, DesktopFolder& folder, const SwayStart& start, const std::string& log_name);

struct WestonStart {
    std::string socket = "wireglobe-weston";
    int width = 1280;  // logical pixels
    int height = 800;
    double scale = 1;
    // With the pixman renderer and --debug, which offers the screenshooter;
    // without, nothing is drawn.
    bool drawn = false;
    bool xwayland = false;  // started when the first X client comes
};
// `environment` is the folder's, and what else weston should have.
void start_weston(ChildProcess& weston, DesktopFolder& folder, const WestonStart& start,
                  const std::vector<std::string>& environment, const std::string& log_name);

// A number as a compositor's option takes it: "1.5", "2".
std::string option_number(double value);

}  // namespace wireglobe::e2e
