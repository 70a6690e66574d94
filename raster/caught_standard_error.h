#pragma once
// While one lives, what the process writes to stderr goes to a file in memory
// instead, and text() gives it back: a library's own warnings (fontconfig's
// about a broken setup of the user's) kept off a run that goes on, and at
// hand for the one line of a run that cannot. Where stderr cannot be moved
// (no file descriptor left) it stays as it is.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace wireglobe::raster {

class CaughtStandardError {
public:
    CaughtStandardError() {
        std::fflush(stderr);
        file_ = memfd_create("wireglobe-stderr", MFD_CLOEXEC);
        if (file_ < 0) return;
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
            if (saved_ >= 0) close(saved_);
            close(file_);
            file_ = saved_ = -1;
        }
    }
    ~CaughtStandardError() {
        if (file_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(file_);
    }
    CaughtStandardError(const CaughtStandardError&) = delete;
    CaughtStandardError& operator=(const CaughtStandardError&) = delete;

    // What was written so far (its first 4 KiB), without the last newline.
    std::string text() const {
        if (file_ < 0) return "";
        std::fflush(stderr);
        std::string text;
        char buffer[512];
        ssize_t got = 0;
        while (text.size() < 4096 && (got = pread(file_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace wireglobe::raster
