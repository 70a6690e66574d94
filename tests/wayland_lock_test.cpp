// The Wayland back end's one-copy lock, on a private XDG_RUNTIME_DIR: one
// holder per compositor whatever name WAYLAND_DISPLAY gives its socket (its
// absolute path, a link, the socket renamed after it was bound), free again
// once the holder is gone, private to its user, never taken through a link
// or in a folder that others can write. Each compositor is a child process
// with bare listening sockets: libwayland's connect only reaches the socket.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/wayland/display_lock.h"

namespace wireglobe::wayland {
namespace {

// A connection as the saver makes it: libwayland reads WAYLAND_DISPLAY.
class Client {
public:
    explicit Client(const std::string& wayland_display) : name_(wayland_display) {
        setenv("WAYLAND_DISPLAY", wayland_display.c_str(), 1);
        display_ = wl_display_connect(nullptr);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~Client() {
        if (display_ != nullptr) wl_display_disconnect(display_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return display_ != nullptr; }
    int fd() const { return wl_display_get_fd(display_); }
    std::unique_ptr<DisplayLock> lock() const { return std::make_unique<DisplayLock>(fd(), name_); }

private:
    std::string name_;
    wl_display* display_ = nullptr;
};

// A process listening on sockets at the given paths until it is killed, as a
// compositor does; it never reads what comes.
class Compositor {
public:
    explicit Compositor(const std::vector<std::filesystem::path>& sockets) {
        std::vector<sockaddr_un> addresses;
        for (const auto& path : sockets) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.string().size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
            std::strcpy(address.sun_path, path.c_str());
            addresses.push_back(address);
        }
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            for (const sockaddr_un& address : addresses) {
                const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    listen(fd, 8) != 0)
                    _exit(1);
            }
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        const bool listening = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        if (!listening) throw std::runtime_error("the compositor process did not listen");
    }
    ~Compositor() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class DisplayLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        // One compositor with two sockets, as one may offer, and another.
        first_ = std::make_unique<Compositor>(std::vector{folder_ / "wayland-1", folder_ / "wayland-3"});
        second_ = std::make_unique<Compositor>(std::vector{folder_ / "wayland-2"});
    }
    void TearDown() override {
        first_.reset();
        second_.reset();
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::vector<std::string> lock_files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().extension() == ".lock") names.push_back(entry.path().filename().string());
        return names;
    }
    std::filesystem::path folder_;
    std::unique_ptr<Compositor> first_;
    std::unique_ptr<Compositor> second_;
};

// Two copies, each connected through its own WAYLAND_DISPLAY (@ is the
// runtime folder): whether the second may run. Where `moved_to` is set,
// wayland-1 is renamed so after the first copy connected.
struct TwoCopies {
    std::string name;
    std::string first_display;
    std::string second_display;
    bool second_holds;
    std::string moved_to = "";
};
void PrintTo(const TwoCopies& copies, std::ostream* out) { *out << copies.name; }

class DisplayLockNamesTest : public DisplayLockTest, public ::testing::WithParamInterface<TwoCopies> {
protected:
    std::string display(std::string text) const {
        if (!text.empty() && text[0] == '@') text.replace(0, 1, folder_.string());
        return text;
    }
};

TEST_P(DisplayLockNamesTest, OneCompositorIsOneLockWhateverWaylandDisplaySays) {
    std::filesystem::create_symlink(folder_ / "wayland-1", folder_ / "link-to-wayland-1");
    const Client first(display(GetParam().first_display));
    ASSERT_TRUE(first.connected());
    auto first_lock = first.lock();
    ASSERT_TRUE(first_lock->held());
    if (!GetParam().moved_to.empty()) std::filesystem::rename(folder_ / "wayland-1", folder_ / GetParam().moved_to);
    const Client second(display(GetParam().second_display));
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(second.lock()->held(), GetParam().second_holds);
    first_lock.reset();
    EXPECT_TRUE(second.lock()->held()) << "the lock outlived its holder";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayLockNamesTest,
    ::testing::Values(TwoCopies{"SameShortName", "wayland-1", "wayland-1", false},
                      TwoCopies{"ShortNameAndAbsolutePath", "wayland-1", "@/wayland-1", false},
                      TwoCopies{"AbsolutePathAndShortName", "@/wayland-1", "wayland-1", false},
                      TwoCopies{"ShortNameAndALinkToTheSocket", "wayland-1", "link-to-wayland-1", false},
                      TwoCopies{"TwoSocketsOfOneCompositor", "wayland-1", "wayland-3", false},
                      TwoCopies{"SocketRenamedAfterTheFirstConnected", "wayland-1", "moved", false, "moved"},
                      TwoCopies{"SocketRenamedThenByItsNewPath", "wayland-1", "@/moved", false, "moved"},
                      TwoCopies{"AnotherCompositor", "wayland-1", "wayland-2", true},
                      TwoCopies{"AnotherCompositorByPath", "wayland-1", "@/wayland-2", true}),
    [](const ::testing::TestParamInfo<TwoCopies>& param_info) { return param_info.param.name; });

// Both copies come after the socket was renamed: it then has no path at all
// that getpeername could tell, only the names the copies were given.
TEST_F(DisplayLockTest, ASocketRenamedBeforeEitherCopyIsStillOneLock) {
    std::filesystem::rename(folder_ / "wayland-1", folder_ / "moved");
    const Client by_name("moved");
    const Client by_path((folder_ / "moved").string());
    ASSERT_TRUE(by_name.connected() && by_path.connected());
    const auto first_lock = by_name.lock();
    ASSERT_TRUE(first_lock->held());
    EXPECT_FALSE(by_path.lock()->held());
}

TEST_F(DisplayLockTest, IsAFileOnlyItsUserMayOpenNamedAfterTheCompositorProcess) {
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    const auto lock = client.lock();
    const std::vector<std::string> files = lock_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        files[0], std::regex("wireglobe-compositor-" + std::to_string(first_->pid()) + "-[0-9]+\\.lock")))
        << files[0];
    struct stat status {};
    ASSERT_EQ(stat((folder_ / files[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, getuid());
}

// A socket pair handed over in WAYLAND_SOCKET is named after the process
// that made it: the compositor that started the saver.
TEST_F(DisplayLockTest, ASocketPairIsNamedAfterTheProcessThatMadeIt) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(std::regex_match(display_lock_name(pair[0], "wayland-0"),
                                 std::regex("wireglobe-compositor-" + std::to_string(getpid()) + "-[0-9]+\\.lock")))
        << display_lock_name(pair[0], "wayland-0");
    close(pair[0]);
    close(pair[1]);
}

// A compositor whose process cannot be seen (another pid namespace; here a
// descriptor that is no socket) is named by the display's name: a path of
// its own makes one file in the runtime folder, not a path into another
// folder, and two paths are two locks.
TEST_F(DisplayLockTest, ACompositorThatCannotBeSeenIsNamedByItsDisplayWithoutItsSlashes) {
    int unseen[2];
    ASSERT_EQ(pipe(unseen), 0);
    const std::string by_path = display_lock_name(unseen[0], (folder_ / "wayland-1").string());
    ASSERT_EQ(by_path.find('/'), std::string::npos) << by_path;
    EXPECT_NE(by_path, display_lock_name(unseen[0], (folder_ / "wayland-2").string()));
    {
        const DisplayLock first(unseen[0], (folder_ / "wayland-1").string());
        EXPECT_TRUE(first.held());
        EXPECT_FALSE(DisplayLock(unseen[0], (folder_ / "wayland-1").string()).held());
        const DisplayLock second(unseen[0], (folder_ / "wayland-2").string());
        EXPECT_TRUE(second.held());
        EXPECT_EQ(lock_files().size(), 2u) << "each lock a file of the runtime folder itself";
    }
    close(unseen[0]);
    close(unseen[1]);
}

// What may stand in the lock's place; none is opened or followed.
struct InThePlace {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string says;
};
void PrintTo(const InThePlace& place, std::ostream* out) { *out << place.name; }

class DisplayLockInThePlaceTest : public DisplayLockTest, public ::testing::WithParamInterface<InThePlace> {};

TEST_P(DisplayLockInThePlaceTest, EndsTheProcessWithOneLine) {
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    const std::filesystem::path path = folder_ / display_lock_name(client.fd(), "wayland-1");
    GetParam().make(path);
    EXPECT_EXIT(client.lock(), ::testing::ExitedWithCode(1),
                "^wireglobe: [^\n]*one-copy lock [^\n]*wireglobe-compositor-[0-9]+-[0-9]+\\.lock[^\n]*" +
                    GetParam().says + "[^\n]*\n$");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere")) << "the link was followed";
}

INSTANTIATE_TEST_SUITE_P(
    Places, DisplayLockInThePlaceTest,
    ::testing::Values(
        InThePlace{"ALink",
                   [](const std::filesystem::path& path) {
                       std::filesystem::create_symlink(path.parent_path() / "elsewhere", path);
                   },
                   "Too many levels of symbolic links"},
        InThePlace{"AFifo", [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                   "not a plain file"},
        InThePlace{"AFolder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
                   "Is a directory"}),
    [](const ::testing::TestParamInfo<InThePlace>& param_info) { return param_info.param.name; });

// Unset and empty are the same: no private folder.
TEST_F(DisplayLockTest, WithoutARuntimeFolderEndsTheProcessWithOneLine) {
    const Client client(folder_.string() + "/wayland-1");
    ASSERT_TRUE(client.connected());
    for (const char* runtime_folder : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(runtime_folder == nullptr ? "unset" : "empty");
        if (runtime_folder == nullptr)
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", runtime_folder, 1);
        EXPECT_EQ(wayland::runtime_folder(), "");
        EXPECT_EXIT(client.lock(), ::testing::ExitedWithCode(1),
                    "^wireglobe: XDG_RUNTIME_DIR is not set, so there is no private folder for the one-copy lock of "
                    "the Wayland display .*/wayland-1; start the saver from your desktop session\n$");
    }
}

// A runtime folder that another user can write would let that user hold the
// lock (the saver would end at once, showing nothing) or put a link in its
// place. Each is named as XDG_RUNTIME_DIR gives it; @ is the private folder.
struct RuntimeFolder {
    std::string name;
    std::string folder;
    std::function<void(const std::filesystem::path&)> make;  // given the folder's path
    bool refused;
};
void PrintTo(const RuntimeFolder& folder, std::ostream* out) { *out << folder.name; }

class DisplayLockRuntimeFolderTest : public DisplayLockTest, public ::testing::WithParamInterface<RuntimeFolder> {};

TEST_P(DisplayLockRuntimeFolderTest, OneOthersCanWriteIsRefusedWithOneLine) {
    std::string folder = GetParam().folder;
    if (folder[0] == '@') folder.replace(0, 1, folder_.string());
    if (GetParam().make) GetParam().make(folder);
    if (HasFatalFailure() || IsSkipped()) return;
    const std::vector<std::string> files_before = lock_files();
    const Client client((folder_ / "wayland-1").string());
    ASSERT_TRUE(client.connected());
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    if (GetParam().refused) {
        EXPECT_EXIT(client.lock(), ::testing::ExitedWithCode(1),
                    "^wireglobe: XDG_RUNTIME_DIR " + folder +
                        " is not a private folder of yours \\(owner uid [0-9]+, mode [0-7]+\\), so another user could "
                        "take the saver's one-copy lock; [^\n]*\n$");
    } else {
        EXPECT_TRUE(client.lock()->held());
    }
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    if (GetParam().refused) {
        EXPECT_EQ(lock_files(), files_before) << "a lock made in the refused folder";
    }
}

void make_folder(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::create_directory(path);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DisplayLockRuntimeFolderTest,
    ::testing::Values(
        RuntimeFolder{"Tmp", "/tmp", nullptr, true},
        RuntimeFolder{"ALinkToTmp", "@/tmp-link",
                      [](const std::filesystem::path& path) { std::filesystem::create_symlink("/tmp", path); }, true},
        RuntimeFolder{"WritableByGroup", "@/group", [](const std::filesystem::path& path) { make_folder(path, 0770); },
                      true},
        RuntimeFolder{"WritableByOthers", "@/others",
                      [](const std::filesystem::path& path) { make_folder(path, 0703); }, true},
        // To a user, root's folder (a link to it); to root, one given to nobody.
        RuntimeFolder{"AnotherUsers", "@/nobodys",
                      [](const std::filesystem::path& path) {
                          if (getuid() != 0) {
                              std::filesystem::create_symlink("/usr", path);
                              return;
                          }
                          make_folder(path, 0700);
                          ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                      },
                      true},
        // Read by others is no danger; a link to the user's own folder leads to it.
        RuntimeFolder{"OwnReadableByOthers", "@/readable",
                      [](const std::filesystem::path& path) { make_folder(path, 0755); }, false},
        RuntimeFolder{"ALinkToTheUsersOwn", "@/own-link",
                      [](const std::filesystem::path& path) {
                          make_folder(path.parent_path() / "own", 0700);
                          std::filesystem::create_symlink(path.parent_path() / "own", path);
                      },
                      false}),
    [](const ::testing::TestParamInfo<RuntimeFolder>& param_info) { return param_info.param.name; });

// --- the file removed at the holder's endings ---

// How a copy that holds the lock ends, in a child process of its own.
struct Ending {
    std::string name;
    std::function<void(std::unique_ptr<DisplayLock>&)> end;  // in the child
    int signal_number = 0;                                   // sent by the parent instead, when not 0
    bool file_stays = false;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class DisplayLockEndingTest : public DisplayLockTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(DisplayLockEndingTest, RemovesTheFileItHeldAndTheNextCopyTakesTheLock) {
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(go[1]);
        std::unique_ptr<DisplayLock> lock = client.lock();
        char byte = lock->held() ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
        if (GetParam().end) GetParam().end(lock);
        for (;;) pause();
    }
    close(ready[1]);
    close(go[0]);
    char held = 0;
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(told && held == 1) << "the child did not take the lock";
    EXPECT_EQ(lock_files().size(), 1u);
    const char byte = 1;
    EXPECT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    if (GetParam().signal_number != 0) kill(holder, GetParam().signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    if (GetParam().signal_number != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal_number)
            << "it did not end by the signal, status " << status;
    }
    EXPECT_EQ(lock_files().size(), GetParam().file_stays ? 1u : 0u);
    EXPECT_TRUE(client.lock()->held());
    EXPECT_TRUE(lock_files().empty()) << "the next copy left its file";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DisplayLockEndingTest,
    ::testing::Values(Ending{"Released",
                             [](std::unique_ptr<DisplayLock>& lock) {
                                 lock.reset();
                                 _exit(0);
                             }},
                      Ending{"QuickExit", [](std::unique_ptr<DisplayLock>&) { std::quick_exit(0); }},
                      Ending{"Failure", [](std::unique_ptr<DisplayLock>&) { exit_with_failure("a failure"); }},
                      Ending{"Sigterm", nullptr, SIGTERM}, Ending{"Sigint", nullptr, SIGINT},
                      Ending{"Sighup", nullptr, SIGHUP}, Ending{"Sigkill", nullptr, SIGKILL, true}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

// Copies that start and end over and over at the same moments: never two
// hold the lock at once, though each that ends removes the file it held and
// another may have opened that file a moment before.
TEST_F(DisplayLockTest, CopiesStartingWhileOthersEndNeverHoldItTwice) {
    constexpr int copies = 8;
    constexpr int rounds = 400;
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    struct Shared {
        std::atomic<int> holders{0};
        std::atomic<int> most_holders{0};
        std::atomic<int> holds{0};
    };
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Shared* shared = new (memory) Shared;
    std::vector<pid_t> children;
    for (int copy = 0; copy < copies; ++copy) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int round = 0; round < rounds; ++round) {
                const auto lock = client.lock();
                if (!lock->held()) continue;
                const int now = ++shared->holders;
                int most = shared->most_holders;
                while (now > most && !shared->most_holders.compare_exchange_weak(most, now)) {
                }
                ++shared->holds;
                usleep(20);
                --shared->holders;
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy failed, status " << status;
    }
    EXPECT_GT(shared->holds.load(), copies) << "the copies hardly ever took the lock";
    EXPECT_EQ(shared->most_holders.load(), 1) << "two copies held the lock at once";
    EXPECT_TRUE(lock_files().empty());
    munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace wireglobe::wayland
