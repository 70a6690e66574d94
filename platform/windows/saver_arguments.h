#pragma once
// What the system asks of a screen saver on its command line: /s to run full
// screen, /p HWND to show a preview inside that window, /c or /c:HWND (and no
// argument at all) for the settings, which this saver has none of. The letter
// in either case, after / or -, and the number after a colon or a space, in
// decimal as the system writes it. Pure text, so it is tested on any system.

#include <cstdint>
#include <string>
#include <vector>

namespace wireglobe::windows {

struct SaverArguments {
    enum class Mode {
        full_screen,  // /s
        preview,      // /p HWND: a child of that window
        settings,     // /c, /c:HWND or nothing: the box saying there is nothing to set
    };
    Mode mode = Mode::settings;
    // The window named after the letter, 0 when none is; a preview always has one.
    std::uint64_t window = 0;
    std::string option;  // as it was typed, "/p" or "-C", for messages
};

// Reads the arguments (without the program's name). One that is none of the
// above, or a window that is no number, gives false and a problem fit for
// one line of a message box.
bool read_saver_arguments(const std::vector<std::string>& arguments, SaverArguments& request, std::string& problem);

}  // namespace wireglobe::windows
