#include "platform/wayland/held_lock_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace wireglobe::wayland {

namespace {

volatile sig_atomic_t g_registered = 0;  // set once the three below are
int g_folder_fd = -1;
int g_fd = -1;
char g_name[NAME_MAX + 1] = "";

void remove_registered() {
    if (g_registered) remove_lock_file(g_folder_fd, g_name, g_fd);
}

void remove_on_quick_exit() { remove_registered(); }

// The file goes while the lock is held; then the signal ends the process as
// it would have without this handler (SA_RESETHAND put the default back).
void remove_on_signal(int signal_number) {
    remove_registered();
    raise(signal_number);
}

}  // namespace

void remove_at_endings(int folder_fd, const std::string& name, int fd) {
    static bool handlers_installed = false;
    if (name.size() >= sizeof g_name) return;  // longer than a file name may be: never opened
    g_registered = 0;
    std::memcpy(g_name, name.c_str(), name.size() + 1);
    g_folder_fd = folder_fd;
    g_fd = fd;
    g_registered = 1;
    if (handlers_installed) return;
    handlers_installed = true;
    std::at_quick_exit(remove_on_quick_exit);
    struct sigaction action {};
    action.sa_handler = remove_on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        // A signal the starter ignores stays ignored, as it would have been.
        if (before.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
    }
}

void remove_lock_file(int folder_fd, const char* name, int fd) {
    if (g_registered && g_fd == fd) g_registered = 0;
    struct stat locked {};
    struct stat named {};
    if (fstat(fd, &locked) == 0 && fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
        unlinkat(folder_fd, name, 0);
}

}  // namespace wireglobe::wayland
