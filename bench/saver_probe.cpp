// Starts the saver on $DISPLAY and watches it from outside, as a user would
// see it: the time from launch to the first frame on screen (the first
// screenshot of the screen's centre that is not black), then, over a stretch
// of steady running, the frames it puts on screen (one DAMAGE report per copy
// to its window), its CPU time and the X server's, and its resident size.
// Helpers are processes that serve the saver besides the server (wine's own,
// under wine): their CPU over the same stretch is summed apart.
// Prints key=value lines for bench/run.sh, ends the saver and exits.
//
//   wireglobe_saver_probe [--seconds N] [--settle S] [--server-pid PID] [--helper-pid PID]... -- COMMAND [ARGS...]

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlibint.h, for writing the DAMAGE requests, defines min and max as macros:
// it comes after the C++ headers and takes them back.
// Before Xlibint.h, whose min and max macros break the standard headers.
#include "bench/bench_support.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/damageproto.h>
#undef min
#undef max

namespace {

using Clock = std::chrono::steady_clock;
using wireglobe::bench::process_cpu_seconds;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "wireglobe_saver_probe: %s\n", message.c_str());
    std::exit(1);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A "VmHWM:" style line of /proc/<pid>/status, kB.
long status_kb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// The helpers' CPU seconds, summed; none when one of them has gone, since
// its time would be lost from the sum.
std::optional<double> helpers_cpu_seconds(const std::vector<pid_t>& pids) {
    double total = 0;
    for (const pid_t pid : pids) {
        const std::optional<double> seconds = process_cpu_seconds(pid);
        if (!seconds) return std::nullopt;
        total += *seconds;
    }
    return total;
}

// --- DAMAGE, spoken directly: only two requests and one event are needed ---

int g_damage_reports = 0;

Bool count_damage_report(Display*, XEvent* event, xEvent* wire) {
    event->type = wire->u.u.type & 0x7f;
    ++g_damage_reports;
    return False;  // counted, not queued
}

void watch_damage(Display* dpy, Window window) {  // Xlib's request macros name it dpy
    Display* const display = dpy;
    int major_opcode = 0, first_event = 0, first_error = 0;
    if (!XQueryExtension(display, DAMAGE_NAME, &major_opcode, &first_event, &first_error))
        fail("the X server has no DAMAGE extension, so frames cannot be counted");
    XESetWireToEvent(display, first_event + XDamageNotify, count_damage_report);

    LockDisplay(display);
    xDamageQueryVersionReq* version;
    GetReq(DamageQueryVersion, version);
    version->reqType = static_cast<CARD8>(major_opcode);
    version->damageReqType = X_DamageQueryVersion;
    version->majorVersion = 1;
    version->minorVersion = 1;
    xDamageQueryVersionReply reply;
    const Status answered = _XReply(display, reinterpret_cast<xReply*>(&reply), 0, xTrue);
    xDamageCreateReq* create;
    GetReq(DamageCreate, create);
    create->reqType = static_cast<CARD8>(major_opcode);
    create->damageReqType = X_DamageCreate;
    create->damage = static_cast<CARD32>(XAllocID(display));
    create->drawable = static_cast<CARD32>(window);
    create->level = 0;  // raw rectangles: one report for every drawing on the window
    UnlockDisplay(display);
    SyncHandle();
    if (!answered) fail("the X server did not answer DamageQueryVersion");
    XSync(display, False);
}

// Handles what the server has sent, waiting at most `timeout` for more.
void pump_events(Display* display, std::chrono::milliseconds timeout) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(timeout.count()));
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

bool centre_has_light(Display* display) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const int box = 400;
    XImage* image = XGetImage(display, DefaultRootWindow(display), (width - box) / 2, (height - box) / 2, box, box,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int y = 0; y < box && !lit; ++y)
        for (int x = 0; x < box && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xffffff) != 0;
    XDestroyImage(image);
    return lit;
}

}  // namespace

int main(int argc, char** argv) {
    double measure_seconds = 10;
    double settle_seconds = 1;
    pid_t server_pid = 0;
    std::vector<pid_t> helper_pids;
    int command_start = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            command_start = i + 1;
            break;
        }
        if (i + 1 >= argc) fail("missing value after " + arg);
        if (arg == "--seconds")
            measure_seconds = std::atof(argv[++i]);
        else if (arg == "--settle")
            settle_seconds = std::atof(argv[++i]);
        else if (arg == "--server-pid")
            server_pid = static_cast<pid_t>(std::atol(argv[++i]));
        else if (arg == "--helper-pid")
            helper_pids.push_back(static_cast<pid_t>(std::atol(argv[++i])));
        else
            fail("unknown option " + arg);
    }
    if (command_start < 0 || command_start >= argc) fail("usage: wireglobe_saver_probe [options] -- COMMAND [ARGS...]");

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) fail("cannot open the X display (DISPLAY)");
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    if (centre_has_light(display)) fail("the screen is not black before the saver starts");

    const Clock::time_point launched = Clock::now();
    const pid_t saver = fork();
    if (saver < 0) fail("fork failed");
    if (saver == 0) {
        execvp(argv[command_start], argv + command_start);
        std::perror("wireglobe_saver_probe: exec");
        _exit(127);
    }

    // Launch to first frame: the saver's window mapped, then light on screen.
    Window window = 0;
    double mapped_at = -1;
    double first_frame_at = -1;
    while (first_frame_at < 0) {
        if (seconds_since(launched) > 10) fail("no frame on screen within 10 seconds of launch");
        if (waitpid(saver, nullptr, WNOHANG) == saver) fail("the saver ended before its first frame");
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window == 0) {
                window = event.xmap.window;
                mapped_at = seconds_since(launched);
            }
        }
        if (window != 0 && centre_has_light(display)) {
            first_frame_at = seconds_since(launched);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    watch_damage(display, window);
    const Clock::time_point settle_end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settle_seconds));
    while (Clock::now() < settle_end) pump_events(display, std::chrono::milliseconds(50));

    g_damage_reports = 0;
    const long rss_start = status_kb(saver, "VmRSS");
    const std::optional<double> saver_before = process_cpu_seconds(saver);
    const std::optional<double> server_before = server_pid > 0 ? process_cpu_seconds(server_pid) : std::nullopt;
    const std::optional<double> helpers_before = helpers_cpu_seconds(helper_pids);
    const Clock::time_point measure_start = Clock::now();
    const Clock::time_point measure_end =
        measure_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(measure_seconds));
    while (Clock::now() < measure_end) pump_events(display, std::chrono::milliseconds(50));
    XSync(display, False);
    pump_events(display, std::chrono::milliseconds(0));
    const double elapsed = seconds_since(measure_start);
    const int frames = g_damage_reports;
    const std::optional<double> saver_after = process_cpu_seconds(saver);
    const std::optional<double> server_after = server_pid > 0 ? process_cpu_seconds(server_pid) : std::nullopt;
    const std::optional<double> helpers_after = helpers_cpu_seconds(helper_pids);
    const long rss_end = status_kb(saver, "VmRSS");
    const long hwm = status_kb(saver, "VmHWM");

    std::printf("startup_ms=%.1f\n", first_frame_at * 1e3);
    std::printf("mapped_ms=%.1f\n", mapped_at * 1e3);
    std::printf("seconds=%.2f\n", elapsed);
    std::printf("frames=%d\n", frames);
    std::printf("fps=%.1f\n", frames / elapsed);
    if (saver_before && saver_after && frames > 0) {
        const double used = *saver_after - *saver_before;
        std::printf("saver_cpu_percent=%.2f\n", 100 * used / elapsed);
        std::printf("saver_cpu_ms_per_frame=%.3f\n", 1e3 * used / frames);
    }
    if (server_before && server_after && frames > 0) {
        const double used = *server_after - *server_before;
        std::printf("server_cpu_percent=%.2f\n", 100 * used / elapsed);
        std::printf("server_cpu_ms_per_frame=%.3f\n", 1e3 * used / frames);
    }
    if (!helper_pids.empty() && helpers_before && helpers_after && frames > 0) {
        const double used = *helpers_after - *helpers_before;
        std::printf("helpers_cpu_percent=%.2f\n", 100 * used / elapsed);
        std::printf("helpers_cpu_ms_per_frame=%.3f\n", 1e3 * used / frames);
    }
    std::printf("rss_start_kb=%ld\n", rss_start);
    std::printf("rss_end_kb=%ld\n", rss_end);
    std::printf("vm_hwm_kb=%ld\n", hwm);

    kill(saver, SIGTERM);
    waitpid(saver, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
