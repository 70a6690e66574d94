// The Wayland back end's one-copy lock, on a private XDG_RUNTIME_DIR: one
// holder per compositor whatever name WAYLAND_DISPLAY gives its socket, free
// again once the holder is gone, private to its user, and never taken
// through a link or in a shared folder. The compositors are bare listening
// sockets: libwayland's connect only reaches the socket.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

class DisplayLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        listen_at(folder_ / "wayland-1");
        listen_at(folder_ / "wayland-2");
    }
    void TearDown() override {
        for (int fd : listening_) close(fd);
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void listen_at(const std::filesystem::path& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        listening_.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        ASSERT_EQ(listen(fd, 8), 0);
    }
    std::filesystem::path folder_;
    std::vector<int> listening_;
};

// Two copies, each connected through its own WAYLAND_DISPLAY (@ is the
// runtime folder): whether the second may run.
struct TwoCopies {
    std::string name;
    std::string first_display;
    std::string second_display;
    bool second_holds;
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
    const Client second(display(GetParam().second_display));
    ASSERT_TRUE(first.connected() && second.connected());
    auto first_lock = first.lock();
    ASSERT_TRUE(first_lock->held());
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
                      TwoCopies{"AnotherCompositor", "wayland-1", "wayland-2", true},
                      TwoCopies{"AnotherCompositorByPath", "wayland-1", "@/wayland-2", true}),
    [](const ::testing::TestParamInfo<TwoCopies>& param_info) { return param_info.param.name; });

TEST_F(DisplayLockTest, IsAFileOnlyItsUserMayOpenNamedAfterTheSocket) {
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    const auto lock = client.lock();
    struct stat socket_status {};
    ASSERT_EQ(stat((folder_ / "wayland-1").c_str(), &socket_status), 0);
    const std::filesystem::path file = folder_ / ("wireglobe-socket-" + std::to_string(socket_status.st_dev) + "-" +
                                                  std::to_string(socket_status.st_ino) + ".lock");
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, getuid());
}

// A socket handed over without a path (WAYLAND_SOCKET) has only the
// display's name, which may be a path of its own.
TEST_F(DisplayLockTest, ASocketWithoutAPathLocksByTheDisplaysNameInsideTheRuntimeFolder) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_EQ(display_lock_path(pair[0], "/run/user/1000/wayland-0"),
              (folder_ / "wireglobe-_run_user_1000_wayland-0.lock").string());
    close(pair[0]);
    close(pair[1]);
}

TEST_F(DisplayLockTest, ALinkInItsPlaceEndsTheProcessWithOneLine) {
    const Client client("wayland-1");
    ASSERT_TRUE(client.connected());
    const std::string path = display_lock_path(client.fd(), "wayland-1");
    std::filesystem::create_symlink(folder_ / "elsewhere", path);
    EXPECT_EXIT(client.lock(), ::testing::ExitedWithCode(1),
                "^wireglobe: cannot open the one-copy lock .*wireglobe-socket-[0-9]+-[0-9]+.lock \\(Too many levels of "
                "symbolic links\\)\n$");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere")) << "the link was followed";
}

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

}  // namespace
}  // namespace wireglobe::wayland
