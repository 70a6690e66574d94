#include "raster/text_characters.h"

#include <array>

namespace wireglobe::raster {

std::vector<char32_t> characters_of(std::string_view text) {
    std::vector<char32_t> utf8;
    utf8.reserve(text.size());
    bool valid = true;
    for (std::size_t i = 0; i < text.size() && valid;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int more = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            more = 1;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            more = 2;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            more = 3;
            code = lead & 0x07u;
        } else {
            valid = false;
            break;
        }
        if (more > 0 && i + static_cast<std::size_t>(more) >= text.size()) {
            valid = false;
            break;
        }
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0u) != 0x80u) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3fu);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        constexpr std::array<char32_t, 4> lowest{0, 0x80, 0x800, 0x10000};
        if (valid &&
            (code < lowest[static_cast<std::size_t>(more)] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff))
            valid = false;
        if (valid) utf8.push_back(code);
        i += static_cast<std::size_t>(more) + 1;
    }
    if (valid) return utf8;
    std::vector<char32_t> latin1;
    latin1.reserve(text.size());
    for (char c : text) latin1.push_back(static_cast<unsigned char>(c));
    return latin1;
}

}  // namespace wireglobe::raster
