#pragma once
// The fields of data.dat, one at a time, from any source of bytes. A field
// ends at a comma or a line end; blanks and line ends before it are skipped
// and blanks after it dropped. A plain decimal number (optional sign, digits,
// optional point and fraction) is stored as a real, anything else as its text.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "scene/scene.h"

namespace wireglobe {

// A conforming field is a few characters long; this only keeps a file that
// is not the coastline data at all (binary, one endless line) from filling
// memory before it is rejected.
inline constexpr std::size_t longest_field = 256;

// Fills up to `size` bytes and returns how many, 0 at the end.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

class FieldReader {
public:
    // `name` is what errors call the source.
    FieldReader(const ByteSource& read_some, const std::string& name) : read_some_(read_some), name_(name) {}

    // The next field's text; false at the end of the source before a field
    // begins. A field longer than longest_field is a FatalError naming the
    // record and field it would have been.
    bool next(std::string& field, int record, int field_number);

private:
    int get();

    const ByteSource& read_some_;
    const std::string& name_;
    char buffer_[1 << 16];
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool at_end_ = false;
};

// What a field's text is stored as.
FieldValue field_value(std::string_view text);

}  // namespace wireglobe
