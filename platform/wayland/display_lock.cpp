#include "platform/wayland/display_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/failure.h"
#include "platform/wayland/held_lock_file.h"
#include "scene/quoted_text.h"

namespace wireglobe::wayland {

namespace {

// Field 22 of /proc/PID/stat, in clock ticks since boot; "" when the process
// cannot be seen. The name may hold spaces and brackets: the fields after it
// start after its last ')'.
std::string process_start_time(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return "";
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22) return field;
    return "";
}

// The process that listens at the other end (or made the socket pair handed
// over in WAYLAND_SOCKET), as the kernel recorded it; "" when it is unknown
// here (pid 0: another pid namespace).
std::string compositor_identity(int connection_fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connection_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return "";
    const std::string started = process_start_time(peer.pid);
    if (started.empty()) return "";
    return "compositor-" + std::to_string(peer.pid) + "-" + started;
}

// The runtime folder, opened once so that the lock is made in the folder
// that was checked, whatever its path is made to point to afterwards.
int open_private_folder(const std::string& folder, const std::string& display_name) {
    if (folder.empty())
        exit_with_failure("XDG_RUNTIME_DIR is not set, so there is no private folder for the one-copy lock of the "
                          "Wayland display " +
                          plain_or_quoted_text(display_name, whole_path) +
                          "; start the saver from your desktop session");
    const std::string shown_folder = plain_or_quoted_text(folder, whole_path);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        exit_with_failure("cannot open XDG_RUNTIME_DIR " + shown_folder + " for the one-copy lock (" +
                          std::strerror(errno) + ")");
    struct stat status {};
    if (fstat(fd, &status) != 0)
        exit_with_failure("cannot read XDG_RUNTIME_DIR " + shown_folder + " (" + std::strerror(errno) + ")");
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        exit_with_failure("XDG_RUNTIME_DIR " + shown_folder + " is not a private folder of yours (owner uid " +
                          std::to_string(status.st_uid) + ", mode " + mode +
                          "), so another user could take the saver's one-copy lock; set it to your own folder of "
                          "mode 0700, as your desktop session does");
    }
    return fd;
}

}  // namespace

std::string runtime_folder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr ? folder : "";
}

std::string display_lock_name(int connection_fd, const std::string& display_name) {
    std::string identity = compositor_identity(connection_fd);
    if (identity.empty()) {
        identity = display_name;
        std::replace(identity.begin(), identity.end(), '/', '_');
    }
    return "wireglobe-" + identity + ".lock";
}

// A copy that ended removed the file it held, and one starting then may
// have opened that file just before and locked it just after: its lock is
// on a file no other copy can find, so it counts only when the name still
// leads to the locked file; else it tries again with the file there now.
// Each try that fails so means another copy ended meanwhile.
DisplayLock::DisplayLock(int connection_fd, const std::string& display_name) {
    constexpr int most_tries = 100;
    const std::string folder = runtime_folder();
    folder_fd_ = open_private_folder(folder, display_name);
    const std::string name = display_lock_name(connection_fd, display_name);
    const std::string path = plain_or_quoted_text(folder + "/" + name, whole_path);
    for (int tries = 1;; ++tries) {
        fd_ = openat(folder_fd_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd_ < 0) exit_with_failure("cannot open the one-copy lock " + path + " (" + std::strerror(errno) + ")");
        struct stat locked {};
        if (fstat(fd_, &locked) != 0 || !S_ISREG(locked.st_mode))
            exit_with_failure("the one-copy lock " + path +
                              " is not a plain file; remove it and start the saver again");
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return;  // another copy holds it
            exit_with_failure("cannot lock the one-copy lock " + path + " (" + std::strerror(errno) + ")");
        }
        struct stat named {};
        if (fstatat(folder_fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino)
            break;
        close(fd_);
        fd_ = -1;
        if (tries == most_tries)
            exit_with_failure("the one-copy lock " + path + " was replaced " + std::to_string(most_tries) +
                              " times while the saver took it; is something else removing it?");
    }
    held_ = true;
    name_ = name;
    remove_at_endings(folder_fd_, name, fd_);
}

DisplayLock::~DisplayLock() {
    if (held_) remove_lock_file(folder_fd_, name_.c_str(), fd_);
    if (fd_ >= 0) close(fd_);
    if (folder_fd_ >= 0) close(folder_fd_);
}

}  // namespace wireglobe::wayland
