#pragma once
// One copy per Wayland compositor and user: an flock on a file in the user's
// XDG_RUNTIME_DIR named after the socket the connection really uses (its
// device and inode), so that every name of one compositor's socket
// (wayland-1, its absolute path, a link to it) means one lock. Taking it is
// one step, so two copies started together cannot both win, and the kernel
// drops it when the process ends in any way, SIGKILL included. The file
// stays; only the lock says that a copy runs.

#include <string>

namespace wireglobe::wayland {

// XDG_RUNTIME_DIR, or "" when it is unset or empty (both mean no folder).
std::string runtime_folder();

// Where the lock of the compositor at the other end of the connected socket
// lives; a socket without a path (one handed over in WAYLAND_SOCKET) is
// named by the display's name. Ends the process with one line when there is
// no runtime folder: a shared folder such as /tmp would let any other user
// hold the lock.
std::string display_lock_path(int connection_fd, const std::string& display_name);

class DisplayLock {
public:
    // Tries to take the lock; ends the process with one line when the file
    // cannot be opened (a link, a folder, no permission).
    DisplayLock(int connection_fd, const std::string& display_name);
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

    // False when another process holds it.
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace wireglobe::wayland
