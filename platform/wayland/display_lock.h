#pragma once
// One copy per Wayland display and user: an flock on a file in the user's
// XDG_RUNTIME_DIR named after the display. Taking it is one step, so two
// copies started together cannot both win, and the kernel drops it when the
// process ends in any way, SIGKILL included. The file stays; only the lock
// says that a copy runs.

#include <string>

namespace wireglobe::wayland {

// Where the lock of this display lives. Ends the process with one line when
// XDG_RUNTIME_DIR is not set: a shared folder such as /tmp would let any
// other user hold the lock.
std::string display_lock_path(const std::string& display_name);

class DisplayLock {
public:
    // Tries to take the lock; ends the process with one line when the file
    // cannot be opened (a link, a folder, no permission).
    explicit DisplayLock(const std::string& display_name);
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
