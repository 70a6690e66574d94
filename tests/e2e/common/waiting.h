#pragma once
// Waiting for what another process does, bounded: a test never hangs.

#include <chrono>
#include <functional>

namespace wireglobe::e2e {

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace wireglobe::e2e
