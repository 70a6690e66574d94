#include "platform/windows/instance_claim.h"

namespace wireglobe::windows {

InstanceClaim::InstanceClaim() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\wireglobe full-screen saver");
    // A mutex that cannot be made at all claims nothing but stops no one.
    held_ = mutex_ == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
}

InstanceClaim::~InstanceClaim() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

}  // namespace wireglobe::windows
