/*
 * Moves a forked child into a new user namespace in which one uid and one gid keep their numbers.
 * The child forks a helper that stays in the old namespace and waits on a pipe; the child then
 * unshares and releases it, and the helper runs the two mappers in turn. After the fork the code
 * keeps to stack buffers and system calls.
 */
#include "tests/e2e/common/user_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wireglobe::e2e {

namespace {

// The first folder that has the program decides: a copy there that is not setuid root ends the
// search, even if a later folder has a suitable one.
std::string setuid_root_program(const char* name, std::string& missing) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string path = std::string(folder) + name;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) continue;
        if (status.st_uid == 0 && (status.st_mode & S_ISUID) != 0) return path;
        missing = path + " is not setuid root";
        return "";
    }
    missing = std::string("there is no ") + name + " (Debian's package uidmap)";
    return "";
}

// A number as text without allocating: a forked child of threads may not.
void format_number(unsigned long number, char (&text)[24]) {
    char reversed[24];
    int length = 0;
    // Digits come out lowest first, so 120 is stored as 0, 2, 1 and then turned round; testing at
    // the end gives 0 its one digit.
    do {
        reversed[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    for (int i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
    text[length] = '\0';
}

void say(const char* line) { [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line)); }

// "MAPPER PID ID ID 1": the id inside the namespace is the same id outside.
bool map_one(const std::string& mapper, const char* pid, const char* id) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        char* const argv[] = {const_cast<char*>(mapper.c_str()),
                              const_cast<char*>(pid),
                              const_cast<char*>(id),
                              const_cast<char*>(id),
                              const_cast<char*>("1"),
                              nullptr};
        char* const envp[] = {nullptr};
        execve(mapper.c_str(), argv, envp);
        // Reached only when execve fails; the nonzero code makes the parent's check report
        // failure.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<IdMappers> find_id_mappers(std::string& missing) {
    IdMappers mappers{setuid_root_program("newuidmap", missing), ""};
    if (mappers.uid_mapper.empty()) return std::nullopt;
    mappers.gid_mapper = setuid_root_program("newgidmap", missing);
    if (mappers.gid_mapper.empty()) return std::nullopt;
    return mappers;
}

bool enter_user_namespace(const IdMappers& mappers, uid_t uid, gid_t gid) {
    char pid_text[24], uid_text[24], gid_text[24];
    // Taken before the fork below, because the mappers need the pid of this process and not the
    // helper's.
    format_number(static_cast<unsigned long>(getpid()), pid_text);
    format_number(uid, uid_text);
    format_number(gid, gid_text);
    // The maps are written from outside the namespace, by a process that
    // stays there, once the namespace exists.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) return false;
    const pid_t mapper = fork();
    if (mapper < 0) return false;
    if (mapper == 0) {
        // With its own copy of the write end closed, the helper reads end of file if this process
        // dies, and exits without mapping.
        close(go[1]);
        char entered = 0;
        while (read(go[0], &entered, 1) < 0 && errno == EINTR) {
        }
        _exit(entered == 1 && map_one(mappers.uid_mapper, pid_text, uid_text) &&
                      map_one(mappers.gid_mapper, pid_text, gid_text)
                  ? 0
                  : 1);
    }
    close(go[0]);
    const bool unshared = unshare(CLONE_NEWUSER) == 0;
    // A byte is sent even after a failed unshare: the 0 makes the helper exit without running a
    // mapper.
    const char entered = unshared ? 1 : 0;
    while (write(go[1], &entered, 1) < 0 && errno == EINTR) {
    }
    close(go[1]);
    // Waiting for the helper ensures both maps are written before the caller changes ids, since
    // setuid fails for an unmapped id.
    int status = 0;
    while (waitpid(mapper, &status, 0) < 0 && errno == EINTR) {
    }
    if (!unshared) {
        say("cannot make a user namespace: unshare(CLONE_NEWUSER) refused\n");
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        say("newuidmap or newgidmap cannot map the other user's ids into the namespace\n");
        return false;
    }
    return true;
}

}  // namespace wireglobe::e2e
