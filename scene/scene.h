#pragma once
// The scene: every table and scalar the frame steps share. The tables are
// allocated once at full size, start at zero and check every index; an index
// outside a table is a FatalError, never a stray read or write.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "scene/fatal_error.h"

namespace wireglobe {

constexpr int record_count = 61656;                                     // coastline records in data.dat
constexpr int graticule_last_index = 1000;                              // graticule tables run 0..1000
constexpr int parallel_count = 19;                                      // j = 0..18, south pole to north pole
constexpr int meridian_count = 36;                                      // k = 1..36
constexpr int graticule_point_count = parallel_count * meridian_count;  // 684

[[noreturn]] void fail_index_out_of_range(const char* table, long index, long last);

// A table of entries indexed 0..last.
template <typename Entry>
class Table {
public:
    Table(const char* name, int last) : name_(name), entries_(static_cast<std::size_t>(last) + 1, Entry{}) {}

    Entry& operator()(int index) {
        check(index);
        return entries_[static_cast<std::size_t>(index)];
    }
    Entry operator()(int index) const {
        check(index);
        return entries_[static_cast<std::size_t>(index)];
    }
    int last_index() const { return static_cast<int>(entries_.size()) - 1; }
    const char* name() const { return name_; }

    // Entries first..last as one run, for a loop that goes through them all:
    // both ends are checked here, once for the whole loop. Empty when last
    // comes before first.
    std::span<Entry> entries(int first, int last) {
        check(first);
        check(last);
        return {entries_.data() + first, run_length(first, last)};
    }
    std::span<const Entry> entries(int first, int last) const {
        check(first);
        check(last);
        return {entries_.data() + first, run_length(first, last)};
    }

private:
    void check(int index) const {
        // One unsigned compare catches negative indices too.
        if (static_cast<std::size_t>(static_cast<unsigned>(index)) >= entries_.size()) [[unlikely]]
            fail_index_out_of_range(name_, index, last_index());
    }
    static std::size_t run_length(int first, int last) {
        return last < first ? 0 : static_cast<std::size_t>(last - first) + 1;
    }

    const char* name_;
    std::vector<Entry> entries_;
};

using RealTable = Table<double>;
using FlagTable = Table<unsigned char>;  // 0 or 1

// One field of data.dat as read: a real, or any other text kept as it stood.
// A field never written is the empty value, which reads as the number 0.
class FieldValue {
public:
    static FieldValue number(double value) {
        FieldValue field;
        field.number_ = value;
        return field;
    }
    static FieldValue text(std::string value) {
        FieldValue field;
        field.is_text_ = true;
        field.text_ = std::move(value);
        return field;
    }

    bool is_text() const { return is_text_; }
    double number_value() const { return number_; }
    const std::string& text_value() const { return text_; }

    // Exact, case-sensitive; a number never equals a text.
    bool equals_text(const char* expected) const { return is_text_ && text_ == expected; }

    friend bool operator==(const FieldValue&, const FieldValue&) = default;

private:
    bool is_text_ = false;
    double number_ = 0.0;
    std::string text_;
};

// The record table: rows 0..61656, fields 0..2; data.dat fills rows 1.. and
// fields 1 (longitude or "NA") and 2 (latitude).
class RecordTable {
public:
    static constexpr int field_count = 3;

    RecordTable() : fields_(static_cast<std::size_t>(record_count + 1) * field_count) {}

    FieldValue& operator()(int row, int field) { return fields_[offset(row, field)]; }
    const FieldValue& operator()(int row, int field) const { return fields_[offset(row, field)]; }

    // A break record separates two coastline polylines.
    bool is_break(int row) const { return (*this)(row, 1).equals_text("NA"); }

private:
    std::size_t offset(int row, int field) const {
        if (static_cast<unsigned>(row) > static_cast<unsigned>(record_count)) [[unlikely]]
            fail_index_out_of_range("dat (row)", row, record_count);
        if (static_cast<unsigned>(field) >= static_cast<unsigned>(field_count)) [[unlikely]]
            fail_index_out_of_range("dat (field)", field, field_count - 1);
        return static_cast<std::size_t>(row) * field_count + static_cast<std::size_t>(field);
    }

    std::vector<FieldValue> fields_;
};

struct Scene {
    RecordTable dat;

    // Graticule: model, tilted, screen (twips). Index n = 36 j + k.
    RealTable gx{"gx", graticule_last_index}, gy{"gy", graticule_last_index}, gz{"gz", graticule_last_index};
    RealTable gxr{"gxr", graticule_last_index}, gyr{"gyr", graticule_last_index}, gzr{"gzr", graticule_last_index};
    RealTable gsx{"gsx", graticule_last_index}, gsy{"gsy", graticule_last_index};

    // Coastlines: one entry per record number.
    RealTable cx{"cx", record_count}, cy{"cy", record_count}, cz{"cz", record_count};
    RealTable cxr{"cxr", record_count}, cyr{"cyr", record_count}, czr{"czr", record_count};
    RealTable csx{"csx", record_count}, csy{"csy", record_count};
    // 1 where dat holds a break; derived from dat once it is read, as dat
    // never changes afterwards, so that a frame need not compare texts.
    FlagTable brk{"brk", record_count};

    // Last recorded mouse position (twips); zw is 1 once one is recorded.
    float xw = 0, yw = 0;
    int zw = 0;

    double pi = 0;
    int dir = 0;                    // direction of the nod, 1 or -1
    double t = 0;                   // tilt angle, radians
    double a = 0;                   // spin parameter; the spin per frame is a * 1.5
    double ex = 0, ey = 0, ez = 0;  // eye position
    int f = 0;                      // angular scale, twips per radian
    float sw = 0, sh = 0;           // screen size, twips
    double x0 = 0, y0 = 0;          // centre of the spin
    double delay = 0;               // per-frame wait, seconds
    float t0 = 0;                   // clock reading at the start of the wait
};

}  // namespace wireglobe
