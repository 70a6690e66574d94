#pragma once
// A fresh Xvfb on a free display (it picks the number and reports it on a
// pipe, -displayfd), listening on its local socket only. The one place an
// X server of the tests starts; the destructor ends it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"

namespace wireglobe::e2e {

class XvfbServer {
public:
    // `arguments` follow Xvfb's own (-screen, -dpi, -auth, ...); its output
    // goes to `log`. Throws when it reports no display within 20 s.
    XvfbServer(const std::vector<std::string>& arguments, const std::filesystem::path& log);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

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
