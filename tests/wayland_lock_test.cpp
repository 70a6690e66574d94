// The Wayland back end's one-copy lock, on a private XDG_RUNTIME_DIR: one
// holder at a time, free again once the holder is gone, private to its
// user, and never taken through a link or in a shared folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/wayland/display_lock.h"

namespace wireglobe::wayland {
namespace {

class DisplayLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path folder_;
};

TEST_F(DisplayLockTest, OneHolderAtATimeAndFreeOnceItIsGone) {
    auto first = std::make_unique<DisplayLock>("wayland-1");
    EXPECT_TRUE(first->held());
    EXPECT_FALSE(DisplayLock("wayland-1").held()) << "a second copy on the same display";
    EXPECT_TRUE(DisplayLock("wayland-2").held()) << "another display has its own lock";
    first.reset();
    EXPECT_TRUE(DisplayLock("wayland-1").held()) << "the lock outlived its holder";
}

TEST_F(DisplayLockTest, IsAFileOnlyItsUserMayOpenNamedAfterTheDisplay) {
    const DisplayLock lock("wayland-1");
    struct stat status {};
    ASSERT_EQ(stat((folder_ / "wireglobe-wayland-1.lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, getuid());
}

TEST_F(DisplayLockTest, ADisplayGivenAsAPathLocksInsideTheRuntimeFolder) {
    EXPECT_EQ(display_lock_path("/run/user/1000/wayland-0"),
              (folder_ / "wireglobe-_run_user_1000_wayland-0.lock").string());
}

TEST_F(DisplayLockTest, ALinkInItsPlaceEndsTheProcessWithOneLine) {
    std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / "wireglobe-wayland-1.lock");
    EXPECT_EXIT(DisplayLock("wayland-1"), ::testing::ExitedWithCode(1),
                "^wireglobe: cannot open the one-copy lock .*wireglobe-wayland-1.lock \\(Too many levels of symbolic "
                "links\\)\n$");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere")) << "the link was followed";
}

TEST_F(DisplayLockTest, WithoutARuntimeFolderEndsTheProcessWithOneLine) {
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EXIT(DisplayLock("wayland-1"), ::testing::ExitedWithCode(1),
                "^wireglobe: XDG_RUNTIME_DIR is not set, so there is no private folder for the one-copy lock of the "
                "Wayland display wayland-1; start the saver from your desktop session\n$");
}

}  // namespace
}  // namespace wireglobe::wayland
