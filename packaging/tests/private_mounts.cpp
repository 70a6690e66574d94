/*
 * Moves the calling process into user and mount namespaces of its own, or tells in words why the
 * machine refuses. Entering takes two processes: a forked helper stays in the old namespace and
 * writes the id maps once a pipe tells it that the caller has unshared. The trial form runs the
 * same entry in a child and passes its message back through another pipe, so the caller's own
 * namespaces stay as they were. In both, an empty string means success.
 */
#include "packaging/tests/private_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace wireglobe::e2e {

namespace {

// A file that cannot be opened gives an empty string, which matches none of the values compared
// below, so a knob this kernel lacks is passed over.
std::string setting(const char* path) {
    std::ifstream file(path);
    std::string value;
    file >> value;
    return value;
}

// The setting that refuses user namespaces here, by the kernel's knobs
// Debian, Ubuntu and upstream use; a policy module where none of them does.
std::string refusal_reason(int error) {
    const std::string cause = std::string(" (unshare: ") + std::strerror(error) + ")";
    if (setting("/proc/sys/user/max_user_namespaces") == "0")
        return "user namespaces are off: sysctl user.max_user_namespaces is 0" + cause;
    if (setting("/proc/sys/kernel/unprivileged_userns_clone") == "0")
        return "unprivileged user namespaces are off: sysctl kernel.unprivileged_userns_clone is 0" + cause;
    if (setting("/proc/sys/kernel/apparmor_restrict_unprivileged_userns") == "1")
        return "AppArmor refuses unprivileged user namespaces: sysctl "
               "kernel.apparmor_restrict_unprivileged_userns is 1" +
               cause;
    return "the machine refuses a user and mount namespace (a security policy: seccomp, SELinux or a "
           "container's)" +
           cause;
}

// There is no O_CREAT, so a missing file is a failure. The text goes out in one write because the
// kernel takes an id map only whole, and only once.
bool write_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// The maps of `pid`'s new namespace, written from this one: only a process
// outside it may map more than its own id (root's every id). A user other
// than root maps only its own, and only once it gives up setgroups.
bool map_identity(pid_t pid, uid_t uid, gid_t gid) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    // For uid 1000 the line is "1000 1000 1": id 1000 inside is id 1000 outside, for a range of
    // one.
    const std::string uid_map =
        uid == 0 ? "0 0 4294967295\n" : std::to_string(uid) + " " + std::to_string(uid) + " 1\n";
    const std::string gid_map =
        uid == 0 ? "0 0 4294967295\n" : std::to_string(gid) + " " + std::to_string(gid) + " 1\n";
    return (uid == 0 || write_file((proc + "setgroups").c_str(), "deny")) &&
           write_file((proc + "uid_map").c_str(), uid_map) && write_file((proc + "gid_map").c_str(), gid_map);
}

}  // namespace

std::string enter_private_mounts() {
    const pid_t self = getpid();
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    // Forked before the unshare, so that the helper remains outside the new namespace.
    const pid_t mapper = fork();
    if (mapper < 0) return std::string("fork: ") + std::strerror(errno);
    if (mapper == 0) {
        // With its own write end closed, the helper reads end of file if the caller dies; entered
        // then stays 0 and it maps nothing.
        close(go[1]);
        char entered = 0;
        while (read(go[0], &entered, 1) < 0 && errno == EINTR) {
        }
        _exit(entered == 1 && map_identity(self, uid, gid) ? 0 : 1);
    }
    close(go[0]);
    const bool unshared = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
    // Saved at once, since the write, close and waitpid below may change errno.
    const int unshare_error = errno;
    const char entered = unshared ? 1 : 0;
    while (write(go[1], &entered, 1) < 0 && errno == EINTR) {
    }
    close(go[1]);
    int status = 0;
    // The maps are in place only when the helper has exited.
    while (waitpid(mapper, &status, 0) < 0 && errno == EINTR) {
    }
    // Checked before the helper's status, which is also a failure when the unshare failed.
    if (!unshared) return refusal_reason(unshare_error);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "cannot map the user's ids into its namespace";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make / private in the namespace: ") + std::strerror(errno);
    return "";
}

std::string private_mounts_refused() {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        const std::string why = enter_private_mounts();
        const ssize_t ignored = write(report[1], why.data(), why.size());
        (void)ignored;
        _exit(0);
    }
    // While this copy of the write end is open, the read loop would never see end of file.
    close(report[1]);
    std::string why;
    char buffer[512];
    for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        why.append(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return why;
}

}  // namespace wireglobe::e2e
