/*
 * Picks a uid and gid other than the tests' own, or says in one line why this machine offers none.
 * Root takes the ids of "nobody"; any other user takes the start of its first subordinate ranges,
 * provided that the id mappers are found and a trial child can make a user namespace. The first
 * check that fails supplies the message.
 */
#include "tests/e2e/common/another_user.h"

#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/e2e/common/user_namespace.h"

namespace wireglobe::e2e {

namespace {

// The first id of the first range of /etc/subuid or /etc/subgid that names
// the user (by name or number).
std::optional<unsigned long> first_subordinate_id(const char* file, const std::string& name, uid_t uid) {
    // A file that cannot be opened yields no lines, so the result is the same as for a user it
    // does not name.
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string owner, start, count;
        if (!std::getline(fields, owner, ':') || !std::getline(fields, start, ':') || !std::getline(fields, count))
            continue;
        if (owner != name && owner != std::to_string(uid)) continue;
        try {
            // For tests:100000:65536 this returns 100000. A count of 0 holds no id, and stoul
            // throws on text that is no number; both move on to the next line.
            if (std::stoul(count) > 0) return std::stoul(start);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Whether a new process may make a user namespace at all: "" if so.
std::string user_namespaces_refused() {
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    // A child tries it, because unshare would move the calling process itself into the new
    // namespace. The exit status carries errno back.
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return std::string("the machine refuses user namespaces (unshare: ") +
           std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EPERM) +
           "; see sysctl user.max_user_namespaces, kernel.unprivileged_userns_clone and "
           "kernel.apparmor_restrict_unprivileged_userns)";
}

}  // namespace

AnotherUser another_user() {
    if (getuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) return {std::nullopt, "the tests run as root, and there is no user \"nobody\""};
        return {UserIds{nobody->pw_uid, nobody->pw_gid}, ""};
    }
    const passwd* self = getpwuid(getuid());
    // Without a passwd entry the number serves as the name.
    const std::string name = self != nullptr ? self->pw_name : std::to_string(getuid());
    const std::optional<unsigned long> uid = first_subordinate_id("/etc/subuid", name, getuid());
    if (!uid) return {std::nullopt, "/etc/subuid gives " + name + " no subordinate uid to run another user's copy as"};
    const std::optional<unsigned long> gid = first_subordinate_id("/etc/subgid", name, getuid());
    if (!gid) return {std::nullopt, "/etc/subgid gives " + name + " no subordinate gid to run another user's copy as"};
    std::string missing;
    if (!find_id_mappers(missing)) return {std::nullopt, missing};
    missing = user_namespaces_refused();
    if (!missing.empty()) return {std::nullopt, missing};
    return {UserIds{static_cast<uid_t>(*uid), static_cast<gid_t>(*gid)}, ""};
}

}  // namespace wireglobe::e2e
