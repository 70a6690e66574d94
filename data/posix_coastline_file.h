#pragma once
// The coastline file by its name, where the system has the POSIX file calls.

#include <string>

#include "data/coastline_file.h"

namespace wireglobe {

// Fills rows 1..61656, fields 1 and 2, of dat from the named file.
// A file that cannot be read, ends early or holds an overlong field is a
// FatalError naming the file and the place.
void read_coastline_file(RecordTable& dat, const std::string& path);

}  // namespace wireglobe
