#pragma once
// Reading data.dat: 61656 records of longitude and latitude in degrees, two
// fields each, where a longitude of "NA" marks a break between polylines.
// A field ends at a comma or a line end; blanks and line ends before it are
// skipped and blanks after it dropped. A plain decimal number (optional sign,
// digits, optional point and fraction) is stored as a real, anything else as
// its text. Exactly 2 x 61656 fields are read; the rest of the file never is.

#include <cstddef>
#include <functional>
#include <string>

#include "scene/scene.h"
#include "platform/platform.h"

namespace wireglobe {

inline constexpr const char* coastline_file_name = "data.dat";
inline constexpr int coastline_field_count = 2 * record_count;
// A conforming field is a few characters long; this only keeps a file that
// is not the coastline data at all (binary, one endless line) from filling
// memory before it is rejected.
inline constexpr std::size_t longest_field = 256;

// Fills rows 1..61656, fields 1 and 2, of dat from the named file.
// A file that cannot be read, ends early or holds an overlong field is a
// FatalError naming the file and the place.
void read_coastline_file(RecordTable& dat, const std::string& path);

// The same, from any source of bytes: `read_some` fills up to `size` bytes
// and returns how many, 0 at the end. `name` is what errors call the source.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;
void read_coastline_records(RecordTable& dat, const ByteSource& read_some, const std::string& name);

// A field as text: the text itself, or the number in its shortest exact form.
std::string field_text(const FieldValue& field);

// Writes the two fields of the last record on one line at the text position.
void write_last_record(const RecordTable& dat, DrawingSurface& surface);

}  // namespace wireglobe
