#pragma once
// MATE's screen saver on a private session bus of an XSession, headless,
// with the saver's entry as its one theme and neither a lock nor idle
// activation, as its preferences save a chosen theme; told what to do by
// mate-screensaver-command, as a user's keys would.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

class MateScreenSaver {
public:
    explicit MateScreenSaver(XSession& session)
        : session_(session), bus_("unix:path=" + (session.home() / "bus").string()) {}

    // Starts the session bus, then `command` with `environment` (and the
    // bus and the theme); `command` runs mate-screensaver --no-daemon
    // --debug. Succeeds once it answers a query.
    ::testing::AssertionResult start(const std::vector<std::string>& environment,
                                     const std::vector<std::string>& command) {
        using namespace std::chrono_literals;
        const std::filesystem::path home = session_.home();
        std::filesystem::create_directories(home / ".config/glib-2.0/settings");
        std::ofstream(home / ".config/glib-2.0/settings/keyfile")
            << "[org/mate/screensaver]\nmode='single'\nthemes=['screensavers-wireglobe']\nlock-enabled=false\n"
            << "idle-activation-enabled=false\n";
        session_.launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_}, "dbus");
        if (!wait_until([&] { return std::filesystem::exists(home / "bus"); }, 10s))
            return ::testing::AssertionFailure() << "no session bus within 10 s: " << session_.program_log("dbus");
        std::vector<std::string> argv{"env", "GSETTINGS_BACKEND=keyfile", "DBUS_SESSION_BUS_ADDRESS=" + bus_};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), command.begin(), command.end());
        session_.launch(argv, "mate-screensaver");
        const bool answers =
            wait_until([&] { return !session_.program_running("mate-screensaver") || tell("--query"); }, 30s);
        if (!session_.program_running("mate-screensaver") || !answers)
            return ::testing::AssertionFailure() << "mate-screensaver does not answer within 30 s: " << log();
        return ::testing::AssertionSuccess();
    }

    // mate-screensaver-command with `option` ("--activate"); whether it said yes.
    bool tell(const std::string& option) {
        const std::string command = "env DBUS_SESSION_BUS_ADDRESS='" + bus_ + "' DISPLAY='" + session_.display_name() +
                                    "' mate-screensaver-command " + option + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string log() const { return session_.program_log("mate-screensaver"); }

private:
    XSession& session_;
    std::string bus_;
};

}  // namespace wireglobe::e2e
