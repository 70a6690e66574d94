#pragma once
// Where an install puts data.dat, for the message about a data.dat that is
// not in the current folder.

namespace wireglobe {

// The installed folder as a full path, or "" for a build that installs none.
const char* installed_data_dir();

}  // namespace wireglobe
