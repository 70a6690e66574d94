#include "data/coastline_file.h"

#include <charconv>
#include <string_view>

namespace wireglobe {

void read_coastline_records(RecordTable& dat, const ByteSource& read_some, const std::string& name) {
    FieldReader reader(read_some, name);
    std::string text;
    int fields_read = 0;
    for (int n = 1; n <= record_count; ++n) {
        for (int field = 1; field <= 2; ++field) {
            if (!reader.next(text, n, field))
                throw FatalError(name + " ends after " + std::to_string(fields_read) + " of the " +
                                 std::to_string(coastline_field_count) + " fields it must hold (" +
                                 std::to_string(record_count) +
                                 " records of longitude and latitude); the file is incomplete");
            dat(n, field) = field_value(text);
            ++fields_read;
        }
    }
}

std::string field_text(const FieldValue& field) {
    if (field.is_text()) return field.text_value();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, field.number_value());
    return std::string(buffer, result.ptr);
}

void write_last_record(const RecordTable& dat, DrawingSurface& surface) {
    surface.write_text(field_text(dat(record_count, 1)) + " " + field_text(dat(record_count, 2)));
}

}  // namespace wireglobe
