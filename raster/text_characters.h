#pragma once
// The characters of a line of text, as every text renderer reads them.

#include <string_view>
#include <vector>

namespace wireglobe::raster {

// UTF-8 when the whole text is valid UTF-8, else one character a byte (Latin-1).
std::vector<char32_t> characters_of(std::string_view text);

}  // namespace wireglobe::raster
