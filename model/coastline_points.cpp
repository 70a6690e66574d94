#include "model/coastline_points.h"

#include <cmath>
#include <string>

namespace wireglobe {

namespace {

// The field as it stood, fit for one line of a terminal: control bytes and
// anything outside printable ASCII are shown as \xNN, and a long field is cut.
std::string quoted(const std::string& text) {
    constexpr std::size_t shown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < shown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += "\"";
    if (text.size() > shown) out += " (" + std::to_string(text.size()) + " characters, cut)";
    return out;
}

double angle_field(const Scene& s, int record, int field) {
    const FieldValue& value = s.dat(record, field);
    if (value.is_text())
        throw FatalError("data.dat, record " + std::to_string(record) + ", field " + std::to_string(field) + " (" +
                         (field == 1 ? "longitude" : "latitude") + "): " + quoted(value.text_value()) +
                         " is not a number of degrees");
    return value.number_value();
}

}  // namespace

void build_coastline_points(Scene& s) {
    for (int k = 1; k <= record_count; ++k) {
        if (s.dat.is_break(k)) {
            s.brk(k) = 1;
            continue;
        }
        // Both fields are checked before anything of the record is written.
        const double longitude = angle_field(s, k, 1);
        const double latitude = angle_field(s, k, 2);
        s.brk(k) = 0;
        const double lambda = longitude / 180 * s.pi;
        const double phi = latitude / 180 * s.pi;
        s.cx(k) = -10 * std::sin(lambda) * std::cos(phi);
        s.cy(k) = 10 * std::cos(lambda) * std::cos(phi);
        s.cz(k) = 10 * std::sin(phi);
    }
}

}  // namespace wireglobe
