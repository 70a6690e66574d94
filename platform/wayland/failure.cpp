#include "platform/wayland/failure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace wireglobe::wayland {

void exit_with_message(const std::string& message) {
    std::string line = "wireglobe: " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace wireglobe::wayland
