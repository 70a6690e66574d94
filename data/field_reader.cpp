#include "data/field_reader.h"

#include <charconv>
#include <system_error>

namespace wireglobe {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool is_plain_decimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    return digits > 0 && i == text.size();
}

}  // namespace

FieldValue field_value(std::string_view text) {
    if (is_plain_decimal(text)) {
        // from_chars takes no '+'; the sign is checked above.
        std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        double value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) return FieldValue::number(value);
        // Out of a double's range: kept as its text, so that turning it into
        // an angle fails with the text in the message.
    }
    return FieldValue::text(std::string(text));
}

bool FieldReader::next(std::string& field, int record, int field_number) {
    int c = get();
    while (c == '\n' || (c >= 0 && is_blank(static_cast<char>(c)))) c = get();
    if (c < 0) return false;
    field.clear();
    while (c >= 0 && c != ',' && c != '\n') {
        if (field.size() == longest_field)
            throw FatalError(name_ + ", record " + std::to_string(record) + ", field " + std::to_string(field_number) +
                             ": a field of more than " + std::to_string(longest_field) +
                             " characters without a comma or line end; this is not coastline data");
        field.push_back(static_cast<char>(c));
        c = get();
    }
    while (!field.empty() && is_blank(field.back())) field.pop_back();
    return true;
}

int FieldReader::get() {
    if (position_ == filled_) {
        if (at_end_) return -1;
        filled_ = read_some_(buffer_, sizeof buffer_);
        position_ = 0;
        if (filled_ == 0) {
            at_end_ = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(buffer_[position_++]);
}

}  // namespace wireglobe
