/*
 * Turns the argument list into a mode and a window number, or into a problem text. The first
 * argument gives the letter, and the number comes from its tail or from the second argument; both
 * ways then pass the same checks. The request is reset first and its mode set last, so after a
 * failure the option may be filled in while the mode is still settings.
 */
#include "platform/windows/saver_arguments.h"

#include <cctype>

#include "scene/quoted_text.h"

namespace wireglobe::windows {

namespace {

// Window handles have 32 significant bits, also in a 64-bit process.
constexpr std::uint64_t largest_window = 0xFFFFFFFFULL;

bool read_window_number(const std::string& text, std::uint64_t& window) {
    // The largest handle, 4294967295, has ten digits; ten digits cannot overflow the 64-bit sum,
    // and longer text is refused even if it only has leading zeros.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        // Without the cast a byte above 127 could reach isdigit as a negative value, which is
        // undefined.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value == 0 || value > largest_window) return false;
    window = value;
    return true;
}

std::string usage() { return "the saver takes /s, /p HWND, /c or /c:HWND, as the system gives them"; }

}  // namespace

bool read_saver_arguments(const std::vector<std::string>& arguments, SaverArguments& request, std::string& problem) {
    request = SaverArguments{};
    if (arguments.empty()) return true;
    const std::string& first = arguments[0];
    const bool switch_sign = first.size() >= 2 && (first[0] == '/' || first[0] == '-');
    const char letter = switch_sign ? static_cast<char>(std::tolower(static_cast<unsigned char>(first[1]))) : '\0';
    if (letter != 's' && letter != 'p' && letter != 'c') {
        problem = "unknown argument " + quoted_text(first) + ": " + usage();
        return false;
    }
    // The number: after a colon in the same argument, or the next argument.
    std::string number;
    bool has_number = false;
    // Counts the arguments consumed, so arguments[used] is the first surplus one: "/p 12 x" gives
    // 2 and names x.
    std::size_t used = 1;
    if (first.size() > 2) {
        if (first[2] != ':') {
            problem = "unknown argument " + quoted_text(first) + ": " + usage();
            return false;
        }
        // A bare "/p:" gives an empty number that still counts as given, so it is refused as no
        // window handle, not as missing.
        number = first.substr(3);
        has_number = true;
    } else if (arguments.size() > 1) {
        number = arguments[1];
        has_number = true;
        used = 2;
    }
    if (arguments.size() > used) {
        problem =
            "unexpected argument " + quoted_text(arguments[used]) + " after " + quoted_text(first) + ": " + usage();
        return false;
    }
    const std::string option = first.substr(0, 2);
    request.option = option;
    if (letter == 's') {
        if (has_number) {
            problem = option + " takes no window, but was given " + quoted_text(number) + ": " + usage();
            return false;
        }
        request.mode = SaverArguments::Mode::full_screen;
        return true;
    }
    if (letter == 'p' && !has_number) {
        problem = option + " needs the preview's window after it, as /p 1234: " + usage();
        return false;
    }
    // "/c" alone skips the reading and keeps window 0.
    if (has_number && !read_window_number(number, request.window)) {
        problem = option + " names the window " + quoted_text(number) +
                  ", which is not a window handle (a decimal number from 1 to 4294967295)";
        return false;
    }
    request.mode = letter == 'p' ? SaverArguments::Mode::preview : SaverArguments::Mode::settings;
    return true;
}

}  // namespace wireglobe::windows
