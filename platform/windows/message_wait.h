#pragma once
// The thread's window messages: every pending one dispatched to its window
// procedure, and a sleep until one comes or a deadline passes, whichever is
// first (MsgWaitForMultipleObjectsEx, never a poll).

namespace wireglobe::windows {

// Dispatches what is queued. WM_QUIT, which nothing of the saver posts, is dropped.
void dispatch_pending_messages();

// Sleeps until a message is queued or `seconds` have passed; dispatches nothing.
// A negative or NaN wait returns at once; infinity waits for a message.
void wait_for_message(double seconds);

}  // namespace wireglobe::windows
