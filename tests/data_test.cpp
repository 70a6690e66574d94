#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "data/coastline_file.h"
#include "test_support.h"

namespace wireglobe {
namespace {

using testing::break_record;
using testing::point;

// Reads `text` as data.dat, handing it over `chunk` bytes at a time.
std::unique_ptr<RecordTable> read_text(const std::string& text, std::size_t chunk = 1 << 20) {
    auto dat = std::make_unique<RecordTable>();
    std::size_t offset = 0;
    read_coastline_records(
        *dat,
        [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min({size, chunk, text.size() - offset});
            std::memcpy(buffer, text.data() + offset, n);
            offset += n;
            return n;
        },
        "data.dat");
    return dat;
}

std::string read_error(const std::string& text) {
    try {
        read_text(text);
    } catch (const FatalError& error) {
        return error.what();
    }
    return "no error";
}

// The full file with `head` in place of its first records.
std::string file_starting_with(const std::string& head, int records_in_head) {
    std::string text = head;
    for (int n = records_in_head + 1; n <= record_count; ++n) text += "NA,NA\n";
    return text;
}

TEST(CoastlineFile, ReadsNumbersAsRealsAndAnythingElseAsText) {
    const auto dat = read_text(file_starting_with("12.5,-3\nNA,NA\n  -0.25 ,\t+7  \nna,1e5\n.5,5.\n", 5));
    EXPECT_EQ((*dat)(1, 1), FieldValue::number(12.5));
    EXPECT_EQ((*dat)(1, 2), FieldValue::number(-3));
    EXPECT_EQ((*dat)(2, 1), FieldValue::text("NA"));
    EXPECT_EQ((*dat)(2, 2), FieldValue::text("NA"));
    EXPECT_TRUE(dat->is_break(2));
    EXPECT_EQ((*dat)(3, 1), FieldValue::number(-0.25)) << "blanks around a field are dropped";
    EXPECT_EQ((*dat)(3, 2), FieldValue::number(7));
    EXPECT_EQ((*dat)(4, 1), FieldValue::text("na"));
    EXPECT_FALSE(dat->is_break(4));
    EXPECT_EQ((*dat)(4, 2), FieldValue::text("1e5")) << "only plain decimals are numbers";
    EXPECT_EQ((*dat)(5, 1), FieldValue::number(0.5));
    EXPECT_EQ((*dat)(5, 2), FieldValue::number(5));
    // Row 0 and field 0 are never written.
    for (int field = 0; field <= 2; ++field) EXPECT_EQ((*dat)(0, field), FieldValue());
    EXPECT_EQ((*dat)(1, 0), FieldValue());
    EXPECT_EQ((*dat)(61656, 0), FieldValue());
}

TEST(CoastlineFile, LineBreaksDoNotChangeTheTable) {
    const std::vector<testing::Record> records{point(1.5, 2.5), break_record(), point(-179.75, -89.5), point(180, 90)};
    const std::string one_per_line = testing::data_file_text(records);
    std::string field_per_line = one_per_line;
    std::replace(field_per_line.begin(), field_per_line.end(), ',', '\n');
    std::string crlf;
    for (char c : one_per_line) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string two_per_line;  // records joined by a comma, two on a line
    bool second = false;
    for (char c : one_per_line) {
        if (c == '\n') {
            two_per_line += second ? '\n' : ',';
            second = !second;
        } else {
            two_per_line += c;
        }
    }
    const std::size_t first_line_end = one_per_line.find('\n') + 1;
    const std::string blank_lines =
        "\n\n" + one_per_line.substr(0, first_line_end) + "\n\n  \n" + one_per_line.substr(first_line_end);
    const auto expected = read_text(one_per_line);
    EXPECT_EQ((*expected)(3, 1), FieldValue::number(-179.75));
    const struct {
        const char* name;
        std::string text;
    } variants[] = {{"one field per line", field_per_line},
                    {"CRLF", crlf},
                    {"two records per line", two_per_line},
                    {"blank lines", blank_lines},
                    {"trailing lines", one_per_line + "this is not read\n,,,\n"},
                    {"no final line end", one_per_line.substr(0, one_per_line.size() - 1)}};
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            const auto dat = read_text(variant.text, chunk);
            for (int n = 1; n <= 5; ++n)
                for (int field = 1; field <= 2; ++field) ASSERT_EQ((*dat)(n, field), (*expected)(n, field)) << n;
            ASSERT_EQ((*dat)(61656, 2), (*expected)(61656, 2));
        }
    }
}

TEST(CoastlineFile, AShortFileIsAFatalErrorThatCountsItsFields) {
    std::string text = testing::data_file_text({point(1, 2)});
    text.resize(text.size() - 3);  // "NA\n": the last latitude
    EXPECT_EQ(read_error(text),
              "data.dat ends after 123311 of the 123312 fields it must hold (61656 records of longitude and "
              "latitude); the file is incomplete");
    EXPECT_NE(read_error("").find("ends after 0 of the 123312 fields"), std::string::npos);
    EXPECT_NE(read_error("\n \n\r\n").find("ends after 0 of"), std::string::npos);
}

TEST(CoastlineFile, AFieldOfMoreThan256CharactersIsRejectedBeforeItFillsMemory) {
    struct Case {
        const char* name;
        std::string field;  // record 2, field 2
        bool refused;
    };
    const Case cases[] = {
        {"256 characters, the most a field holds", std::string(256, 'x'), false},
        {"257 characters", std::string(257, 'x'), true},
        {"257 digits", std::string(257, '7'), true},
        {"a mebibyte of NUL bytes without a line end", std::string(1 << 20, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = file_starting_with("1,2\n3," + c.field + "\n", 2);
        if (!c.refused) {
            EXPECT_EQ((*read_text(text))(2, 2), FieldValue::text(c.field));
            continue;
        }
        const std::string error = read_error(text);
        EXPECT_NE(error.find("data.dat, record 2, field 2: a field of more than 256 characters"), std::string::npos)
            << error;
        EXPECT_NE(error.find("not coastline data"), std::string::npos) << error;
    }
}

TEST(CoastlineFile, TheLastRecordIsWrittenAsOneLineOfText) {
    struct Case {
        FieldValue longitude, latitude;
        const char* text;
    };
    const Case cases[] = {{FieldValue::number(12.5), FieldValue::number(-3), "12.5 -3"},
                          {FieldValue::text("NA"), FieldValue::text("NA"), "NA NA"},
                          {FieldValue::number(-0.1), FieldValue::number(89.999999), "-0.1 89.999999"}};
    for (const Case& c : cases) {
        auto dat = std::make_unique<RecordTable>();
        (*dat)(61656, 1) = c.longitude;
        (*dat)(61656, 2) = c.latitude;
        MemoryPlatform platform;
        write_last_record(*dat, platform);
        ASSERT_EQ(platform.calls.size(), 1u);
        EXPECT_EQ(platform.calls[0].text, c.text);
    }
}

}  // namespace
}  // namespace wireglobe
