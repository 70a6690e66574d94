#include "platform/windows/message_wait.h"

#include <windows.h>

#include <cmath>

namespace wireglobe::windows {

void dispatch_pending_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        if (message.message != WM_QUIT) DispatchMessageW(&message);
}

void wait_for_message(double seconds) {
    if (!(seconds > 0)) return;
    // Whole milliseconds, rounded up, so that the wait never ends short of its deadline.
    constexpr double longest = 86'400'000.0;
    const double milliseconds = std::ceil(seconds * 1000.0);
    const DWORD timeout = milliseconds >= longest ? INFINITE : static_cast<DWORD>(milliseconds);
    // MWMO_INPUTAVAILABLE: a message already queued but seen by an earlier peek wakes it too.
    MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace wireglobe::windows
