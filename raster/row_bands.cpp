#include "raster/row_bands.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace wireglobe::raster {

RowBands::RowBands(int width, int height) { resize(width, height); }

void RowBands::resize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    const auto bands = static_cast<std::size_t>((height_ + band_height - 1) >> band_shift);
    left_.assign(bands, INT_MAX);
    right_.assign(bands, INT_MIN);
    top_band_ = INT_MAX;
    bottom_band_ = INT_MIN;
}

void RowBands::widen(int top, int bottom, int left, int right) {
    const int first = top >> band_shift;
    const int last = bottom >> band_shift;
    for (int band = first; band <= last; ++band) {
        const auto b = static_cast<std::size_t>(band);
        left_[b] = std::min(left_[b], left);
        right_[b] = std::max(right_[b], right);
    }
    top_band_ = std::min(top_band_, first);
    bottom_band_ = std::max(bottom_band_, last);
}

void RowBands::mark(const Box& area) {
    const Box inside = area.inside(width_, height_);
    if (inside.empty()) return;
    widen(inside.top, inside.bottom - 1, inside.left, inside.right - 1);
}

namespace {

// floor and ceil for values well inside +-2^20 (a segment's ends are 16-bit,
// its reach as well): without SSE4.1 the library's would be calls.
constexpr double offset = 1 << 20;
int floor_of(double value) { return static_cast<int>(value + offset) - (1 << 20); }
int ceil_of(double value) { return -floor_of(-value); }

}  // namespace

void RowBands::mark_segment(int x1, int y1, int x2, int y2, int x_line_width) {
    struct Ends {
        int x1, y1, x2, y2;
    };
    const Ends ends{x1, y1, x2, y2};
    mark_segments(&ends, 1, x_line_width);
}

// A band gets the columns of the segment's ends, wherever its path lies in
// the band: a thin line lights both ends and never leaves their box, and a
// wide one reaches less than its width past it. That is exact for a segment
// within one band and costs little for a short or steep one across bands,
// whose columns are few. A long slanted one gets, in each band, the columns
// of its path over the band's rows, widened by half a row either way: the
// pixels a row lights are the ones nearest the path there.
void RowBands::mark_segment_across(int x1, int y1, int x2, int y2, int x_line_width) {
    const int reach = x_line_width;
    const int top = std::max(std::min(y1, y2) - reach, 0);
    const int bottom = std::min(std::max(y1, y2) + reach, height_ - 1);
    const int left = std::max(std::min(x1, x2) - reach, 0);
    const int right = std::min(std::max(x1, x2) + reach, width_ - 1);
    if (top > bottom || left > right) return;
    constexpr int few_columns = 2 * band_height;
    if (y1 == y2 || (bottom >> band_shift) - (top >> band_shift) < 2 || std::abs(x2 - x1) <= few_columns) {
        widen(top, bottom, left, right);
        return;
    }
    const double x_per_row = static_cast<double>(x2 - x1) / (y2 - y1);
    const double path_top = std::min(y1, y2);
    const double path_bottom = std::max(y1, y2);
    for (int band_top = top & ~(band_height - 1); band_top <= bottom; band_top += band_height) {
        const int rows_top = std::max(band_top, top);
        const int rows_bottom = std::min(band_top + band_height - 1, bottom);
        const double from = std::clamp(rows_top - reach - 0.5, path_top, path_bottom);
        const double to = std::clamp(rows_bottom + reach + 0.5, path_top, path_bottom);
        const double x_from = x1 + x_per_row * (from - y1);
        const double x_to = x1 + x_per_row * (to - y1);
        const int span_left = std::max(floor_of(std::min(x_from, x_to)) - reach, left);
        const int span_right = std::min(ceil_of(std::max(x_from, x_to)) + reach, right);
        if (span_left <= span_right) widen(rows_top, rows_bottom, span_left, span_right);
    }
}

void RowBands::add(const RowBands& other) {
    if (other.empty() || other.left_.size() != left_.size()) return;
    for (int band = other.top_band_; band <= other.bottom_band_; ++band) {
        const auto b = static_cast<std::size_t>(band);
        left_[b] = std::min(left_[b], other.left_[b]);
        right_[b] = std::max(right_[b], other.right_[b]);
    }
    top_band_ = std::min(top_band_, other.top_band_);
    bottom_band_ = std::max(bottom_band_, other.bottom_band_);
}

void RowBands::clear() {
    for (int band = top_band_; band <= bottom_band_; ++band) {
        left_[static_cast<std::size_t>(band)] = INT_MAX;
        right_[static_cast<std::size_t>(band)] = INT_MIN;
    }
    top_band_ = INT_MAX;
    bottom_band_ = INT_MIN;
}

void RowBands::rectangles(std::vector<Box>& out) const {
    out.clear();
    for (int band = top_band_; band <= bottom_band_; ++band) {
        const auto b = static_cast<std::size_t>(band);
        if (left_[b] > right_[b]) continue;
        const int band_top = band << band_shift;
        out.push_back({left_[b], band_top, right_[b] + 1, std::min(band_top + band_height, height_)});
    }
}

}  // namespace wireglobe::raster
