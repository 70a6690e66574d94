#include "tests/e2e/sway_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace wireglobe::e2e {

namespace {

using namespace std::chrono_literals;

std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void give_to(const DesktopUser& user, const std::filesystem::path& path) {
    if (user.switch_to && chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to uid " + std::to_string(user.uid) + ": " +
                                 std::strerror(errno));
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

DesktopUser desktop_user() {
    DesktopUser user;
    user.uid = getuid();
    user.gid = getgid();
    if (user.uid != 0) return user;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("the tests run as root, and there is no user \"nobody\" to run sway as");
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
        if (user.switch_to && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(126);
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

// --- SwaySession ---

SwaySession::SwaySession(const SwaySetup& setup) : user_(desktop_user()), host_(setup.host) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-sway-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    folder_ = pattern;
    try {
        give_to(user_, folder_);
        runtime_dir_ = folder_ / "runtime";
        std::filesystem::create_directory(runtime_dir_);
        chmod(runtime_dir_.c_str(), 0700);
        give_to(user_, runtime_dir_);
        saver_binary_ = folder_ / "wireglobe";
        std::filesystem::copy_file(WIREGLOBE_BINARY, saver_binary_);
        chmod(saver_binary_.c_str(), 0755);
        give_to(user_, saver_binary_);
        write_config(setup);
        const std::string outputs = std::to_string(setup.outputs.size());
        std::vector<std::string> environment{
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "HOME=" + folder_.string(),
            "XDG_RUNTIME_DIR=" + runtime_dir_.string(),
            "WLR_RENDERER=pixman",
            "WLR_LIBINPUT_NO_DEVICES=1",
        };
        if (host_ == nullptr) {
            environment.insert(environment.end(), {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=" + outputs});
        } else {
            // Its own runtime folder holds its sockets; the host's socket by its whole path.
            environment.insert(environment.end(),
                               {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + outputs,
                                "WAYLAND_DISPLAY=" + (host_->runtime_dir() / host_->display_name()).string()});
        }
        compositor_.start(user_, {"sway", "-c", (folder_ / "sway.config").string()}, environment, folder_, "sway");
        wait_for_sockets();
        add_input_devices();
    } catch (...) {
        tear_down();
        throw;
    }
}

SwaySession::~SwaySession() { tear_down(); }

void SwaySession::tear_down() {
    keyboard_.kill_now();
    pointer_.kill_now();
    compositor_.kill_now();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void SwaySession::write_config(const SwaySetup& setup) {
    std::ostringstream config;
    int x = 0;
    for (std::size_t i = 0; i < setup.outputs.size(); ++i) {
        const SwayOutput& output = setup.outputs[i];
        config << "output " << (host_ == nullptr ? "HEADLESS-" : "WL-") << i + 1 << " resolution " << output.width
               << 'x' << output.height
               << (output.refresh > 0 ? "@" + std::to_string(output.refresh) + "Hz" : std::string()) << " position "
               << x << " 0 scale " << output.scale << " transform "
               << (output.transform == 0 ? std::string("normal") : std::to_string(output.transform)) << '\n';
        const bool turned = output.transform == 90 || output.transform == 270;
        x += static_cast<int>((turned ? output.height : output.width) / output.scale);
    }
    // A nested sway's output windows (app_id "wlroots") float at their own
    // size: tiled, each would change the other's when one goes.
    config << "xwayland disable\n"
           << "default_border none\n"
           << "for_window [app_id=\"wlroots\"] floating enable\n";
    const std::filesystem::path path = folder_ / "sway.config";
    write_file(path, config.str());
    give_to(user_, path);
}

void SwaySession::wait_for_sockets() {
    const bool ready = wait_until(
        [&] {
            if (!compositor_.running()) return false;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, error)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) display_name_ = name;
                if (name.rfind("sway-ipc.", 0) == 0) sway_socket_ = entry.path().string();
            }
            return !display_name_.empty() && !sway_socket_.empty();
        },
        20s);
    if (!ready) {
        const std::string state = compositor_.running() ? "still starting" : "ended";
        throw std::runtime_error("sway (" + state + ") made no Wayland and IPC sockets within 20 s; its log:\n" +
                                 compositor_log());
    }
    // The outputs are configured once the IPC answers.
    if (!wait_until([&] { return run({"swaymsg", "-t", "get_outputs"}).status == exited_with(0); }, 10s))
        throw std::runtime_error("sway's IPC does not answer; its log:\n" + compositor_log());
}

std::vector<std::string> SwaySession::client_environment() const {
    std::vector<std::string> environment{
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=" + folder_.string(),
        "XDG_RUNTIME_DIR=" + runtime_dir_.string(),
        "WAYLAND_DISPLAY=" + display_name_,
        "SWAYSOCK=" + sway_socket_,
    };
    return with_sanitizer_options(environment);
}

std::filesystem::path SwaySession::make_user_folder(const std::string& prefix) {
    const std::filesystem::path path = folder_ / (prefix + "-" + std::to_string(++folder_count_));
    std::filesystem::create_directory(path);
    chmod(path.c_str(), 0700);
    give_to(user_, path);
    return path;
}

ToolResult SwaySession::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    const std::filesystem::path where = make_user_folder("tool");
    ToolResult result;
    {
        UserProcess tool;
        tool.start(user_, argv, client_environment(), where, "tool");
        const std::optional<ExitStatus> status = tool.wait_for_exit(timeout);
        if (!status) throw std::runtime_error(argv.front() + " did not end within " + std::to_string(timeout.count()) + " ms");
        result.status = *status;
        result.output = tool.standard_output();
        result.error = tool.standard_error();
    }
    std::error_code ignored;
    std::filesystem::remove_all(where, ignored);
    return result;
}

std::string SwaySession::swaymsg(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ToolResult result = run(argv);
    if (result.status != exited_with(0))
        throw std::runtime_error("swaymsg failed (" + result.status.describe() + "): " + result.output + result.error);
    return result.output;
}

Screenshot SwaySession::screenshot(const std::string& output) {
    std::vector<std::string> argv{"grim", "-t", "ppm"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.emplace_back("-");
    const ToolResult result = run(argv, 20s);
    if (result.status != exited_with(0))
        throw std::runtime_error("grim failed (" + result.status.describe() + "): " + result.error);
    return parse_ppm(result.output);
}

Screenshot SwaySession::screenshot_with_cursor(int x, int y, int width, int height) {
    const std::string area = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
                             std::to_string(height);
    const ToolResult result = run({"grim", "-c", "-t", "ppm", "-g", area, "-"}, 20s);
    if (result.status != exited_with(0))
        throw std::runtime_error("grim failed (" + result.status.describe() + "): " + result.error);
    return parse_ppm(result.output);
}

void SwaySession::put_pointer(int x, int y) {
    swaymsg({"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)});
}

void SwaySession::press_key(const std::string& key) {
    const ToolResult result = run({"wtype", "-k", key});
    if (result.status != exited_with(0)) throw std::runtime_error("wtype failed: " + result.error);
}

void SwaySession::add_input_devices() {
    plug_keyboard();
    plug_pointer();
}

bool SwaySession::seat_has(const std::string& type) {
    return swaymsg({"-t", "get_inputs", "-r"}).find("\"type\": \"" + type + "\"") != std::string::npos;
}

void SwaySession::plug_keyboard() {
    // wtype makes a virtual keyboard that lasts while it sleeps.
    keyboard_.start(user_, {"wtype", "-s", "3600000"}, client_environment(), make_user_folder("keyboard"), "keyboard");
    if (!wait_until([&] { return !keyboard_.running() || seat_has("keyboard"); }, 10s) || !keyboard_.running())
        throw std::runtime_error("no virtual keyboard for sway's seat: " + keyboard_.standard_error());
}

void SwaySession::plug_pointer() {
    const std::filesystem::path pointer_folder = make_user_folder("pointer");
    const std::filesystem::path tool = pointer_folder / "virtual-pointer";
    std::filesystem::copy_file(WIREGLOBE_VIRTUAL_POINTER, tool);
    chmod(tool.c_str(), 0755);
    give_to(user_, tool);
    pointer_.start(user_, {tool.string()}, client_environment(), pointer_folder, "pointer");
    if (!wait_until([&] { return !pointer_.running() || seat_has("pointer"); }, 10s) || !pointer_.running())
        throw std::runtime_error("no virtual pointer for sway's seat: " + pointer_.standard_error());
}

void SwaySession::unplug_keyboard() {
    keyboard_.kill_now();
    if (!wait_until([&] { return !seat_has("keyboard"); }, 10s))
        throw std::runtime_error("sway's seat kept its keyboard after the virtual keyboard went");
}

void SwaySession::unplug_pointer() {
    pointer_.kill_now();
    if (!wait_until([&] { return !seat_has("pointer"); }, 10s))
        throw std::runtime_error("sway's seat kept its pointer after the virtual pointer went");
}

void SwaySession::move_pointer(int dx, int dy) {
    swaymsg({"seat", "-", "cursor", "move", std::to_string(dx), std::to_string(dy)});
}

void SwaySession::press_button(const std::string& button) {
    swaymsg({"seat", "-", "cursor", "press", button});
    swaymsg({"seat", "-", "cursor", "release", button});
}

std::vector<std::string> SwaySession::views_of(pid_t pid) {
    const std::string tree = swaymsg({"-t", "get_tree", "-r"});
    std::vector<std::string> views;
    const std::string key = "\"pid\":";
    for (std::size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1)) {
        std::size_t number = at + key.size();
        while (number < tree.size() && tree[number] == ' ') ++number;
        if (pid != 0 && std::strtol(tree.c_str() + number, nullptr, 10) != pid) continue;
        // The object around it: a view's "nodes" are empty, so no braces of
        // other views lie in between.
        int depth = 0;
        std::size_t open = at;
        for (; open > 0; --open) {
            if (tree[open] == '}') ++depth;
            if (tree[open] == '{' && depth-- == 0) break;
        }
        depth = 0;
        std::size_t close = at;
        for (; close < tree.size(); ++close) {
            if (tree[close] == '{') ++depth;
            if (tree[close] == '}' && depth-- == 0) break;
        }
        views.push_back(tree.substr(open, close - open + 1));
    }
    return views;
}

void SwaySession::unplug_output(const std::string& output) {
    if (host_ == nullptr) throw std::logic_error("SwaySession::unplug_output: only a nested sway's outputs can go");
    host_->swaymsg({"[title=\"wlroots - " + output + "\"]", "kill"});
    const std::string named = "\"name\": \"" + output + "\"";
    if (!wait_until([&] { return swaymsg({"-t", "get_outputs", "-r"}).find(named) == std::string::npos; }, 10s))
        throw std::runtime_error("the output " + output + " is still there after its window was closed");
}

void SwaySession::kill_compositor() {
    compositor_.send_signal(SIGKILL);
    compositor_.wait_for_exit(5s);
}

void SwaySession::stop_compositor() { compositor_.send_signal(SIGSTOP); }

void SwaySession::continue_compositor() { compositor_.send_signal(SIGCONT); }

// --- WaylandSaver ---

WaylandSaver::WaylandSaver(SwaySession& session) : session_(session), folder_(session.make_user_folder("saver")) {}

void WaylandSaver::write_data_file(const std::vector<CoastlineRecord>& records) {
    e2e::write_data_file(folder_ / "data.dat", records);
    chmod((folder_ / "data.dat").c_str(), 0644);
}

void WaylandSaver::copy_shipped_data_file() {
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, folder_ / "data.dat");
    chmod((folder_ / "data.dat").c_str(), 0644);
}

void WaylandSaver::start(const std::vector<std::string>& extra_environment) {
    process_.start(session_.user(), {session_.saver_binary().string()},
                   with_environment(session_.client_environment(), extra_environment), folder_, "saver");
}

// --- helpers ---

std::filesystem::path saver_lock_file(const std::filesystem::path& runtime_dir, pid_t compositor) {
    // The process's start time, field 22 of its stat, after the name in brackets.
    const std::string text = read_whole_file("/proc/" + std::to_string(compositor) + "/stat");
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream after_name(text.substr(name_end + 1));
    std::string field;
    for (int number = 3; number <= 22; ++number) after_name >> field;
    return runtime_dir / ("wireglobe-compositor-" + std::to_string(compositor) + "-" + field + ".lock");
}

bool display_lock_held(const SwaySession& session) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(session.runtime_dir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wireglobe-", 0) != 0 || entry.path().extension() != ".lock") continue;
        const int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        if (held) return true;
    }
    return false;
}

std::vector<std::string> with_environment(std::vector<std::string> environment, const std::vector<std::string>& changes) {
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

Screenshot parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();  // the one whitespace byte before the pixels
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        throw std::runtime_error("not a binary PPM of 8-bit channels (" + std::to_string(bytes.size()) + " bytes)");
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(shot.rgb.size()))
        throw std::runtime_error("the PPM ends before its " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels");
    return shot;
}

Screenshot read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        throw std::runtime_error("cannot read the PNG " + path.string() + ": " + image.message);
    // Read as RGBA and the alpha dropped, so that no background is blended in.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
        throw std::runtime_error("cannot read the PNG " + path.string() + ": " + image.message);
    Screenshot shot;
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    shot.rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t at = 0; at < rgba.size(); at += 4)
        shot.rgb.insert(shot.rgb.end(), {rgba[at], rgba[at + 1], rgba[at + 2]});
    return shot;
}

}  // namespace wireglobe::e2e
