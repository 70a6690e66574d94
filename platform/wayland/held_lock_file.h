#pragma once
// The one-copy lock file of the copy that holds it, removed at the process's
// endings: std::quick_exit, by which every ending of the saver goes (its own
// end, a failure, the compositor's loss), and SIGTERM, SIGINT and SIGHUP,
// which then end it as they would have. The removal is async-signal-safe,
// and it removes the file only while the name is still that file's.
// A signal handler is a plain function, so what it needs lives here.

#include <string>

namespace wireglobe::wayland {

// From now on the endings remove `name` in the folder `folder_fd` while `fd`,
// the locked file, is still open and locked. The last one registered is the
// one they remove.
void remove_at_endings(int folder_fd, const std::string& name, int fd);
// Removes `name` now if it still leads to the file open as `fd`, and the
// endings forget it.
void remove_lock_file(int folder_fd, const char* name, int fd);

}  // namespace wireglobe::wayland
