#pragma once
// A failure the saver cannot go on from. Whoever meets one throws it with a
// message that says what failed and where; the program's entry point hands it
// to the platform, which tells the user and ends the process.

#include <stdexcept>
#include <string>

namespace wireglobe {

class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace wireglobe
