#pragma once
// Whether a screen saver host started the saver to draw into a window it
// made: xscreensaver, xsecurelock, MATE's screen saver and the previews of
// their settings dialogs put the window's id in XSCREENSAVER_WINDOW (hex,
// "0x600008", or decimal, "4194305") and may pass -root or -window-id ID.
// Without either the saver runs on its own, with its own window. --help and
// --version ask for a text instead.

#include <string>
#include <vector>

namespace wireglobe {

struct HostRequest {
    enum class Target {
        own_window,   // no host: the saver's own full-screen window
        host_window,  // the window `window` names
        root_window,  // -root with no window named: the screen's root window
    };
    enum class Asked {
        saver,    // run the saver
        usage,    // --help: the usage on stdout
        version,  // --version: the name and version on stdout
    };
    Asked asked = Asked::saver;
    Target target = Target::own_window;
    unsigned long window = 0;
    std::string named_by;  // "XSCREENSAVER_WINDOW" or "-window-id", for messages

    bool hosted() const { return target != Target::own_window; }
};

// Reads the command line (without the program name) and the value of
// XSCREENSAVER_WINDOW (nullptr when it is not set). A command line or a value
// that is none of the above gives false and a problem fit for one
// "wireglobe: ..." line.
bool read_host_request(const std::vector<std::string>& arguments, const char* window_variable, HostRequest& request,
                       std::string& problem);

// What --help prints: the usage, the options and where to read more.
const char* usage_text();

}  // namespace wireglobe
