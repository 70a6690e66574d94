#pragma once
// data.dat as the tests write it: any coastline, padded to the full file.

#include <filesystem>
#include <optional>
#include <vector>

namespace wireglobe::e2e {

// data.dat holds exactly this many "longitude,latitude" records.
inline constexpr int data_file_record_count = 61656;

// One record of data.dat; a break between polylines when it has no point.
struct CoastlineRecord {
    std::optional<double> longitude;
    std::optional<double> latitude;
};
inline CoastlineRecord coastline_point(double longitude, double latitude) { return {longitude, latitude}; }
inline CoastlineRecord coastline_break() { return {}; }

// A few short polylines around the globe, each ended by a break.
std::vector<CoastlineRecord> sample_coastline();

// Writes `records` one per line ("lon,lat", or "NA,NA" for a break) and pads
// with breaks up to the full record count.
void write_data_file(const std::filesystem::path& path, const std::vector<CoastlineRecord>& records);

}  // namespace wireglobe::e2e
