/*
 * Makes a small sample coastline and writes any list of records as a full data.dat. Each position
 * past the end of the list becomes NA,NA, so the file has the same number of records whatever the
 * caller passes.
 */
#include "tests/e2e/common/data_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace wireglobe::e2e {

std::vector<CoastlineRecord> sample_coastline() {
    std::vector<CoastlineRecord> records;
    // Three arcs: along the equator, across the northern mid-latitudes and
    // down a meridian, so some part always faces the viewer.
    for (int i = 0; i <= 40; ++i) records.push_back(coastline_point(-100.0 + 5.0 * i, 0.0));
    records.push_back(coastline_break());
    // The last point is at -180 + 9 * 40 = 180, so this arc circles the globe, with latitudes
    // between 35 and 55.
    for (int i = 0; i <= 40; ++i) records.push_back(coastline_point(-180.0 + 9.0 * i, 45.0 + 10.0 * std::sin(i * 0.5)));
    records.push_back(coastline_break());
    for (int i = 0; i <= 30; ++i) records.push_back(coastline_point(30.0, -75.0 + 5.0 * i));
    records.push_back(coastline_break());
    return records;
}

void write_data_file(const std::filesystem::path& path, const std::vector<CoastlineRecord>& records) {
    // Checked before the file is opened, which would empty an existing one.
    if (records.size() > static_cast<std::size_t>(data_file_record_count))
        throw std::invalid_argument("write_data_file: " + std::to_string(records.size()) +
                                    " records do not fit in data.dat's " + std::to_string(data_file_record_count));
    std::string text;
    text.reserve(static_cast<std::size_t>(data_file_record_count) * 20);
    char line[80];
    for (int n = 0; n < data_file_record_count; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        // A record with only one coordinate is written as a break too.
        if (i < records.size() && records[i].longitude && records[i].latitude) {
            // %.6f gives no exponent, which the reader would take as text.
            std::snprintf(line, sizeof line, "%.6f,%.6f\n", *records[i].longitude, *records[i].latitude);
            text += line;
        } else {
            text += "NA,NA\n";
        }
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream in the same failed state, so this covers it as well.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace wireglobe::e2e
