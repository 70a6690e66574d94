#pragma once
// A fresh X server on a free display (it picks the number and reports it on
// a pipe, -displayfd), listening on its local socket only: Xvfb, or Xorg
// with its dummy driver, whose RandR outputs and CRTCs are real ones (a
// program that reads monitors from them, as wine does, sees each). The one
// place an X server of the tests starts; the destructor ends it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"

namespace wireglobe::e2e {

// How a server is started: its command, and who runs it.
struct XServerLaunch {
    std::vector<std::string> command;
    std::optional<UserIds> user;  // none: the tests' own user
};

// Xvfb with `arguments` (-screen, -dpi, -auth, ...) after its own.
XServerLaunch xvfb_launch(const std::vector<std::string>& arguments);
// Xorg with the dummy driver and the xorg.conf `config`, its log and its
// configuration folder in `folder` (both the desktop's user's), run as that
// user: it never needs root, and as root it would take a virtual console.
XServerLaunch xorg_dummy_launch(const std::filesystem::path& config, const std::filesystem::path& folder,
                                const std::vector<std::string>& arguments);

class XServer {
public:
    // Its output goes to `log`. Throws when it reports no display within 20 s.
    XServer(const XServerLaunch& launch, const std::filesystem::path& log);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display_name() const { return display_name_; }  // ":N"
    pid_t pid() const { return process_.pid(); }
    // Ends it at once, as a crash or a logout would.
    void kill_now() { process_.kill_now(); }

private:
    ChildProcess process_;
    std::filesystem::path log_;
    std::string display_name_;
};

}  // namespace wireglobe::e2e
