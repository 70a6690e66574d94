// The coastline file by its name, read with the POSIX file calls; and the
// shipped copy, data.dat in the current folder, where the launcher runs the
// saver from.

#include "data/posix_coastline_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/installed_data_dir.h"

namespace wireglobe {

namespace {

struct ClosesOnExit {
    int fd;
    ~ClosesOnExit() { ::close(fd); }
};

// A relative name is looked up in the current folder; say which one.
std::string where(const std::string& path) {
    if (!path.empty() && path[0] == '/') return "";
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) return "";
    return std::string(" in ") + folder;
}

// Run from the wrong folder while an installed copy of the data exists: say
// where it is and that the launcher goes there by itself.
std::string installed_copy_hint(const std::string& path) {
    const std::string folder = installed_data_dir();
    struct stat here {
    }, there{}, data{};
    if (folder.empty() || path.empty() || path[0] == '/') return "";
    if (::stat((folder + "/" + coastline_file_name).c_str(), &data) != 0) return "";
    if (::stat(".", &here) == 0 && ::stat(folder.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
        here.st_ino == there.st_ino)
        return "";
    return "; the installed copy is in " + folder + " (run `wireglobe` from anywhere to use it)";
}

std::string not_a_regular_file(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(info.st_mode)   ? "a named pipe (FIFO)"
                       : S_ISCHR(info.st_mode)  ? "a character device"
                       : S_ISBLK(info.st_mode)  ? "a block device"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

void read_coastline_file(RecordTable& dat, const std::string& path) {
    // Only a regular file (or a link to one) is data: a FIFO would block the
    // open forever and a device could feed bytes without end. A device is
    // not even opened, as opening some has effects of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw FatalError("cannot read the coastline file " + path + where(path) + ": " + not_a_regular_file(info));
    // O_NONBLOCK: should a FIFO have taken the file's place since, the open
    // returns at once and the check below rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        throw FatalError("cannot open the coastline file " + path + where(path) + ": " + std::strerror(error) +
                         installed_copy_hint(path));
    }
    const ClosesOnExit closes{fd};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        throw FatalError("cannot read the coastline file " + path + where(path) + ": " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode))
        throw FatalError("cannot read the coastline file " + path + where(path) + ": " + not_a_regular_file(info));
    // The O_NONBLOCK was for the open alone: the reads block as any read does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        throw FatalError("cannot read the coastline file " + path + where(path) + ": " + std::strerror(error));
    }
    const ByteSource read_some = [&](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            const int error = errno;
            throw FatalError("cannot read the coastline file " + path + where(path) + ": " + std::strerror(error));
        }
    };
    read_coastline_records(dat, read_some, path);
}

void read_shipped_coastlines(RecordTable& dat) { read_coastline_file(dat, coastline_file_name); }

}  // namespace wireglobe
