#include "model/coastline_points.h"

#include <cmath>
#include <string>

#include "scene/quoted_text.h"

namespace wireglobe {

namespace {

double angle_field(const Scene& s, int record, int field) {
    const FieldValue& value = s.dat(record, field);
    if (value.is_text())
        throw FatalError("data.dat, record " + std::to_string(record) + ", field " + std::to_string(field) + " (" +
                         (field == 1 ? "longitude" : "latitude") + "): " + quoted_text(value.text_value()) +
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
