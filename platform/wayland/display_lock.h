#pragma once
// One copy per Wayland compositor and user: an flock on a file in the user's
// XDG_RUNTIME_DIR named after the compositor process at the other end of the
// connection (the kernel's peer credentials, with the process's start time,
// since process ids come round again), so that every name of its socket
// (wayland-1, its absolute path, a link to it, the socket renamed or removed
// after the compositor bound it) means one lock. Taking it is one step, so
// two copies started together cannot both win, and the kernel drops it when
// the process ends in any way, SIGKILL included. The copy that holds it
// removes the file at every ending it sees (its own exit, std::quick_exit,
// SIGTERM, SIGINT, SIGHUP), before it lets the lock go; a copy starting
// meanwhile may have opened and then locked that file, so a lock counts only
// on the file that still bears the name. A SIGKILL leaves the file, which the
// next copy takes over.

#include <string>

namespace wireglobe::wayland {

// XDG_RUNTIME_DIR, or "" when it is unset or empty (both mean no folder).
std::string runtime_folder();

// The lock's file name inside the runtime folder for the compositor at the
// other end of the connected socket: "wireglobe-compositor-PID-START.lock".
// A compositor whose process this one cannot see (another pid namespace) is
// named by the display's name, which may be a path of its own.
std::string display_lock_name(int connection_fd, const std::string& display_name);

class DisplayLock {
public:
    // Tries to take the lock. Ends the process with one line when there is no
    // runtime folder, when the folder is not the user's own (another user
    // could write it: hold the lock, or put a link in its place), or when the
    // file cannot be opened (a link, a FIFO, a folder, no permission).
    // Once held, the process's endings remove the file (held_lock_file.h).
    DisplayLock(int connection_fd, const std::string& display_name);
    // Removes the file while it is still held, then lets the lock go.
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

    // False when another process holds it.
    bool held() const { return held_; }

private:
    int folder_fd_ = -1;
    std::string name_;  // in the folder, once held
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace wireglobe::wayland
