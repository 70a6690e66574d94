// The shipped coastlines as wireglobe.scr carries them: the resource this
// program was built with holds data.dat, and reading it gives the records
// the file's own bytes give.

#include <gtest/gtest.h>

#include <memory>

#include "data/coastline_file.h"
#include "test_support.h"

namespace wireglobe {
namespace {

TEST(CoastlineResource, HoldsTheRecordsOfTheShippedFileByteForByte) {
    auto from_resource = std::make_unique<RecordTable>();
    read_shipped_coastlines(*from_resource);
    auto from_file = std::make_unique<RecordTable>();
    testing::read_data_file(*from_file, WIREGLOBE_DATA_FILE);
    int points = 0;
    for (int n = 1; n <= record_count; ++n) {
        for (int field = 1; field <= 2; ++field)
            ASSERT_EQ((*from_resource)(n, field), (*from_file)(n, field)) << "record " << n << ", field " << field;
        if (!from_resource->is_break(n)) ++points;
    }
    EXPECT_GT(points, record_count / 2) << "the shipped coastlines are mostly points, not breaks";
}

}  // namespace
}  // namespace wireglobe
