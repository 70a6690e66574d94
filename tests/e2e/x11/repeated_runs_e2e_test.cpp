// Fifty runs of the saver one after another on one server, ended in turn by
// a key, a click, a close request, SIGTERM and SIGKILL, leave nothing behind:
// no process or zombie, no file, no claim on the X server, no client and no
// window. The one-copy claim is an X selection; nothing of it is ever on disk
// for another user to plant a link at or to read.
//
// Every other program on the machine may make files in /tmp and the like
// meanwhile, so the saver runs with a temporary, a home and a runtime folder
// of its own, which must stay empty; in the folders everyone shares only
// names the saver could have made count: its process id, or its own name
// outside the tests' scheme for theirs (wireglobe-<what>-...).

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // after Xlib.h, which it needs
#include <X11/keysym.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int runs = 50;
constexpr auto settle_deadline = 5s;

// Folders of the saver's own for TMPDIR, HOME and XDG_RUNTIME_DIR, set in
// this process's environment, which the saver inherits, for as long as the
// object lives. The SaverProcess folders land in the temporary one too; each
// is gone once its SaverProcess is.
class PrivateFolders {
public:
    PrivateFolders() {
        std::string pattern = (fs::temp_directory_path() / "wireglobe-repeated-runs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        root_ = pattern;
        for (const auto& [variable, name] : variables) {
            const fs::path folder = root_ / name;
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);  // as a runtime folder must be
            const char* before = std::getenv(variable);
            saved_.emplace_back(variable, before == nullptr ? std::nullopt : std::optional<std::string>(before));
            setenv(variable, folder.c_str(), 1);
            folders_.push_back(folder);
        }
    }
    ~PrivateFolders() {
        for (const auto& [variable, value] : saved_) {
            if (value)
                setenv(variable, value->c_str(), 1);
            else
                unsetenv(variable);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

    // Everything in the three folders, at any depth.
    std::vector<std::string> contents() const {
        std::vector<std::string> found;
        for (const fs::path& folder : folders_) {
            std::error_code error;
            for (auto entry = fs::recursive_directory_iterator(folder, error);
                 !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
                found.push_back(entry->path().string());
        }
        return found;
    }

    // The variables' values before this object set them.
    std::vector<fs::path> shared_values() const {
        std::vector<fs::path> values;
        for (const auto& [variable, value] : saved_)
            if (value && !value->empty()) values.emplace_back(*value);
        return values;
    }

private:
    static constexpr std::pair<const char*, const char*> variables[] = {
        {"TMPDIR", "tmp"}, {"HOME", "home"}, {"XDG_RUNTIME_DIR", "runtime"}};
    fs::path root_;
    std::vector<fs::path> folders_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Where any program keeps locks, sockets, pid files and shared memory, and
// the folders the test's own environment named before it set its own.
std::vector<fs::path> shared_folders(const PrivateFolders& own) {
    std::vector<fs::path> folders{"/tmp",      "/tmp/.X11-unix", "/dev/shm", "/var/tmp",
                                  "/run/lock", "/var/lock",      "/run/user"};
    for (const fs::path& folder : own.shared_values()) folders.push_back(folder);
    return folders;
}

std::set<std::string> entries_in(const std::vector<fs::path>& folders) {
    std::set<std::string> entries;
    for (const fs::path& folder : folders) {
        // Other programs add and remove entries meanwhile: an error ends the
        // listing of that folder instead of the test.
        std::error_code error;
        for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator();
             entry.increment(error))
            entries.insert(entry->path().string());
    }
    return entries;
}

// A name the saver with this process id could have made: one that holds the
// id as a number of its own, or the saver's name, or its window's, in any
// case. The tests name their temporary files wireglobe-<what>-... or
// wireglobe-<what>.XXXXXX, and so do the other developers' test runs on a
// shared machine: those are not the saver's.
bool could_be_the_savers(const std::string& path, pid_t saver) {
    const std::string name = fs::path(path).filename().string();
    static const std::regex tests_scheme("^wireglobe-[a-z][a-z0-9]*([-.]|$)");
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if ((lower.find("wireglobe") != std::string::npos || lower.find("form1") != std::string::npos) &&
        !std::regex_search(name, tests_scheme))
        return true;
    static const std::regex number("[0-9]+");
    const std::string id = std::to_string(saver);
    for (auto match = std::sregex_iterator(name.begin(), name.end(), number); match != std::sregex_iterator(); ++match)
        if (match->str() == id) return true;
    return false;
}

std::vector<std::string> added_by_the_saver(const std::set<std::string>& before, const std::set<std::string>& after,
                                            pid_t saver) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::erase_if(added, [&](const std::string& path) { return !could_be_the_savers(path, saver); });
    return added;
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

// Socket inodes bound to a name (a path or an abstract name), from
// /proc/net/unix: the X connection is a client socket and has none.
std::set<std::string> named_socket_inodes() {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name) inodes.insert(inode);
    }
    return inodes;
}

// The saver's open files while it animates: its X connection, its standard
// streams and what it inherited from this process, nothing else (data.dat
// is closed once read, a lock would be held open, and a socket bound to a
// name is a file of its own making).
// A file the C library has open only for a moment (the time zone, read at
// the first clock reading) is not one the saver keeps: only what is open in
// two listings a moment apart counts.
std::vector<std::string> unexpected_open_files(SaverProcess& saver) {
    const std::map<std::string, std::string> inherited = open_files("self");
    const std::set<std::string> named_sockets = named_socket_inodes();
    const std::map<std::string, std::string> first = open_files(std::to_string(saver.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::map<std::string, std::string> kept;
    for (const auto& [fd, target] : open_files(std::to_string(saver.pid())))
        if (const auto before = first.find(fd); before != first.end() && before->second == target) kept[fd] = target;
    std::vector<std::string> unexpected;
    for (const auto& [fd, target] : kept) {
        if (target.rfind("socket:[", 0) == 0) {
            const std::string inode = target.substr(8, target.size() - 9);
            if (named_sockets.count(inode) != 0) unexpected.push_back(fd + " -> " + target + ", bound to a name");
            continue;
        }
        if (target == "/dev/null" || target == (saver.folder() / "stdout.txt").string() ||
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
    {"key",
     [](XSession& x, SaverProcess&, Window) {
         x.key_down(XK_a);
         x.key_up(XK_a);
     }},
    {"click", [](XSession& x, SaverProcess&, Window) { x.click(1); }},
    {"close request", [](XSession& x, SaverProcess&, Window w) { x.send_delete_window(w); }},
    {"SIGTERM", [](XSession&, SaverProcess& s, Window) { s.send_signal(SIGTERM); }},
    {"SIGKILL", [](XSession&, SaverProcess& s, Window) { s.send_signal(SIGKILL); }},
};

TEST(RepeatedRuns, FiftyRunsInARowLeaveNoProcessFileClaimOrClientBehind) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    XSession session;
    const PrivateFolders own;
    const std::vector<fs::path> shared = shared_folders(own);
    const std::vector<std::string> children_before = other_children();
    ASSERT_TRUE(children_before.empty()) << children_before.front();
    const int clients_before = client_count(session);
    ASSERT_GT(clients_before, 0) << "XResQueryClients failed";

    for (int run = 1; run <= runs; ++run) {
        const Ending& ending = endings[static_cast<std::size_t>(run - 1) % std::size(endings)];
        SCOPED_TRACE("run " + std::to_string(run) + ", ended by " + ending.name);
        const std::set<std::string> shared_before = entries_in(shared);
        pid_t saver_pid = -1;
        {
            SaverProcess saver;
            saver.write_data_file();
            saver.start(session.display_name());
            saver_pid = saver.pid();
            ASSERT_TRUE(starts_animating(session, saver));
            EXPECT_EQ(client_count(session), clients_before + 1);
            const std::vector<std::string> open_files = unexpected_open_files(saver);
            EXPECT_TRUE(open_files.empty()) << open_files.front();

            ending.end(session, saver, session.viewable_windows_named(saver_window_name).front());
            ASSERT_TRUE(saver.wait_for_exit(1s)) << "still running a second after the ending";

            // The saver's own folder holds what the test put there and nothing more.
            std::set<std::string> in_folder;
            for (const auto& entry : fs::directory_iterator(saver.folder()))
                in_folder.insert(entry.path().filename().string());
            EXPECT_EQ(in_folder, (std::set<std::string>{"data.dat", "stderr.txt", "stdout.txt"}));
        }
        EXPECT_TRUE(wait_until([&] { return instance_claim_owner(session) == None; }, settle_deadline))
            << "the one-copy claim is still held";
        EXPECT_TRUE(wait_until([&] { return client_count(session) == clients_before; }, settle_deadline))
            << client_count(session) << " X clients, " << clients_before << " before";
        EXPECT_TRUE(session.windows_named(saver_window_name).empty()) << "a window stayed behind";
        const std::vector<std::string> left = other_children();
        EXPECT_TRUE(left.empty()) << "a process stayed behind: " << left.front();
        const std::vector<std::string> in_own_folders = own.contents();
        EXPECT_TRUE(in_own_folders.empty())
            << "left in the saver's TMPDIR, HOME or XDG_RUNTIME_DIR: " << in_own_folders.front();
        const std::vector<std::string> in_shared = added_by_the_saver(shared_before, entries_in(shared), saver_pid);
        EXPECT_TRUE(in_shared.empty()) << "appeared in a shared folder during the run: " << in_shared.front();
        if (::testing::Test::HasFailure()) break;  // one run's faults say it all
    }
}

// The names the check above counts as the saver's, and those it leaves to
// other programs.
TEST(RepeatedRuns, OnlyNamesTheSaverCouldHaveMadeCount) {
    struct Case {
        const char* path;
        bool the_savers;
    };
    const pid_t saver = 31337;
    const Case cases[] = {
        {"/tmp/wireglobe.lock", true},
        {"/dev/shm/sem.WireGlobe", true},
        {"/run/lock/.wireglobe-0", true},
        {"/tmp/wireglobe-0.lock", true},
        {"/tmp/Form1-socket", true},
        {"/tmp/31337.pid", true},
        {"/dev/shm/shm-31337-1", true},
        {"/tmp/wireglobe-run-a1B2c3", false},       // a SaverProcess folder of a test running alongside
        {"/tmp/wireglobe-xvfb-Zz9yY8", false},      // an XSession's log folder
        {"/tmp/wireglobe-deb-test.q1w2e3", false},  // the package test's
        {"/tmp/wireglobe-data-test-4242", false},
        {"/tmp/cc313370.o", false},  // a compiler's, with the id inside a longer number
        {"/tmp/.X12-lock", false},
        {"/run/user/0/bus", false},
    };
    for (const Case& c : cases) EXPECT_EQ(could_be_the_savers(c.path, saver), c.the_savers) << c.path;
}

}  // namespace
}  // namespace wireglobe::e2e
