// The shipped coastlines on Windows: data.dat carried inside the program as
// its resource COASTLINES (cmake/windows_build.cmake), so that a lone
// wireglobe.scr works from any folder the system starts it in.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "data/coastline_file.h"

namespace wireglobe {

namespace {

// The program's own file, for the message: the system starts a saver from
// any folder, so a bare name would not say which copy is at fault.
std::string program_file() {
    wchar_t wide[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "the program";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace

void read_shipped_coastlines(RecordTable& dat) {
    const std::string name = std::string("the coastline data (") + coastline_file_name + ") inside " + program_file();
    HRSRC found = FindResourceW(nullptr, L"COASTLINES", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (found == nullptr)
        throw FatalError("cannot read " + name + ": the program was built without it; install a complete copy");
    HGLOBAL loaded = LoadResource(nullptr, found);
    const char* bytes = loaded == nullptr ? nullptr : static_cast<const char*>(LockResource(loaded));
    if (bytes == nullptr)
        throw FatalError("cannot read " + name + ": Windows error " + std::to_string(GetLastError()) +
                         " on loading it");
    const std::size_t size = SizeofResource(nullptr, found);
    std::size_t offset = 0;
    read_coastline_records(
        dat,
        [&](char* buffer, std::size_t wanted) -> std::size_t {
            const std::size_t count = std::min(wanted, size - offset);
            std::memcpy(buffer, bytes + offset, count);
            offset += count;
            return count;
        },
        name);
}

}  // namespace wireglobe
