/*
 * Chooses the user that desktop programs run as, gives that user a temporary folder, and starts
 * tools in it. Paths that DesktopFolder creates pass through give_to, which changes the owner only
 * when the tests switch user. Each tool gets a fresh subfolder, because the child opens its log
 * files there after it has become that user. The remaining functions find a compositor's socket
 * and edit environment lists.
 */
#include "tests/e2e/common/desktop_user.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace wireglobe::e2e {

using namespace std::chrono_literals;

void give_to(const DesktopUser& user, const std::filesystem::path& path) {
    if (user.switch_to && chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to uid " + std::to_string(user.uid) + ": " +
                                 std::strerror(errno));
}

DesktopUser desktop_user() {
    DesktopUser user;
    user.uid = getuid();
    user.gid = getgid();
    if (user.uid != 0) return user;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        throw std::runtime_error("the tests run as root, and there is no user \"nobody\" to run sway as");
    // The ids are copied out, since getpwnam's result lies in static storage that a later lookup
    // may overwrite.
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.switch_to = true;
    return user;
}

// --- DesktopFolder ---

DesktopFolder::DesktopFolder(const DesktopUser& user, const std::string& prefix) : user_(user) {
    // mkdtemp replaces the six X in place, so `pattern` holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
    // The destructor does not run when a constructor throws, so the folder must be removed here.
    try {
        give_to(user_, path_);
        runtime_dir_ = path_ / "runtime";
        std::filesystem::create_directory(runtime_dir_);
        // create_directory's mode depends on the umask; XDG_RUNTIME_DIR must be open to its owner
        // alone.
        chmod(runtime_dir_.c_str(), 0700);
        give_to(user_, runtime_dir_);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

DesktopFolder::~DesktopFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> DesktopFolder::environment() const {
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + path_.string(), "XDG_RUNTIME_DIR=" + runtime_dir_.string()};
}

std::filesystem::path DesktopFolder::make_user_folder(const std::string& prefix) {
    // One counter serves all prefixes: after tool-4 comes keyboard-5, so no name repeats within
    // this folder.
    const std::filesystem::path path = path_ / (prefix + "-" + std::to_string(++folder_count_));
    std::filesystem::create_directory(path);
    chmod(path.c_str(), 0700);
    give_to(user_, path);
    return path;
}

std::filesystem::path DesktopFolder::copy_program(const std::filesystem::path& program,
                                                  const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path copy = folder / name;
    // copy_file throws when the target exists, so a name can be used once per folder.
    std::filesystem::copy_file(program, copy);
    chmod(copy.c_str(), 0755);
    give_to(user_, copy);
    return copy;
}

ToolResult DesktopFolder::run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                              std::chrono::milliseconds timeout) {
    const std::filesystem::path where = make_user_folder("tool");
    ToolResult result;
    {
        // The block ends the tool's life before its folder is removed. On a timeout the exception
        // destroys `tool`, which kills it and its group, and the subfolder stays until the
        // DesktopFolder goes.
        ChildProcess tool;
        // Only the last part of the path names the logs: /usr/bin/wtype writes wtype.out and
        // wtype.err.
        tool.start(user_, argv, environment, where, std::filesystem::path(argv.front()).filename().string());
        const std::optional<ExitStatus> status = tool.wait_for_exit(timeout);
        if (!status)
            throw std::runtime_error(argv.front() + " did not end within " + std::to_string(timeout.count()) + " ms");
        result.status = *status;
        result.output = tool.standard_output();
        result.error = tool.standard_error();
    }
    std::error_code ignored;
    std::filesystem::remove_all(where, ignored);
    return result;
}

// --- a compositor's sockets and devices ---

std::string wayland_socket_in(const std::filesystem::path& runtime_dir) {
    std::string socket;
    std::error_code error;
    // With the error_code a folder that cannot be opened yields no entries, and the result is
    // empty.
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, error)) {
        const std::string name = entry.path().filename().string();
        // wayland-1 matches, and the dot rules out wayland-1.lock. Of several sockets the last one
        // listed wins, and directory order is not fixed.
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket = name;  // not its .lock
    }
    return socket;
}

void start_virtual_keyboard(ChildProcess& keyboard, DesktopFolder& folder,
                            const std::vector<std::string>& environment) {
    // wtype sleeps for 3600000 ms, an hour. The virtual keyboard lasts only as long as this
    // process, so the caller must keep `keyboard` alive while it is needed.
    keyboard.start(folder.user(), {"wtype", "-s", "3600000"}, environment, folder.make_user_folder("keyboard"),
                   "keyboard");
}

std::filesystem::path copy_virtual_pointer(DesktopFolder& folder) {
    return folder.copy_program(WIREGLOBE_VIRTUAL_POINTER, folder.make_user_folder("pointer"), "virtual-pointer");
}

// --- environments ---

std::vector<std::string> with_environment(std::vector<std::string> environment,
                                          const std::vector<std::string>& changes) {
    for (const std::string& change : changes) {
        const std::size_t equals = change.find('=');
        const std::string name = change.substr(0, equals) + "=";
        // The "=" at the end of the name keeps a change to HOME from removing HOMEPAGE=x.
        std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
        // A change without "=" only removes: DISPLAY drops DISPLAY=:0, while DISPLAY=:1 replaces
        // it.
        if (equals != std::string::npos) environment.push_back(change);
    }
    return environment;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment) {
    // Children get only the environment they are handed, so the sanitizers' options have to be
    // added by name; unset ones are left out.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
}

}  // namespace wireglobe::e2e
