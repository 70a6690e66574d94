// libFuzzer target: data.dat read from the fuzzer's bytes, then turned into
// points on the globe, as the saver does at start-up. A FatalError is the
// answer to a bad file; anything else (a crash, a sanitizer report, another
// exception, a broken invariant below, a hang) is a finding.
//
// The reader needs all 123312 fields before anything is converted, which a
// raw input of a few kilobytes never holds. So the first byte says how the
// input becomes a file, and the second how many bytes each read hands over:
//   mode 0  the input, then "NA,NA" breaks for as long as the reader asks
//   mode 1  the input, then points for as long as the reader asks, so every
//           record goes through the conversion
//   mode 2  the input over and over, up to 2 MiB
//   mode 3  the input alone: mostly a file that ends early

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "data/coastline_file.h"
#include "model/coastline_points.h"
#include "scene/scene.h"

namespace {

using namespace wireglobe;

// What write_last_record writes, kept to check it.
class TextSurface : public DrawingSurface {
public:
    void set_background_colour(Rgb) override {}
    void clear() override {}
    void set_foreground_colour(Rgb) override {}
    void set_line_width(int) override {}
    void draw_line(float, float, float, float) override {}
    void write_text(std::string_view line) override {
        text += line;
        ++lines;
    }
    std::string text;
    int lines = 0;
};

class FuzzFile {
public:
    FuzzFile(const std::uint8_t* data, std::size_t size) {
        if (size > 0) mode_ = data[0] % 4;
        if (size > 1) {
            static constexpr std::size_t chunks[] = {1 << 16, 1, 3, 4096};
            chunk_ = chunks[data[1] % 4];
        }
        const std::size_t skip = std::min<std::size_t>(size, 2);
        head_ = std::string_view(reinterpret_cast<const char*>(data) + skip, size - skip);
    }

    std::size_t read_some(char* buffer, std::size_t size) {
        size = std::min(size, chunk_);
        std::size_t filled = 0;
        while (filled < size) {
            const std::string_view rest = next_part();
            if (rest.empty()) break;
            const std::size_t n = std::min(size - filled, rest.size());
            std::memcpy(buffer + filled, rest.data(), n);
            filled += n;
            offset_ += n;
            total_ += n;
        }
        return filled;
    }

private:
    // The part the next byte comes from, from its next byte on; empty at the end.
    std::string_view next_part() {
        static constexpr std::string_view breaks = "NA,NA\n";
        static constexpr std::string_view points = "-1.5,2\n";
        if (in_head_) {
            if (offset_ < head_.size()) return head_.substr(offset_);
            if (mode_ == 3 || (mode_ == 2 && (head_.empty() || total_ >= repeat_limit))) return {};
            offset_ = 0;
            if (mode_ == 2) return head_;
            in_head_ = false;
        }
        const std::string_view padding = mode_ == 0 ? breaks : points;
        if (offset_ >= padding.size()) offset_ = 0;
        return padding.substr(offset_);
    }

    static constexpr std::size_t repeat_limit = 2 << 20;
    std::string_view head_;
    int mode_ = 3;
    std::size_t chunk_ = 1 << 16;
    bool in_head_ = true;
    std::size_t offset_ = 0;
    std::size_t total_ = 0;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Aborts, which libFuzzer reports with the input, when `holds` is false.
void check(bool holds) {
    if (!holds) __builtin_trap();
}

void check_fields(const RecordTable& dat) {
    for (int n = 1; n <= record_count; ++n) {
        for (int field = 1; field <= 2; ++field) {
            const FieldValue& value = dat(n, field);
            if (!value.is_text()) {
                check(std::isfinite(value.number_value()));
                continue;
            }
            // A field ends at a comma or a line end, and blanks around it are gone.
            const std::string& text = value.text_value();
            check(text.size() <= longest_field);
            check(text.find_first_of(",\n") == std::string::npos);
            check(text.empty() || (!is_blank(text.front()) && !is_blank(text.back())));
        }
    }
}

void check_points(const Scene& s) {
    for (int k = 1; k <= record_count; ++k) {
        check(s.brk(k) == (s.dat.is_break(k) ? 1 : 0));
        if (s.dat.is_break(k)) continue;
        const double r2 = s.cx(k) * s.cx(k) + s.cy(k) * s.cy(k) + s.cz(k) * s.cz(k);
        check(std::isfinite(r2) && std::abs(r2 - 100) < 1e-9);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh scene for each input, as the saver has one: a finding then
    // depends on its input alone, and the artifact reproduces it.
    const auto scene = std::make_unique<Scene>();
    FuzzFile file(data, size);
    try {
        read_coastline_records(
            scene->dat, [&](char* buffer, std::size_t n) { return file.read_some(buffer, n); }, "data.dat");
    } catch (const FatalError&) {
        return 0;
    }
    check_fields(scene->dat);

    TextSurface surface;
    write_last_record(scene->dat, surface);
    check(surface.lines == 1 && surface.text.find('\n') == std::string::npos);

    try {
        build_coastline_points(*scene);
    } catch (const FatalError&) {
        return 0;
    }
    check_points(*scene);
    return 0;
}
