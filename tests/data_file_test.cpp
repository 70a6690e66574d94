// The coastline file by its name through the POSIX file calls: what cannot be
// opened, what is not a regular file, a real file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "data/posix_coastline_file.h"
#include "test_support.h"

namespace wireglobe {
namespace {

using testing::point;

TEST(CoastlineFile, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    const auto folder = std::filesystem::temp_directory_path() / ("wireglobe-data-test-" + std::to_string(::getpid()));
    // Makes data.dat itself a directory, along with its parent folder; missing.dat is never
    // created, so the two cases fail for different reasons.
    std::filesystem::create_directories(folder / "data.dat");
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {{(folder / "missing.dat").string(), "No such file or directory"},
                          {(folder / "data.dat").string(), "Is a directory"}};
    for (const Case& c : cases) {
        RecordTable dat;
        try {
            read_coastline_file(dat, c.path);
            // ADD_FAILURE does not return from the test as FAIL would, so the next case still runs
            // and the folder is still removed.
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const FatalError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    std::filesystem::remove_all(folder);
}

// Only a regular file is data. A FIFO without a writer used to block the open
// for good, and /dev/null read as an empty file, /dev/zero as one long field.
TEST(CoastlineFile, APipeOrADeviceIsRejectedAtOnceAndNamedForWhatItIs) {
    const auto folder = std::filesystem::temp_directory_path() / ("wireglobe-special-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto fifo = folder / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The links have ordinary .dat names, so the expected "character device" can only come from
    // looking at the link's target.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.dat");
    std::filesystem::create_symlink("/dev/null", folder / "null.dat");
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    const Case cases[] = {{fifo, "it is a named pipe (FIFO), not a regular file"},
                          {folder / "zero.dat", "it is a character device, not a regular file"},
                          {folder / "null.dat", "it is a character device, not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The read runs on its own thread so that an open that blocks can be timed out here.
        // Capturing c by reference is sound because get() below ends the read within the same
        // iteration.
        auto reading = std::async(std::launch::async, [&] {
            auto dat = std::make_unique<RecordTable>();
            try {
                read_coastline_file(*dat, c.path.string());
            } catch (const FatalError& error) {
                return std::string(error.what());
            }
            // This text lacks the expected message, so a read that wrongly succeeds fails the
            // check below.
            return std::string("no error");
        });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the open after 10 s";
            // A writer that comes and goes lets the blocked open return.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader has it
            // open, so there may be no descriptor to close.
            if (writer >= 0) ::close(writer);
        }
        // get() has no time limit, so the blocked open must have been released by now.
        const std::string message = reading.get();
        EXPECT_NE(message.find("cannot read the coastline file " + c.path.string() + ": " + c.reason),
                  std::string::npos)
            << message;
    }
    std::filesystem::remove_all(folder);
}

TEST(CoastlineFile, ReadsARealFileByName) {
    const auto path =
        std::filesystem::temp_directory_path() / ("wireglobe-data-" + std::to_string(::getpid()) + ".dat");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << testing::data_file_text({point(-64.25, 45.5), point(1, 2)});
    RecordTable dat;
    read_coastline_file(dat, path.string());
    // -64.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(dat(1, 1), FieldValue::number(-64.25));
    EXPECT_EQ(dat(2, 2), FieldValue::number(2));
    // A field never written reads as the number 0, not as a break, so this holds only if the read
    // stored "NA" in the very last row.
    EXPECT_TRUE(dat.is_break(61656));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace wireglobe
