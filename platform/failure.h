#pragma once
// How every desktop back end tells the user what failed: "wireglobe: ..." as
// one line on stderr (a newline inside the message becomes a space), then
// status 1 at once, so a failure never prints twice. std::quick_exit runs no
// destructor, only what a back end left to remove (at_quick_exit).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace wireglobe {

inline void print_failure_line(const std::string& message) {
    std::string line = "wireglobe: " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

[[noreturn]] inline void exit_with_failure(const std::string& message) {
    print_failure_line(message);
    std::quick_exit(1);
}

}  // namespace wireglobe
