/*
 * Builds command lines for X servers and runs one as a child process for the life of an XServer
 * object. The launch functions fill an XServerLaunch; the constructor adds its own options, starts
 * the child and waits on a pipe until the server reports its display number. A constructed object
 * therefore has a display name, and a failed start throws with the server's log in the message.
 */
#include "tests/e2e/x11/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/files.h"

extern char** environ;

namespace wireglobe::e2e {

XServerLaunch xvfb_launch(const std::vector<std::string>& arguments) {
    XServerLaunch launch{{"Xvfb"}, std::nullopt};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    return launch;
}

XServerLaunch xorg_dummy_launch(const std::filesystem::path& config, const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments) {
    const DesktopUser user = desktop_user();
    const std::filesystem::path config_folder = folder / "xorg.conf.d";
    std::filesystem::create_directories(config_folder);
    give_to(user, config_folder);
    // No input devices of the machine's (XTest's virtual ones stay), no
    // console: the server only draws in memory.
    XServerLaunch launch{{"Xorg", "-config", config.string(), "-configdir", config_folder.string(), "-logfile",
                          (folder / "xorg.log").string(), "-noreset", "-novtswitch", "-keeptty"},
                         std::nullopt};
    launch.command.insert(launch.command.end(), arguments.begin(), arguments.end());
    // Left empty when no switch is needed, in which case the launch names no user.
    if (user.switch_to) launch.user = UserIds{user.uid, user.gid};
    return launch;
}

XServer::XServer(const XServerLaunch& server, const std::filesystem::path& log) : log_(log) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    ChildLaunch launch;
    // The caller's arguments follow these, so {"Xvfb", "-screen"} becomes Xvfb -displayfd N
    // -nolisten tcp -screen. The command must hold at least the program name.
    launch.argv = {server.command.front(), "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp"};
    launch.argv.insert(launch.argv.end(), server.command.begin() + 1, server.command.end());
    launch.user = server.user;
    for (char** variable = environ; *variable != nullptr; ++variable) launch.environment.push_back(*variable);
    launch.output = log;
    launch.error = log;
    launch.kept_descriptor = ready[1];  // the one descriptor the server must keep
    try {
        process_.start(launch);
    } catch (...) {
        close(ready[0]);
        close(ready[1]);
        throw;
    }
    // With the parent's write end closed, a server that exits early gives end of file at once
    // instead of a wait for the deadline.
    close(ready[1]);

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool complete = false;
    while (!complete && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{ready[0], POLLIN, 0};
        // Short waits let the loop recheck the deadline; a timeout or an interrupted poll just
        // tries again.
        if (poll(&readable, 1, 100) <= 0) continue;
        char c = 0;
        const ssize_t got = read(ready[0], &c, 1);
        if (got <= 0) break;
        if (c == '\n')
            complete = true;
        else
            number += c;
    }
    close(ready[0]);
    // Digits without the newline may be cut short, so they count as failure. The report "57" plus
    // newline gives ":57".
    if (!complete || number.empty()) {
        // The destructor does not run when a constructor throws, so the child is ended here.
        process_.kill_now();
        throw std::runtime_error(server.command.front() + " did not report a display within 20 s; its log:\n" +
                                 read_whole_file(log_));
    }
    display_name_ = ":" + number;
}

XServer::~XServer() { process_.stop(std::chrono::seconds(5)); }

}  // namespace wireglobe::e2e
