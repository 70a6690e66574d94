#include "tests/e2e/windows/wine_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/common/files.h"
#include "tests/e2e/common/waiting.h"

extern char** environ;

namespace wireglobe::e2e {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests' own environment with these set over it.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    for (const std::string& setting : settings) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        variables.erase(std::remove_if(variables.begin(), variables.end(),
                                       [&](const std::string& v) { return v.rfind(name, 0) == 0; }),
                        variables.end());
        variables.push_back(setting);
    }
    return variables;
}

std::vector<std::string> wine_environment(const fs::path& prefix, const std::string& display_name) {
    // mscoree and mshtml off: no dialog offering to download Mono or Gecko; winemenubuilder off: no
    // menu entries or file types in HOME. The wine server's folder, which outlives the server, in
    // TMPDIR: inside the prefix, so that it goes with it.
    return environment_with(
        {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "DISPLAY=" + display_name,
         "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=", "WAYLAND_DISPLAY=", "TMPDIR=" + prefix.string()});
}

// Runs a program to its end, within a bound; its status, nothing when it had to be killed.
std::optional<ExitStatus> run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                     std::chrono::seconds bound) {
    ChildProcess process;
    ChildLaunch launch;
    launch.argv = argv;
    launch.environment = environment;
    launch.own_process_group = true;
    process.start(launch);
    return process.wait_for_exit(bound);
}

// The build's prefix, made once by wineboot (about 10 s) under a lock, as tests run side by side.
const fs::path& template_prefix() {
    static const fs::path made = [] {
        const fs::path folder = WIREGLOBE_WINE_TEMPLATE;
        const fs::path ready = folder / ".wireglobe-ready";
        const int lock = open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock < 0) throw std::runtime_error("cannot open the lock of the wine prefix " + folder.string());
        flock(lock, LOCK_EX);
        if (!fs::exists(ready)) {
            fs::remove_all(folder);
            fs::create_directories(folder);  // the TMPDIR of its own first wine server
            const std::vector<std::string> environment = wine_environment(folder, "");
            const std::optional<ExitStatus> booted = run_to_end({"wineboot", "-i"}, environment, 120s);
            run_to_end({"wineserver", "-w"}, environment, 60s);
            if (booted != exited_with(0)) {
                close(lock);
                throw std::runtime_error("wineboot -i failed in " + folder.string());
            }
            std::ofstream(ready).put('\n');
        }
        close(lock);
        return folder;
    }();
    return made;
}

}  // namespace

WinePrefix::WinePrefix(const std::string& display_name) : display_name_(display_name) {
    const fs::path& from = template_prefix();
    // Beside it, on the same file system, as hard links need.
    std::string pattern = (from.parent_path() / "wine-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a wine prefix " + pattern + ": " + std::strerror(errno));
    folder_ = pattern;
    fs::remove(folder_);
    // The system's files linked, not copied (700 MB); the registry, which wineserver rewrites, copied.
    fs::copy(from, folder_,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    for (const char* registry : {"system.reg", "user.reg", "userdef.reg"}) {
        fs::remove(folder_ / registry);
        fs::copy_file(from / registry, folder_ / registry);
    }
    start_desktop();
}

// As on a desktop the system has started: wine's server, services and
// desktop (explorer /desktop, rpcss) running before a test's first program,
// which a loaded machine otherwise has them start with, in their own time.
void WinePrefix::start_desktop() {
    run_to_end({"wine", "rundll32.exe", "user32.dll,GetDesktopWindow"}, environment(), 60s);
}

WinePrefix::~WinePrefix() {
    end_every_process();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::vector<std::string> WinePrefix::environment() const { return wine_environment(folder_, display_name_); }

void WinePrefix::set_dpi(int dots_per_inch) {
    const std::optional<ExitStatus> added =
        run_to_end({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    std::to_string(dots_per_inch), "/f"},
                   environment(), 60s);
    // The DPI is read when the display driver starts: a fresh wineserver for the next program.
    end_every_process();
    if (added != exited_with(0)) throw std::runtime_error("wine reg add of LogPixels failed");
    start_desktop();
}

void WinePrefix::end_every_process() { run_to_end({"wineserver", "-k"}, environment(), 30s); }

std::vector<pid_t> WinePrefix::processes_running(const std::string& program) const {
    std::vector<pid_t> found;
    const std::string ours = "WINEPREFIX=" + folder_.string();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (read_whole_file(entry.path() / "cmdline").rfind(program, 0) != 0) continue;
        std::string environ_text = read_whole_file(entry.path() / "environ");
        std::replace(environ_text.begin(), environ_text.end(), '\0', '\n');
        if (("\n" + environ_text).find("\n" + ours + "\n") == std::string::npos) continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

WineProgram::WineProgram(const WinePrefix& prefix, const std::vector<std::string>& arguments, const fs::path& folder) {
    static int made = 0;
    const std::string name = "program-" + std::to_string(++made);
    output_ = prefix.folder() / (name + ".out");
    commands_ = prefix.folder() / (name + ".commands");
    std::ofstream(commands_).flush();
    ChildLaunch launch;
    launch.argv = {"wine"};
    for (const std::string& argument : arguments)
        launch.argv.push_back(argument == "{commands}" ? windows_path(commands_) : argument);
    launch.environment = prefix.environment();
    launch.folder = folder;
    launch.output = output_;
    launch.error = prefix.folder() / (name + ".err");
    launch.own_process_group = true;
    process_.start(launch);
}

std::optional<int> WineProgram::wait_for_exit(std::chrono::milliseconds timeout) {
    const std::optional<ExitStatus> status = process_.wait_for_exit(timeout);
    if (!status) return std::nullopt;
    return status->exited ? status->code : 128 + status->code;
}

void WineProgram::write_line(const std::string& line) {
    std::ofstream commands(commands_, std::ios::app);
    commands << line << '\n';
    if (!commands.flush()) throw std::runtime_error("cannot write the probe's commands to " + commands_.string());
}

// A console program's lines under wine end in CR LF.
std::string WineProgram::standard_output() const {
    std::string text = read_whole_file(output_);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string WineProgram::wait_for_line(const std::string& start, std::chrono::milliseconds timeout) {
    std::string found;
    wait_until(
        [&] {
            std::istringstream lines(standard_output());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(start, 0) == 0) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

int WineProgram::lines_starting(const std::string& start) const {
    std::istringstream lines(standard_output());
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

double cpu_seconds(pid_t pid) {
    const std::string text = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty()) return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int skipped = 0; skipped < 11; ++skipped) fields >> field;  // state to cmajflt
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long peak_resident_kib_so_far(pid_t pid) {
    std::istringstream lines(read_whole_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace wireglobe::e2e
