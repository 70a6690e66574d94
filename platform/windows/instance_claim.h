#pragma once
// One full-screen copy a session: a named mutex in the session's namespace,
// which the system drops with the process however it ends. Previews claim
// nothing, as the settings window runs one beside a running saver.

#include <windows.h>

namespace wireglobe::windows {

class InstanceClaim {
public:
    InstanceClaim();
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // False when another copy made the mutex first.
    bool held() const { return held_; }

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

}  // namespace wireglobe::windows
