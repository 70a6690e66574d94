#include "platform/host_request.h"

#include <cctype>

#include "scene/quoted_text.h"

namespace wireglobe {

namespace {

// X resource ids have 29 bits.
constexpr unsigned long largest_window_id = 0x1FFFFFFFUL;

// "0x600008" or "6291464"; anything else (a leading 0, signs, blanks, junk
// after the digits, 0, more than 29 bits) is not a window id.
bool parse_window_id(const std::string& text, unsigned long& window) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hex ? 2 : 0;
    const unsigned long base = hex ? 16 : 10;
    if (text.size() <= first || text.size() - first > 10) return false;
    if (!hex && text[0] == '0') return false;  // octal to strtoul, decimal to a reader: neither
    unsigned long value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned long digit = 0;
        if (std::isdigit(c))
            digit = c - '0';
        else if (hex && std::isxdigit(c))
            digit = static_cast<unsigned long>(std::tolower(c) - 'a' + 10);
        else
            return false;
        value = value * base + digit;
        if (value > largest_window_id) return false;
    }
    if (value == 0) return false;
    window = value;
    return true;
}

std::string not_a_window_id(const std::string& source, const std::string& text) {
    return source + " is " + quoted_text(text) +
           ", which is not an X window id (hex as 0x600008, or decimal as 4194305)";
}

}  // namespace

bool read_host_request(const std::vector<std::string>& arguments, const char* window_variable, HostRequest& request,
                       std::string& problem) {
    request = HostRequest{};
    bool root = false;
    bool window_given = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // As GNU programs do: acted on where they come, the rest unread.
        if (argument == "--help" || argument == "--version") {
            request.asked = argument == "--help" ? HostRequest::Asked::usage : HostRequest::Asked::version;
            return true;
        }
        if (argument == "-root" || argument == "--root") {
            root = true;
        } else if (argument == "-window-id" || argument == "--window-id") {
            if (i + 1 == arguments.size()) {
                problem = argument + " needs a window id after it (hex as 0x600008, or decimal as 4194305)";
                return false;
            }
            if (!parse_window_id(arguments[++i], request.window)) {
                problem = not_a_window_id(argument, arguments[i]);
                return false;
            }
            request.named_by = "-window-id";
            window_given = true;
        } else {
            problem = "unknown argument " + quoted_text(argument) +
                      ": wireglobe takes no options of its own, only -root or -window-id ID from a screen saver host "
                      "(--help tells more)";
            return false;
        }
    }
    // The command line's window comes before the environment's.
    if (!window_given && window_variable != nullptr && window_variable[0] != '\0') {
        if (!parse_window_id(window_variable, request.window)) {
            problem = not_a_window_id("XSCREENSAVER_WINDOW", window_variable);
            return false;
        }
        request.named_by = "XSCREENSAVER_WINDOW";
        window_given = true;
    }
    if (window_given)
        request.target = HostRequest::Target::host_window;
    else if (root)
        request.target = HostRequest::Target::root_window;
    return true;
}

const char* usage_text() {
    return "Usage: wireglobe [-root] [-window-id ID]\n"
           "A full-screen wireframe globe screen saver for Wayland and X11. Run on its own, it\n"
           "covers the desktop until a key, a click or a mouse movement ends it.\n"
           "\n"
           "The options are those a screen saver host passes:\n"
           "  -root, --root                  with XSCREENSAVER_WINDOW, draw in the host's window;\n"
           "                                 alone, draw on the screen's root window\n"
           "  -window-id ID, --window-id ID  draw in the X window ID (hex 0x600008 or decimal)\n"
           "  --help                         show this help and exit\n"
           "  --version                      show the version and exit\n"
           "\n"
           "XSCREENSAVER_WINDOW names a host's window as -window-id does. See wireglobe(1).\n";
}

}  // namespace wireglobe
