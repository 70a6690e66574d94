/*
 * Starts a private weston for each test and leaves the saver to the test body. SetUp makes the
 * user's folders, starts weston and waits for its socket, then builds the environment that
 * start_saver() hands to the saver. A weston that does not come up skips the test rather than
 * failing it. A derived fixture can ask for Xwayland and replace saver_environment_ before the
 * saver starts.
 */
#pragma once
// weston headless as a desktop's user runs it, with the saver's copy and a
// data.dat in a folder of that user's, for the tests of the saver on weston
// and on weston's Xwayland.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/data_file.h"
#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/compositor_start.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {

class WestonTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_ = std::make_unique<DesktopFolder>(desktop_user(), "wireglobe-weston");
        user_ = desktop_->user();
        folder_ = desktop_->path();
        runtime_dir_ = desktop_->runtime_dir();
        saver_folder_ = desktop_->make_user_folder("saver");
        std::filesystem::copy_file(WIREGLOBE_BINARY, saver_folder_ / "wireglobe");
        write_data_file(saver_folder_ / "data.dat", sample_coastline());
        const std::vector<std::string> environment = with_sanitizer_options(desktop_->environment());
        start_weston(weston_, *desktop_, {.xwayland = with_xwayland()}, environment, "weston");
        // The wait also stops when weston ends, so an early exit does not cost the full 10 s; the
        // second running() check then tells that exit from a socket that appeared.
        if (!wait_until(
                [&] { return !weston_.running() || std::filesystem::exists(runtime_dir_ / "wireglobe-weston"); },
                std::chrono::seconds(10)) ||
            !weston_.running()) {
            const std::string log = weston_.standard_error() + weston_.standard_output();
            // Keeps the log's last 600 characters: 1000 start at 400, while 600 or fewer are shown
            // whole, as the unsigned subtraction would wrap.
            GTEST_SKIP() << "weston does not run headless here: "
                         << (weston_.running() ? "no socket within 10 s"
                                               : weston_.wait_for_exit(std::chrono::milliseconds(0))->describe())
                         << "; its log ends: " << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        }
        environment_ = environment;
        saver_environment_ = with_environment(environment, {"WAYLAND_DISPLAY=wireglobe-weston"});
    }
    // Runs after a skipped SetUp too, when saver_ was never started. The saver goes first, so it
    // does not see its compositor vanish, and the folders' owner goes last.
    void TearDown() override {
        saver_.kill_now();
        weston_.kill_now();
        desktop_.reset();
    }
    virtual bool with_xwayland() const { return false; }
    void start_saver() {
        saver_.start(user_, {(saver_folder_ / "wireglobe").string()}, saver_environment_, saver_folder_, "saver");
    }
    // Runs for a while with nothing to say, then holds its lock.
    ::testing::AssertionResult keeps_running() {
        // Success here means the saver ended early, so a passing call takes the full 2 s.
        if (wait_until([&] { return !saver_.running(); }, std::chrono::seconds(2)))
            return ::testing::AssertionFailure()
                   << "the saver ended (" << saver_.wait_for_exit(std::chrono::milliseconds(0))->describe()
                   << "): " << saver_.standard_error();
        // The lock's path depends on weston's pid, so weston_ must be the compositor the saver
        // connected to.
        const std::filesystem::path lock = saver_lock_file(runtime_dir_, weston_.pid());
        if (!std::filesystem::exists(lock)) return ::testing::AssertionFailure() << "no lock file " << lock;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DesktopFolder> desktop_;
    DesktopUser user_;
    std::filesystem::path folder_;
    std::filesystem::path runtime_dir_;
    std::filesystem::path saver_folder_;
    // Kept apart so that a derived fixture can build a saver environment with DISPLAY alone.
    std::vector<std::string> environment_;  // neither WAYLAND_DISPLAY nor DISPLAY
    std::vector<std::string> saver_environment_;
    ChildProcess weston_;
    ChildProcess saver_;
};

}  // namespace wireglobe::e2e
