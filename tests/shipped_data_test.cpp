// Checks the data.dat that ships with the saver: the record count the reader
// expects, clean plain-number fields, and no line that exists only because
// the source cut polygons at the antimeridian or closed Antarctica at the pole.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef WIREGLOBE_DATA_FILE
#error "WIREGLOBE_DATA_FILE must name the shipped data.dat"
#endif

namespace {

constexpr std::size_t shipped_record_count = 61656;

struct Point {
    double lon;
    double lat;
};

// One line of the file; `point` is empty for a break.
struct Line {
    std::size_t number;  // 1-based, for messages
    std::string text;
    std::optional<Point> point;
};

bool is_plain_decimal(std::string_view s) {
    std::size_t i = s.starts_with('-') ? 1 : 0;
    const std::size_t int_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == int_start) return false;
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    const std::size_t frac_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > frac_start && i == s.size();
}

double to_double(std::string_view s) {
    double value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

class ShippedData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(WIREGLOBE_DATA_FILE, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open " << WIREGLOBE_DATA_FILE;
        content_ = std::string(std::istreambuf_iterator<char>(in), {});
        lines_.clear();
        std::istringstream rows(content_);
        std::string text;
        for (std::size_t n = 1; std::getline(rows, text); ++n) {
            Line line{n, text, std::nullopt};
            const auto comma = text.find(',');
            if (text != "NA,NA" && comma != std::string::npos) {
                line.point = Point{to_double(std::string_view(text).substr(0, comma)),
                                   to_double(std::string_view(text).substr(comma + 1))};
            }
            lines_.push_back(std::move(line));
        }
    }

    // Maximal runs of points between breaks. A break at either end of the
    // file, or two in a row, shows up as an empty polyline.
    static std::vector<std::vector<const Line*>> polylines() {
        std::vector<std::vector<const Line*>> result(1);
        for (const Line& line : lines_) {
            if (line.point)
                result.back().push_back(&line);
            else
                result.emplace_back();
        }
        return result;
    }

    static inline std::string content_;
    static inline std::vector<Line> lines_;
};

TEST_F(ShippedData, HoldsExactlyTheRecordsTheReaderTakesEachOnAnLfLine) {
    EXPECT_EQ(lines_.size(), shipped_record_count);
    ASSERT_FALSE(content_.empty());
    EXPECT_EQ(content_.back(), '\n') << "the last record has no line end";
    EXPECT_EQ(content_.find('\r'), std::string::npos) << "CR found; line ends must be LF only";
}

TEST_F(ShippedData, EveryRecordIsABreakOrTwoPlainDecimalsWithinRange) {
    int failures = 0;
    for (const Line& line : lines_) {
        const auto comma = line.text.find(',');
        const std::string_view text(line.text);
        bool ok = false;
        if (line.text == "NA,NA") {
            ok = true;
        } else if (comma != std::string::npos) {
            const auto lon = text.substr(0, comma);
            const auto lat = text.substr(comma + 1);
            ok = is_plain_decimal(lon) && is_plain_decimal(lat) && line.point && std::abs(line.point->lon) <= 180 &&
                 std::abs(line.point->lat) <= 90;
        }
        if (!ok && ++failures <= 5) ADD_FAILURE() << "line " << line.number << ": \"" << line.text << "\"";
    }
    EXPECT_EQ(failures, 0) << "records that are neither NA,NA nor a longitude,latitude pair on the globe";
}

TEST_F(ShippedData, NoSegmentFollowsAPolygonCutOrSpansTheMap) {
    struct Rule {
        const char* what;
        std::function<bool(Point, Point)> breaks;
    };
    const Rule rules[] = {
        {"along the antimeridian", [](Point a, Point b) { return std::abs(a.lon) == 180 && std::abs(b.lon) == 180; }},
        {"along the south pole", [](Point a, Point b) { return a.lat <= -89.99 && b.lat <= -89.99; }},
        {"jumping across the antimeridian", [](Point a, Point b) { return std::abs(b.lon - a.lon) > 180; }},
    };
    for (const Rule& rule : rules) {
        int failures = 0;
        for (std::size_t i = 1; i < lines_.size(); ++i) {
            const Line& a = lines_[i - 1];
            const Line& b = lines_[i];
            if (a.point && b.point && rule.breaks(*a.point, *b.point) && ++failures <= 5)
                ADD_FAILURE() << "segment at lines " << a.number << "-" << b.number << " " << rule.what << ": "
                              << a.text << " -> " << b.text;
        }
        EXPECT_EQ(failures, 0) << "segments " << rule.what;
    }
}

TEST_F(ShippedData, EveryPolylineHasAtLeastTwoPoints) {
    const auto lines = polylines();
    EXPECT_GT(lines.size(), 1u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= 2) continue;
        ADD_FAILURE() << "polyline " << i + 1 << " has " << lines[i].size() << " point(s)"
                      << (lines[i].empty() ? "" : " at line " + std::to_string(lines[i].front()->number));
    }
}

}  // namespace
