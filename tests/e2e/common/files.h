#pragma once
// The tests' own files: temporary folders and whole files read back.

#include <filesystem>
#include <string>

namespace wireglobe::e2e {

// A new folder of this user's in the temporary folder, named PREFIX and six random characters.
std::filesystem::path make_temporary_folder(const std::string& prefix);
// The whole of a file, empty where it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace wireglobe::e2e
