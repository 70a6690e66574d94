#include "tests/e2e/common/saver_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace wireglobe::e2e {

SaverProcess::SaverProcess() : SaverProcess(WIREGLOBE_BINARY) {}

SaverProcess::SaverProcess(std::filesystem::path program) : program_(std::move(program)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    folder_ = pattern;
}

SaverProcess::~SaverProcess() {
    kill_now();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SaverProcess::write_data_file(const std::vector<CoastlineRecord>& records) {
    e2e::write_data_file(folder_ / "data.dat", records);
}

void SaverProcess::start(const std::string& display_name) { spawn(display_name, false, {}); }

void SaverProcess::start(const std::string& display_name, const SaverLaunch& launch) {
    spawn(display_name, false, launch);
}

void SaverProcess::start_bound_by_permissions(const std::string& display_name) { spawn(display_name, true, {}); }

void SaverProcess::start_as_user(const std::string& display_name, const UserIds& user) {
    namespace fs = std::filesystem;
    // The build folder may be private to the user running the tests (a clone
    // in a mode-0700 folder): the other user runs a copy in this folder. A
    // normal user cannot give files away, nor read files the other user
    // made: the folder stays this user's, readable by all, and the output
    // files exist before the saver opens them, writable by the other user.
    fs::copy_file(program_, folder_ / "wireglobe");
    for (const char* output : {"stdout.txt", "stderr.txt"}) std::ofstream(folder_ / output).close();
    for (const auto& entry : fs::directory_iterator(folder_))
        fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
    for (const char* output : {"stdout.txt", "stderr.txt"})
        fs::permissions(folder_ / output, fs::perms::others_write, fs::perm_options::add);
    fs::permissions(folder_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    user_ = user;
    spawn(display_name, false, {});
}

void SaverProcess::spawn(const std::string& display_name, bool bound_by_permissions, const SaverLaunch& launch) {
    if (process_.pid() > 0) throw std::logic_error("SaverProcess::start: the saver was already started");

    // A Wayland compositor of the session running the tests would take the
    // saver away from the test's X server; a host's window of the session
    // would be drawn into. What the launch sets replaces the test's own.
    std::vector<std::string> left_out{"DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW"};
    for (const std::string& variable : launch.environment) left_out.push_back(variable.substr(0, variable.find('=')));
    ChildLaunch child;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (std::find(left_out.begin(), left_out.end(), entry.substr(0, entry.find('='))) == left_out.end())
            child.environment.push_back(entry);
    }
    child.environment.push_back("DISPLAY=" + display_name);
    child.environment.insert(child.environment.end(), launch.environment.begin(), launch.environment.end());
    child.argv.push_back(user_ ? (folder_ / "wireglobe").string() : program_.string());
    child.argv.insert(child.argv.end(), launch.arguments.begin(), launch.arguments.end());
    child.folder = folder_;
    child.output = folder_ / "stdout.txt";
    child.error = folder_ / "stderr.txt";
    child.user = user_;
    child.bound_by_permissions = bound_by_permissions;
    child.ignored_signals = launch.ignored_signals;
    child.blocked_signals = launch.blocked_signals;
    child.open_files_limit = launch.open_files_limit;
    process_.start(child);
}

}  // namespace wireglobe::e2e
