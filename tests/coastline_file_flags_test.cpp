// Reading data.dat when its descriptor cannot be made blocking again after
// the open: a fault no file system here shows, so this executable puts its
// own fcntl in front of the C library's and fails F_SETFL when told to. The
// read must stop with the file's name and the reason, not go on with a
// descriptor in a state it did not ask for.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "data/posix_coastline_file.h"
#include "test_support.h"

namespace {
int g_set_flags_error = 0;  // F_SETFL fails with this while it is not 0
}  // namespace

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const long argument = va_arg(arguments, long);
    va_end(arguments);
    if (command == F_SETFL && g_set_flags_error != 0) {
        errno = g_set_flags_error;
        return -1;
    }
    using Fcntl = int (*)(int, int, ...);
    static const auto next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
    return next(fd, command, argument);
}

namespace wireglobe {
namespace {

class CoastlineFileFlags : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("wireglobe-flags-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "data.dat").string();
        std::ofstream(path_) << testing::data_file_text({testing::point(10, 20)});
    }
    void TearDown() override {
        g_set_flags_error = 0;
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(CoastlineFileFlags, AFailureToMakeTheDescriptorBlockingStopsTheReadWithTheReason) {
    auto dat = std::make_unique<RecordTable>();
    read_coastline_file(*dat, path_);
    ASSERT_EQ((*dat)(1, 1), FieldValue::number(10)) << "the file reads while fcntl works";

    g_set_flags_error = EIO;
    try {
        read_coastline_file(*dat, path_);
        FAIL() << "the read went on after F_SETFL failed";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()), "cannot read the coastline file " + path_ + ": " + std::strerror(EIO));
    }
}

}  // namespace
}  // namespace wireglobe
