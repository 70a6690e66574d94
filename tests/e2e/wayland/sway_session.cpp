/*
 * Brings up a sway of its own for a test and then steers and observes it through short-lived
 * client programs (swaymsg, grim, wtype). The constructor goes from config to process to sockets
 * to input devices, and each step needs the one before it. The names found while waiting for the
 * sockets go into the environment that later clients get, so no tool can reach the right
 * compositor before then. Requests that change sway are followed by polling its JSON replies where
 * the effect comes later. The free functions at the end look at lock files instead, without asking
 * the compositor.
 */
#include "tests/e2e/wayland/sway_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/common/files.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/compositor_start.h"

namespace wireglobe::e2e {

namespace {

using namespace std::chrono_literals;

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// --- SwaySession ---

SwaySession::SwaySession(const SwaySetup& setup) : folder_(desktop_user(), "wireglobe-sway"), host_(setup.host) {
    saver_binary_ = folder_.copy_program(WIREGLOBE_BINARY, folder_.path(), "wireglobe");
    write_config(setup);
    const std::string host_socket = host_ == nullptr ? "" : (host_->runtime_dir() / host_->display_name()).string();
    // Its own runtime folder holds its sockets; the host's socket by its whole path.
    start_sway(compositor_, folder_, {folder() / "sway.config", static_cast<int>(setup.outputs.size()), host_socket},
               "sway");
    // A throw from here on still ends sway: the destructor does not run for a half-built session,
    // but the members already built are destroyed.
    wait_for_sockets();
    add_input_devices();
}

// The members end the processes, then remove the folder.
SwaySession::~SwaySession() = default;

void SwaySession::write_config(const SwaySetup& setup) {
    std::ostringstream config;
    int x = 0;
    for (std::size_t i = 0; i < setup.outputs.size(); ++i) {
        const SwayOutput& output = setup.outputs[i];
        // Outputs are numbered from 1 under the back end's own prefix. The default output gives
        // "output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1 transform normal"; a
        // refresh of 60 would add "@60Hz" to the resolution.
        config << "output " << (host_ == nullptr ? "HEADLESS-" : "WL-") << i + 1 << " resolution " << output.width
               << 'x' << output.height
               << (output.refresh > 0 ? "@" + std::to_string(output.refresh) + "Hz" : std::string()) << " position "
               << x << " 0 scale " << output.scale << " transform "
               << (output.transform == 0 ? std::string("normal") : std::to_string(output.transform)) << '\n';
        const bool turned = output.transform == 90 || output.transform == 270;
        // Positions are in logical pixels. 1920x1080 at scale 1.5 moves the next output to x =
        // 1280, or to 720 when turned by 90 degrees, since its height then lies across. The cast
        // drops a fraction.
        x += static_cast<int>((turned ? output.height : output.width) / output.scale);
    }
    // A nested sway's output windows (app_id "wlroots") float at their own
    // size: tiled, each would change the other's when one goes.
    config << "xwayland disable\n"
           << "default_border none\n"
           << "for_window [app_id=\"wlroots\"] floating enable\n";
    const std::filesystem::path path = folder() / "sway.config";
    write_file(path, config.str());
    give_to(user(), path);
}

void SwaySession::wait_for_sockets() {
    const bool ready = wait_until(
        [&] {
            // Socket files can outlive their process, so they count only while sway runs.
            if (!compositor_.running()) return false;
            display_name_ = wayland_socket_in(runtime_dir());
            // With the error code, a folder that cannot be opened lists as empty and the polling
            // goes on, where the plain form would throw.
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(runtime_dir(), error))
                if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) sway_socket_ = entry.path().string();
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
    return with_sanitizer_options(
        with_environment(folder_.environment(), {"WAYLAND_DISPLAY=" + display_name_, "SWAYSOCK=" + sway_socket_}));
}

std::filesystem::path SwaySession::make_user_folder(const std::string& prefix) {
    return folder_.make_user_folder(prefix);
}

// A non-zero exit is no error here: it comes back in the result's status, and the caller decides
// what it means.
ToolResult SwaySession::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    return folder_.run(argv, client_environment(), timeout);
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
    // The last "-" sends the picture to standard output, where parse_ppm() gets it from.
    argv.emplace_back("-");
    const ToolResult result = run(argv, 20s);
    if (result.status != exited_with(0))
        throw std::runtime_error("grim failed (" + result.status.describe() + "): " + result.error);
    return parse_ppm(result.output);
}

Screenshot SwaySession::screenshot_with_cursor(int x, int y, int width, int height) {
    // grim takes "x,y WIDTHxHEIGHT": cursor_shows_at() for (100, 50) asks for "96,46 32x32".
    const std::string area =
        std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
    const ToolResult result = run({"grim", "-c", "-t", "ppm", "-g", area, "-"}, 20s);
    if (result.status != exited_with(0))
        throw std::runtime_error("grim failed (" + result.status.describe() + "): " + result.error);
    return parse_ppm(result.output);
}

// "-" is sway's alias for the current seat.
void SwaySession::put_pointer(int x, int y) {
    swaymsg({"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)});
}

// wtype types through a virtual keyboard of its own that goes when it exits. keyboard_ stays on
// the seat meanwhile, so the seat does not gain and lose its only keyboard with each press.
void SwaySession::press_key(const std::string& key) {
    const ToolResult result = run({"wtype", "-k", key});
    if (result.status != exited_with(0)) throw std::runtime_error("wtype failed: " + result.error);
}

void SwaySession::add_input_devices() {
    plug_keyboard();
    plug_pointer();
}

bool SwaySession::seat_has(const std::string& type) {
    // The raw JSON is searched as text, so the one space after the colon has to match swaymsg's
    // own layout.
    return swaymsg({"-t", "get_inputs", "-r"}).find("\"type\": \"" + type + "\"") != std::string::npos;
}

void SwaySession::plug_keyboard() {
    start_virtual_keyboard(keyboard_, folder_, client_environment());
    // A tool that dies ends the wait early, and the second running() then turns that into the
    // failure, with the tool's own message.
    if (!wait_until([&] { return !keyboard_.running() || seat_has("keyboard"); }, 10s) || !keyboard_.running())
        throw std::runtime_error("no virtual keyboard for sway's seat: " + keyboard_.standard_error());
}

void SwaySession::plug_pointer() {
    const std::filesystem::path tool = copy_virtual_pointer(folder_);
    pointer_.start(user(), {tool.string()}, client_environment(), tool.parent_path(), "pointer");
    if (!wait_until([&] { return !pointer_.running() || seat_has("pointer"); }, 10s) || !pointer_.running())
        throw std::runtime_error("no virtual pointer for sway's seat: " + pointer_.standard_error());
}

void SwaySession::unplug_keyboard() {
    // The device goes with its process's connection, but sway handles that in its own time, hence
    // the wait. Another keyboard among sway's inputs would keep seat_has() true until the wait
    // fails.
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
    // Each swaymsg returns after sway's reply, so the release cannot overtake the press.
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
        // strtol stops at the first character after the digits, so "4242," reads as 4242.
        if (pid != 0 && std::strtol(tree.c_str() + number, nullptr, 10) != pid) continue;
        // The object around it: a view's "nodes" are empty, so no braces of
        // other views lie in between.
        int depth = 0;
        // Going back from the key, a closed neighbour such as "rect": {...} raises depth to 1 and
        // its opening brace lowers it to 0; the next opening brace met at 0 is the view's own.
        std::size_t open = at;
        for (; open > 0; --open) {
            if (tree[open] == '}') ++depth;
            if (tree[open] == '{' && depth-- == 0) break;
        }
        // The decrement also runs on the brace that matches, which leaves depth at -1, so the
        // forward scan needs a fresh 0.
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
    // The window belongs to the host, so the host's swaymsg closes it. The nested sway is then
    // asked whether its output has gone, as the close is only a request.
    host_->swaymsg({"[title=\"wlroots - " + output + "\"]", "kill"});
    // The closing quote keeps WL-10 from passing for WL-1.
    const std::string named = "\"name\": \"" + output + "\"";
    if (!wait_until([&] { return swaymsg({"-t", "get_outputs", "-r"}).find(named) == std::string::npos; }, 10s))
        throw std::runtime_error("the output " + output + " is still there after its window was closed");
}

void SwaySession::kill_compositor() {
    // SIGKILL cannot be caught, so sway cleans up none of its socket files; it also ends a
    // compositor that is stopped.
    compositor_.send_signal(SIGKILL);
    compositor_.wait_for_exit(5s);
}

// The kernel can still queue connections to a stopped sway, so a tool may hang until run() times
// out instead of failing at once.
void SwaySession::stop_compositor() { compositor_.send_signal(SIGSTOP); }

void SwaySession::continue_compositor() { compositor_.send_signal(SIGCONT); }

// --- WaylandSaver ---

WaylandSaver::WaylandSaver(SwaySession& session) : session_(session), folder_(session.make_user_folder("saver")) {}

void WaylandSaver::write_data_file(const std::vector<CoastlineRecord>& records) {
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    e2e::write_data_file(folder_ / "data.dat", records);
    // The mode is set outright so that the test's umask cannot keep the desktop's user from
    // reading the file.
    chmod((folder_ / "data.dat").c_str(), 0644);
}

void WaylandSaver::copy_shipped_data_file() {
    // copy_file() throws when data.dat already exists, so this cannot follow write_data_file() or
    // a first copy.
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
    // The last bracket is the right one, because a process name may itself hold brackets and
    // spaces, as in "4242 (a) b) S 1".
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream after_name(text.substr(name_end + 1));
    std::string field;
    // The first field after the name is number 3, so 20 reads leave field 22 in the string. The
    // start time tells a compositor from a later process given the same id.
    for (int number = 3; number <= 22; ++number) after_name >> field;
    return runtime_dir / ("wireglobe-compositor-" + std::to_string(compositor) + "-" + field + ".lock");
}

bool display_lock_held(const SwaySession& session) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(session.runtime_dir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wireglobe-", 0) != 0 || entry.path().extension() != ".lock") continue;
        // O_NONBLOCK keeps a FIFO of such a name from blocking the open, and O_NOFOLLOW refuses a
        // symbolic link. A file that cannot be opened counts as not held.
        const int fd = open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock is tested by trying to take it without waiting; only EWOULDBLOCK means that
        // another open of the file has it. errno is read before close() can change it, and close()
        // gives back a lock the try did get.
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        close(fd);
        if (held) return true;
    }
    return false;
}

// Returns bare file names in the folder's own order, which is unspecified, and an empty list when
// the folder cannot be opened.
std::vector<std::string> saver_lock_files(const std::filesystem::path& runtime_dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wireglobe-compositor-", 0) == 0 && entry.path().extension() == ".lock") names.push_back(name);
    }
    return names;
}
}  // namespace wireglobe::e2e
