#pragma once
// A FIFO to name in TZ: the saver's first reading of the local time opens it
// as its time zone and waits there, as on a file that blocks, until it is
// closed without a word (the zone is UTC then). The tests look at what the
// saver holds while it waits.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace wireglobe::e2e {

class TimeZoneFifo {
public:
    // Readable and writable by anyone, so that a saver of another user can open it.
    explicit TimeZoneFifo(std::filesystem::path path) : path_(std::move(path)) {
        if (mkfifo(path_.c_str(), 0666) != 0 || chmod(path_.c_str(), 0666) != 0)
            throw std::runtime_error("cannot make the FIFO " + path_.string());
    }
    ~TimeZoneFifo() {
        release();
        unlink(path_.c_str());
    }
    TimeZoneFifo(const TimeZoneFifo&) = delete;
    TimeZoneFifo& operator=(const TimeZoneFifo&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // True once a reader has it open: a writer that does not wait can open it
    // then, and keeps the reader waiting until release().
    bool reader_waits() {
        if (writer_ < 0) writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer_ >= 0;
    }
    void release() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }

private:
    std::filesystem::path path_;
    int writer_ = -1;
};

// Looks a few times over half a second, so that what the saver would do just
// after it opened the FIFO has had time to happen.
inline ::testing::AssertionResult holds_for_half_a_second(const std::function<::testing::AssertionResult()>& check) {
    for (int look = 0; look < 5; ++look) {
        const ::testing::AssertionResult result = check();
        if (!result) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionSuccess();
}

}  // namespace wireglobe::e2e
