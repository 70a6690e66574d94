// libFuzzer target: the fields and records of data.dat on their own, read
// from the fuzzer's bytes as they stand, with no padding to a whole file, so
// that each input costs what its own bytes cost. coastline_fuzzer.cpp keeps
// what only a whole file reaches: the count of fields, the last record and
// the conversion to points.
//
// The first byte says how many bytes each read hands over (64 KiB, 1, 3 or
// 4096); the rest is the file. The fields come out in records of two, as the
// whole-file reader stores them, until the input ends or a field passes the
// 256-character cap (a FatalError, the saver's answer to such a file).
// Anything else is a finding: a crash, a sanitizer report, a hang, or a
// broken check below. Among the checks, the same bytes read all at once must
// give the same fields and the same end: a read's size never changes a field.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_reader.h"
#include "scene/scene.h"

namespace {

using namespace wireglobe;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The longest field the file would hold without the cap: a run between
// commas and line ends, from its first non-blank on.
std::size_t longest_run(std::string_view file) {
    std::size_t longest = 0;
    std::size_t length = 0;
    for (const char c : file) {
        if (c == ',' || c == '\n') {
            length = 0;
        } else if (length > 0 || !is_blank(c)) {
            longest = std::max(longest, ++length);
        }
    }
    return longest;
}

struct Reading {
    std::vector<std::string> fields;
    bool over_the_cap = false;
};

// Reads every field of `file`, at most `chunk` bytes a read.
Reading read_fields(std::string_view file, std::size_t chunk) {
    std::size_t offset = 0;
    const ByteSource read_some = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min({size, chunk, file.size() - offset});
        if (n > 0) std::memcpy(buffer, file.data() + offset, n);
        offset += n;
        return n;
    };
    const std::string name = "data.dat";
    FieldReader reader(read_some, name);
    Reading reading;
    std::string text;
    try {
        for (int k = 0; k < 2 * record_count && reader.next(text, k / 2 + 1, k % 2 + 1); ++k)
            reading.fields.push_back(text);
    } catch (const FatalError&) {
        reading.over_the_cap = true;
    }
    return reading;
}

// The records as the whole-file reader stores them; one table for all
// inputs, since each input writes every row it then looks at.
void check_records(const std::vector<std::string>& fields) {
    static RecordTable dat;
    const int records = static_cast<int>(fields.size() / 2);
    for (int n = 1; n <= records; ++n)
        for (int field = 1; field <= 2; ++field) dat(n, field) = field_value(fields[2 * (n - 1) + field - 1]);
    for (int n = 1; n <= records; ++n) {
        check(dat.is_break(n) == (fields[2 * (n - 1)] == "NA"));
        for (int field = 1; field <= 2; ++field) {
            const FieldValue& value = dat(n, field);
            const std::string& text = fields[2 * (n - 1) + field - 1];
            if (value.is_text()) {
                check(value.text_value() == text);
                continue;
            }
            // A number is the text's own value, as the C library reads it.
            check(std::isfinite(value.number_value()));
            char* end = nullptr;
            errno = 0;
            const double expected = std::strtod(text.c_str(), &end);
            check(errno == 0 && end == text.c_str() + text.size() && value.number_value() == expected);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::size_t chunks[] = {1 << 16, 1, 3, 4096};
    const std::size_t chunk = size > 0 ? chunks[data[0] % 4] : chunks[0];
    const std::string_view file =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string_view();

    const Reading reading = read_fields(file, chunk);
    std::size_t from = 0;
    for (const std::string& text : reading.fields) {
        // A field ends at a comma or a line end, and blanks around it are gone.
        check(text.size() <= longest_field);
        check(text.find_first_of(",\n") == std::string::npos);
        check(text.empty() || (!is_blank(text.front()) && !is_blank(text.back())));
        // Every field stands in the file, in order: nothing made up, nothing
        // taken from before the field before it.
        const std::size_t at = file.find(text, from);
        check(at != std::string_view::npos);
        from = at + text.size();
    }
    // The cap stops a field of more than 256 characters, and only such a one.
    check(reading.over_the_cap == (longest_run(file) > longest_field));

    const Reading at_once = read_fields(file, file.size() + 1);
    check(at_once.fields == reading.fields && at_once.over_the_cap == reading.over_the_cap);

    check_records(reading.fields);
    return 0;
}
