#include "platform/wayland/display_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"

namespace wireglobe::wayland {

namespace {

// The compositor's socket as the kernel names the other end of ours, by
// device and inode; "" when it has no path in the file system.
std::string socket_identity(int connection_fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(connection_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX ||
        length <= offsetof(sockaddr_un, sun_path) || peer.sun_path[0] == '\0')
        return "";
    // A path as long as sun_path itself comes without its terminating zero.
    const std::size_t room = std::min<std::size_t>(length, sizeof peer) - offsetof(sockaddr_un, sun_path);
    const std::string path(peer.sun_path, strnlen(peer.sun_path, room));
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return "";
    return "socket-" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino);
}

}  // namespace

std::string runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr ? folder : "";
}

std::string display_lock_path(int connection_fd, const std::string& display_name) {
    const std::string folder = runtime_folder();
    if (folder.empty())
        exit_with_failure("XDG_RUNTIME_DIR is not set, so there is no private folder for the one-copy lock of the "
                          "Wayland display " + display_name + "; start the saver from your desktop session");
    std::string file_name = socket_identity(connection_fd);
    if (file_name.empty()) {
        // WAYLAND_DISPLAY may be a path of its own.
        file_name = display_name;
        std::replace(file_name.begin(), file_name.end(), '/', '_');
    }
    return folder + "/wireglobe-" + file_name + ".lock";
}

DisplayLock::DisplayLock(int connection_fd, const std::string& display_name) {
    const std::string path = display_lock_path(connection_fd, display_name);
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
