#pragma once
// How the Wayland back end ends the process: one "wireglobe: ..." line on
// stderr, status 1. Every part of the back end ends through here, so a
// failure never prints twice.

#include <string>

namespace wireglobe::wayland {

[[noreturn]] void exit_with_message(const std::string& message);

}  // namespace wireglobe::wayland
