#include "tests/e2e/common/desktop_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.switch_to = true;
    return user;
}

// --- UserProcess ---

UserProcess::~UserProcess() { kill_now(); }

void UserProcess::start(const DesktopUser& user, const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment, const std::filesystem::path& folder,
                        const std::string& log_name) {
    if (pid_ > 0 && !status_) throw std::logic_error("UserProcess::start: still running");
    out_path_ = folder / (log_name + ".out");
    err_path_ = folder / (log_name + ".err");
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a child of a threaded process.
    std::vector<std::string> arguments = argv;
    std::vector<char*> argument_pointers;
    for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> variable_pointers;
    for (std::string& variable : variables) variable_pointers.push_back(variable.data());
    variable_pointers.push_back(nullptr);
    std::string program = argv.at(0);
    if (program.find('/') == std::string::npos) {
        for (const char* directory : {"/usr/local/bin/", "/usr/bin/", "/bin/", "/usr/sbin/"}) {
            const std::string candidate = directory + program;
            if (access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
        }
    }
    const std::string out = out_path_.string();
    const std::string err = err_path_.string();
    const std::string where = folder.string();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        if (user.switch_to && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
            _exit(126);
        // Set after the change of user, which clears it: ends with the tests, even on a timeout.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Its own process group, so that what it starts can be ended with it.
        setpgid(0, 0);
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
            dup2(err_fd, STDERR_FILENO) < 0 || chdir(where.c_str()) != 0)
            _exit(127);
        for (const int fd : {in_fd, out_fd, err_fd})
            if (fd > STDERR_FILENO) close(fd);
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execve(program.c_str(), argument_pointers.data(), variable_pointers.data());
        _exit(127);
    }
    pid_ = pid;
    status_.reset();
}

bool UserProcess::reap(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    int raw = 0;
    const pid_t got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (got != pid_) return false;
    ended_at_ = std::chrono::steady_clock::now();
    status_ = WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)} : ExitStatus{false, WTERMSIG(raw)};
    return true;
}

bool UserProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<ExitStatus> UserProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw std::logic_error("UserProcess::wait_for_exit: never started");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
    return status_;
}

void UserProcess::send_signal(int signal_number) {
    if (pid_ <= 0 || status_) throw std::logic_error("UserProcess::send_signal: not running");
    kill(pid_, signal_number);
}

void UserProcess::kill_now() {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGKILL);  // with whatever it started
    kill(pid_, SIGKILL);
    reap(true);
}

std::string UserProcess::standard_output() const { return read_whole_file(out_path_); }
std::string UserProcess::standard_error() const { return read_whole_file(err_path_); }

// --- DesktopFolder ---

DesktopFolder::DesktopFolder(const DesktopUser& user, const std::string& prefix) : user_(user) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
    try {
        give_to(user_, path_);
        runtime_dir_ = path_ / "runtime";
        std::filesystem::create_directory(runtime_dir_);
        chmod(runtime_dir_.c_str(), 0700);
        give_to(user_, runtime_dir_);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

DesktopFolder::~DesktopFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> DesktopFolder::environment() const {
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + path_.string(), "XDG_RUNTIME_DIR=" + runtime_dir_.string()};
}

std::filesystem::path DesktopFolder::make_user_folder(const std::string& prefix) {
    const std::filesystem::path path = path_ / (prefix + "-" + std::to_string(++folder_count_));
    std::filesystem::create_directory(path);
    chmod(path.c_str(), 0700);
    give_to(user_, path);
    return path;
}

std::filesystem::path DesktopFolder::copy_program(const std::filesystem::path& program,
                                                  const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path copy = folder / name;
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
        UserProcess tool;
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
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket = name;  // not its .lock
    }
    return socket;
}

void start_virtual_keyboard(UserProcess& keyboard, DesktopFolder& folder, const std::vector<std::string>& environment) {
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
        std::erase_if(environment, [&](const std::string& entry) { return entry.rfind(name, 0) == 0; });
        if (equals != std::string::npos) environment.push_back(change);
    }
    return environment;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> environment) {
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    return environment;
}

}  // namespace wireglobe::e2e
