// Fifty runs of the saver one after another on one server, ended in turn by
// a key, a click, a close request, SIGTERM and SIGKILL, leave nothing behind:
// no process or zombie, no file anywhere a lock or a socket could go, no
// claim on the X server, no client and no window. The one-copy claim is an X
// selection; nothing of it is ever on disk for another user to plant a link
// at or to read.
//
// ctest runs this alone (RUN_SERIAL): the folders it watches are shared with
// every other process on the machine.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // after Xlib.h, which it needs
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/reliability_checks.h"
#include "tests/e2e/saver_process.h"
#include "tests/e2e/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int runs = 50;
constexpr auto settle_deadline = 5s;

// Where a program keeps locks, sockets, pid files and shared memory.
std::vector<fs::path> watched_folders() {
    std::vector<fs::path> folders{fs::temp_directory_path(), "/tmp", "/tmp/.X11-unix", "/dev/shm", "/var/tmp",
                                  "/run/lock", "/var/lock"};
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"})
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') folders.emplace_back(value);
    return folders;
}

// What the test harness itself makes there: each XSession's Xvfb (its lock
// and socket, its log folder) and each SaverProcess's folder.
bool made_by_the_harness(const std::string& name) {
    auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    auto ends_with = [&](const std::string& suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    for (const std::string prefix : {"wireglobe-xvfb-", "wireglobe-run-"})  // mkdtemp's XXXXXX
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6) return true;
    if (name.rfind(".X", 0) == 0 && ends_with("-lock")) return digits(name.substr(2, name.size() - 7));
    return name.rfind('X', 0) == 0 && digits(name.substr(1));  // in /tmp/.X11-unix
}

std::set<std::string> entries_now() {
    std::set<std::string> entries;
    for (const fs::path& folder : watched_folders()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (!made_by_the_harness(name)) entries.insert(entry.path().string());
        }
    }
    return entries;
}

std::vector<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::vector<std::string> names;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(names));
    return names;
}

// This process's children other than its running Xvfb, as "pid (name)
// state": the saver's own children, should it leave any, come here too, as
// this process is their subreaper.
std::vector<std::string> other_children() {
    std::vector<std::string> found;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat_file, line)) continue;
        // "pid (name) state ppid ...", and a name may hold blanks and brackets.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent != self || (name == "Xvfb" && state != "Z")) continue;
        found.push_back(pid + " (" + name + ") " + state);
    }
    return found;
}

int client_count(XSession& session) {
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(session.display(), &count, &clients)) return -1;
    if (clients != nullptr) XFree(clients);
    return count;
}

// Open descriptors of a process: number -> what it refers to.
std::map<std::string, std::string> open_files(const std::string& pid) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd", error)) {
        // One closed since the listing was only there for a moment: no lock.
        std::error_code gone;
        const fs::path target = fs::read_symlink(entry.path(), gone);
        if (!gone) files[entry.path().filename().string()] = target.string();
    }
    return files;
}

// The saver's open files while it animates: its X connection, its standard
// streams and what it inherited from this process, nothing else (data.dat
// is closed once read, and a lock would be held open).
std::vector<std::string> unexpected_open_files(SaverProcess& saver) {
    const std::map<std::string, std::string> inherited = open_files("self");
    std::vector<std::string> unexpected;
    for (const auto& [fd, target] : open_files(std::to_string(saver.pid()))) {
        if (target.rfind("socket:", 0) == 0 || target == "/dev/null" || target == (saver.folder() / "stdout.txt").string() ||
            target == (saver.folder() / "stderr.txt").string())
            continue;
        if (const auto same = inherited.find(fd); same != inherited.end() && same->second == target) continue;
        unexpected.push_back(fd + " -> " + target);
    }
    return unexpected;
}

struct Ending {
    const char* name;
    std::function<void(XSession&, SaverProcess&, Window)> end;
};

const Ending endings[] = {
    {"key", [](XSession& x, SaverProcess&, Window) { x.key_down(XK_a); x.key_up(XK_a); }},
    {"click", [](XSession& x, SaverProcess&, Window) { x.click(1); }},
    {"close request", [](XSession& x, SaverProcess&, Window w) { x.send_delete_window(w); }},
    {"SIGTERM", [](XSession&, SaverProcess& s, Window) { s.send_signal(SIGTERM); }},
    {"SIGKILL", [](XSession&, SaverProcess& s, Window) { s.send_signal(SIGKILL); }},
};

TEST(RepeatedRuns, FiftyRunsInARowLeaveNoProcessFileClaimOrClientBehind) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    XSession session;
    const std::set<std::string> files_before = entries_now();
    const std::vector<std::string> children_before = other_children();
    ASSERT_TRUE(children_before.empty()) << children_before.front();
    const int clients_before = client_count(session);
    ASSERT_GT(clients_before, 0) << "XResQueryClients failed";

    for (int run = 1; run <= runs; ++run) {
        const Ending& ending = endings[static_cast<std::size_t>(run - 1) % std::size(endings)];
        SCOPED_TRACE("run " + std::to_string(run) + ", ended by " + ending.name);
        {
            SaverProcess saver;
            saver.write_data_file();
            saver.start(session.display_name());
            ASSERT_TRUE(starts_animating(session, saver));
            EXPECT_EQ(client_count(session), clients_before + 1);
            const std::vector<std::string> open_files = unexpected_open_files(saver);
            EXPECT_TRUE(open_files.empty()) << open_files.front();

            ending.end(session, saver, session.viewable_windows_named(saver_window_name).front());
            ASSERT_TRUE(saver.wait_for_exit(1s)) << "still running a second after the ending";

            // The saver's own folder holds what the test put there and nothing more.
            std::set<std::string> in_folder;
            for (const auto& entry : fs::directory_iterator(saver.folder())) in_folder.insert(entry.path().filename().string());
            EXPECT_EQ(in_folder, (std::set<std::string>{"data.dat", "stderr.txt", "stdout.txt"}));
        }
        EXPECT_TRUE(wait_until([&] { return instance_claim_owner(session) == None; }, settle_deadline))
            << "the one-copy claim is still held";
        EXPECT_TRUE(wait_until([&] { return client_count(session) == clients_before; }, settle_deadline))
            << client_count(session) << " X clients, " << clients_before << " before";
        EXPECT_TRUE(session.windows_named(saver_window_name).empty()) << "a window stayed behind";
        const std::vector<std::string> left = other_children();
        EXPECT_TRUE(left.empty()) << "a process stayed behind: " << left.front();
        if (::testing::Test::HasFailure()) break;  // one run's faults say it all
    }

    const std::vector<std::string> new_files = added(files_before, entries_now());
    EXPECT_TRUE(new_files.empty()) << "appeared during the runs: " << new_files.front();
}

}  // namespace
}  // namespace wireglobe::e2e
