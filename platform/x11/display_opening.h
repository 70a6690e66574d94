#pragma once
// Opening the X display within a time limit, and telling why it could not be
// opened in words that point at the cause: no server there, a server that
// never answers (XOpenDisplay would wait for ever on a socket that accepts
// and stays silent), or a server that refused us (its own reason, such as a
// bad MIT-MAGIC-COOKIE-1 key, which libxcb would otherwise write on stderr by
// itself, a second line beside ours).

#include <X11/Xlib.h>

#include <string>

namespace wireglobe::x11 {

inline constexpr int display_answer_seconds = 10;

// Opens `name` (DISPLAY's value); null, with the reason in `why_not`, when
// nothing answers there or the server refuses the connection. A server that
// has not answered within display_answer_seconds ends the process with one
// "wireglobe: ..." line and status 1.
Display* open_display_in_time(const std::string& name, std::string& why_not);

}  // namespace wireglobe::x11
