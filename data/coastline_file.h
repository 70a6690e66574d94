#pragma once
// Reading data.dat: 61656 records of longitude and latitude in degrees, two
// fields each, where a longitude of "NA" marks a break between polylines.
// The fields are read as data/field_reader.h says. Exactly 2 x 61656 fields
// are read; the rest of the file never is.

#include <string>

#include "data/field_reader.h"
#include "platform/drawing_surface.h"
#include "scene/scene.h"

namespace wireglobe {

inline constexpr const char* coastline_file_name = "data.dat";
inline constexpr int coastline_field_count = 2 * record_count;

// Fills rows 1..61656, fields 1 and 2, of dat from the coastlines that ship
// with the saver, wherever this system keeps them (posix_coastline_file.cpp,
// windows_coastline_resource.cpp). Missing, unreadable or short data is a
// FatalError that names where it looked and why it failed.
void read_shipped_coastlines(RecordTable& dat);

// The same, from any source of bytes. `name` is what errors call the source.
void read_coastline_records(RecordTable& dat, const ByteSource& read_some, const std::string& name);

// A field as text: the text itself, or the number in its shortest exact form.
std::string field_text(const FieldValue& field);

// Writes the two fields of the last record on one line at the text position.
void write_last_record(const RecordTable& dat, DrawingSurface& surface);

}  // namespace wireglobe
