#include "platform/wayland/display_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"

namespace wireglobe::wayland {

std::string display_lock_path(const std::string& display_name) {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || runtime_dir[0] == '\0')
        exit_with_failure("XDG_RUNTIME_DIR is not set, so there is no private folder for the one-copy lock of the "
                          "Wayland display " + display_name + "; start the saver from your desktop session");
    // WAYLAND_DISPLAY may be a path of its own.
    std::string file_name = display_name;
    std::replace(file_name.begin(), file_name.end(), '/', '_');
    return std::string(runtime_dir) + "/wireglobe-" + file_name + ".lock";
}

DisplayLock::DisplayLock(const std::string& display_name) {
    const std::string path = display_lock_path(display_name);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        exit_with_failure("cannot open the one-copy lock " + path + " (" + std::strerror(errno) + ")");
    struct stat status {};
    if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))
        exit_with_failure("the one-copy lock " + path + " is not a plain file; remove it and start the saver again");
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return;  // another copy holds it
        exit_with_failure("cannot lock the one-copy lock " + path + " (" + std::strerror(errno) + ")");
    }
    held_ = true;
}

DisplayLock::~DisplayLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace wireglobe::wayland
