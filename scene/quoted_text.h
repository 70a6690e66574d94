#pragma once
// Text from outside (a data field, a command-line argument, a variable, what a
// server said) as a message shows it: in double quotes, fit for one line of a
// terminal. Control bytes, quotes, backslashes and anything outside printable
// ASCII are shown as \xNN, and a long text is cut after `shown` bytes.

#include <cstddef>
#include <string>

namespace wireglobe {

inline std::string quoted_text(const std::string& text, std::size_t shown = 40) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += "\"";
    if (text.size() > shown) out += " (" + std::to_string(text.size()) + " characters, cut)";
    return out;
}

// A path, or a name that may be one, is shown up to the longest path.
constexpr std::size_t whole_path = 4096;

// The text as it stands when quoting would change nothing but the quotes (a
// display's name such as ":0"), else quoted_text(); a path is shown whole.
inline std::string plain_or_quoted_text(const std::string& text, std::size_t shown = 40) {
    const std::string quoted = quoted_text(text, shown);
    return quoted.size() == text.size() + 2 ? text : quoted;
}

}  // namespace wireglobe
