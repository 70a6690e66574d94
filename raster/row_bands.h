#pragma once
// A surface's rows in bands of band_height, and in each band the columns
// from the leftmost to the rightmost pixel drawn there: finer than one box
// around it all where the picture is round, as a globe is (a disc fills
// about four fifths of its box). Filling or copying the bands' spans instead
// of the box leaves the box's empty corners alone, one rectangle a band.
// Marking is conservative: every pixel a segment lights lies in the span of
// its band.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <vector>

#include "raster/box.h"

namespace wireglobe::raster {

class RowBands {
public:
    static constexpr int band_shift = 3;
    static constexpr int band_height = 1 << band_shift;  // rows

    // The surface's size in pixels; nothing is marked.
    RowBands(int width, int height);
    // A new size; nothing is marked.
    void resize(int width, int height);

    // Every pixel of area, cut to the surface.
    void mark(const Box& area);
    // Every pixel a segment of this X line width can light (0: a thin line,
    // which lights the pixels nearest its path from end to end; wider ones
    // reach less than their width past it). Ends in pixels, anywhere within
    // the X protocol's 16-bit range.
    void mark_segment(int x1, int y1, int x2, int y2, int x_line_width);
    // The same for each of count segments (anything with x1, y1, x2, y2, as
    // an X segment), all of one width.
    template <typename Segment>
    void mark_segments(const Segment* segments, std::size_t count, int x_line_width);
    // Everything marked in other as well (bands of a surface of the same size).
    void add(const RowBands& other);
    void clear();
    bool empty() const { return top_band_ > bottom_band_; }

    // One rectangle a band that holds a mark, from the top, cut to the
    // surface: none overlap, and they are in the X protocol's YXBanded order.
    // Replaces out.
    void rectangles(std::vector<Box>& out) const;

private:
    // A segment that is wide, off the surface or in more than one band.
    void mark_segment_across(int x1, int y1, int x2, int y2, int x_line_width);
    // Columns left..right (inclusive) of the bands that hold rows top..bottom
    // (inclusive); all on the surface.
    void widen(int top, int bottom, int left, int right);

    int width_ = 0;
    int height_ = 0;
    std::vector<int> left_;   // the band's leftmost marked column, or more than right_ when none
    std::vector<int> right_;  // inclusive
    // The bands that may hold a mark, so that a scan skips the rest.
    int top_band_ = INT_MAX;
    int bottom_band_ = INT_MIN;
};

// In the header, so that the X11 back end's loop over a batch of lines runs
// without a call. Nearly every segment of a globe is short, thin and on the
// surface, and the next one lies in the same band: the band's columns are
// gathered in registers until the band changes.
template <typename Segment>
void RowBands::mark_segments(const Segment* segments, std::size_t count, int x_line_width) {
    int band = -1;
    int left = INT_MAX;
    int right = INT_MIN;
    auto close_band = [&] {
        if (band < 0) return;
        const auto b = static_cast<std::size_t>(band);
        left_[b] = std::min(left_[b], left);
        right_[b] = std::max(right_[b], right);
        top_band_ = std::min(top_band_, band);
        bottom_band_ = std::max(bottom_band_, band);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const int x1 = segments[i].x1;
        const int y1 = segments[i].y1;
        const int x2 = segments[i].x2;
        const int y2 = segments[i].y2;
        const int segment_band = y1 >> band_shift;
        const bool in_one_band_on_surface = (segment_band == (y2 >> band_shift)) & (x_line_width == 0) &
                                            (static_cast<unsigned>(x1) < static_cast<unsigned>(width_)) &
                                            (static_cast<unsigned>(x2) < static_cast<unsigned>(width_)) &
                                            (static_cast<unsigned>(y1) < static_cast<unsigned>(height_));
        if (!in_one_band_on_surface) {
            mark_segment_across(x1, y1, x2, y2, x_line_width);
            continue;
        }
        if (segment_band != band) {
            close_band();
            band = segment_band;
            left = INT_MAX;
            right = INT_MIN;
        }
        left = std::min(left, std::min(x1, x2));
        right = std::max(right, std::max(x1, x2));
    }
    close_band();
}

}  // namespace wireglobe::raster
