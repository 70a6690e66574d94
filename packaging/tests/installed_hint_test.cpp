// The message for a data.dat that is not in the current folder points at the
// installed copy. Built with WIREGLOBE_INSTALLED_DATA_DIR naming a folder of
// this test's own, so that it can make and remove that copy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/posix_coastline_file.h"
#include "scene/fatal_error.h"

namespace wireglobe {
namespace {

std::string open_error() {
    RecordTable dat;
    try {
        read_coastline_file(dat, coastline_file_name);
    } catch (const FatalError& error) {
        return error.what();
    }
    return "";
}

class InstalledCopyHint : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(empty_folder_);
        std::filesystem::create_directories(installed_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(empty_folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(empty_folder_);
        std::filesystem::remove(installed_ / coastline_file_name);
    }

    const std::filesystem::path installed_ = WIREGLOBE_INSTALLED_DATA_DIR;
    const std::filesystem::path empty_folder_ =
        std::filesystem::temp_directory_path() / ("wireglobe-hint-test-" + std::to_string(::getpid()));
    std::filesystem::path previous_;
};

// One test, not two: both steps use the same installed folder.
TEST_F(InstalledCopyHint, NamesTheInstalledFolderOnlyWhenItHoldsTheData) {
    std::string message = open_error();
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(message.find("installed"), std::string::npos) << message;

    std::ofstream(installed_ / coastline_file_name) << "0,0\n";
    message = open_error();
    EXPECT_NE(message.find("No such file or directory; the installed copy is in " + installed_.string() +
                           " (run `wireglobe` from anywhere to use it)"),
              std::string::npos)
        << message;
}

}  // namespace
}  // namespace wireglobe
