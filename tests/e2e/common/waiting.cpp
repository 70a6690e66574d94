/*
 * Runs the condition on the calling thread, sleeping between tries, until a steady-clock deadline.
 */
#include "tests/e2e/common/waiting.h"

#include <thread>

namespace wireglobe::e2e {

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        // Comes after the condition, so even a zero timeout tries it once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace wireglobe::e2e
