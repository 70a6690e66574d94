// Whatever stands in the saver's folder as data.dat, the real saver either
// shows the globe or ends with status 1 and one line that names the problem,
// soon, with bounded memory and no window left behind.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto deadline = 20s;  // generous: only keeps a hang from stalling the run
// The saver's tables take a few MiB and a sanitized build a few times more;
// a reader that kept an endless field would pass this long before the end.
constexpr long resident_limit_kib = 512 * 1024;

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// `head` as the first lines, then breaks up to the full record count.
std::string padded(const std::string& head) {
    std::string text = head;
    const auto lines = std::count(head.begin(), head.end(), '\n');
    for (auto n = lines; n < data_file_record_count; ++n) text += "NA,NA\n";
    return text;
}

std::string sample_text() {
    const fs::path scratch = fs::temp_directory_path() / ("wireglobe-sample-" + std::to_string(getpid()) + ".dat");
    write_data_file(scratch, sample_coastline());
    std::ifstream in(scratch, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(scratch);
    return text;
}

std::string replaced(std::string text, char from, const std::string& to) {
    std::string out;
    for (char c : text) out += c == from ? to : std::string(1, c);
    return out;
}

struct DataFileCase {
    std::string name;
    std::function<void(const fs::path& data_file)> make;
    // A part of the one line on stderr after "wireglobe: "; empty when the
    // file is good and the globe must show.
    std::string message;
    bool unreadable = false;  // root reads any file: the saver runs without that power
};

void PrintTo(const DataFileCase& c, std::ostream* out) { *out << c.name; }

std::function<void(const fs::path&)> file_of(std::function<std::string()> bytes) {
    return [bytes](const fs::path& data_file) { write_bytes(data_file, bytes()); };
}

// The last record's latitude left out.
std::string one_field_short() {
    std::string text = padded("");
    text.resize(text.size() - std::string("NA\n").size());
    return text + "\n";
}

const DataFileCase cases[] = {
    // --- no file, or not the coastline data at all ---
    {"Missing", [](const fs::path&) {}, "cannot open the coastline file data.dat"},
    {"Empty", file_of([] { return std::string(); }), "data.dat ends after 0 of the 123312 fields"},
    {"MegabyteOfNulBytes", file_of([] { return std::string(1 << 20, '\0'); }),
     "data.dat, record 1, field 1: a field of more than 256 characters"},
    {"SparseGigabyteOfNulBytes",
     [](const fs::path& data_file) {
         write_bytes(data_file, "");
         fs::resize_file(data_file, std::uintmax_t{1} << 30);
     },
     "data.dat, record 1, field 1: a field of more than 256 characters"},
    {"EightMegabyteLineWithoutComma", file_of([] {
         std::string line;
         while (line.size() < (8u << 20)) line += "12.5 ";
         return line + "\n";
     }),
     "data.dat, record 1, field 1: a field of more than 256 characters"},
    {"RandomBinary", file_of([] {
         std::mt19937 random(20240101);
         std::string bytes(1 << 16, '\0');
         for (char& c : bytes) c = static_cast<char>(random() & 0xff);
         return bytes;
     }),
     "a field of more than 256 characters without a comma or line end"},
    // --- fields that are not plain decimals ---
    {"InvalidUtf8", file_of([] { return padded("\xff\xfe\xc3(,10\n"); }),
     "data.dat, record 1, field 1 (longitude): \"\\xff\\xfe\\xc3(\" is not a number of degrees"},
    {"Exponent", file_of([] { return padded("1,2\n1e5,2\n"); }),
     "data.dat, record 2, field 1 (longitude): \"1e5\" is not a number of degrees"},
    {"BlankInsideANumber", file_of([] { return padded("1,2\n3,4 5\n"); }),
     "data.dat, record 2, field 2 (latitude): \"4 5\" is not a number of degrees"},
    {"Infinity", file_of([] { return padded("inf,1\n"); }),
     "data.dat, record 1, field 1 (longitude): \"inf\" is not a number of degrees"},
    {"NotANumber", file_of([] { return padded("1,nan\n"); }),
     "data.dat, record 1, field 2 (latitude): \"nan\" is not a number of degrees"},
    // A break is NA,NA: any other spelling or half of it is not a number.
    {"LowerCaseBreak", file_of([] { return padded("1,2\n3,4\nna,5\n"); }),
     "data.dat, record 3, field 1 (longitude): \"na\" is not a number of degrees"},
    {"BreakAsLatitude", file_of([] { return padded("1,2\n3,NA\n"); }),
     "data.dat, record 2, field 2 (latitude): \"NA\" is not a number of degrees"},
    // --- too few fields ---
    {"OneFieldShort", file_of(one_field_short), "data.dat ends after 123311 of the 123312 fields"},
    // A number beyond a double needs more digits than a field may hold.
    {"BeyondADouble", file_of([] { return padded("1" + std::string(400, '0') + ",1\n"); }),
     "data.dat, record 1, field 1: a field of more than 256 characters"},
    // --- not a regular file ---
    {"Directory", [](const fs::path& data_file) { fs::create_directory(data_file); }, "Is a directory"},
    {"NoReadPermission",
     [](const fs::path& data_file) {
         write_bytes(data_file, sample_text());
         fs::permissions(data_file, fs::perms::none);
     },
     "Permission denied", true},
    {"DanglingSymlink", [](const fs::path& data_file) { fs::create_symlink("nowhere.dat", data_file); },
     "No such file or directory"},
    {"SymlinkLoop", [](const fs::path& data_file) { fs::create_symlink("data.dat", data_file); },
     "Too many levels of symbolic links"},
    {"SymlinkToDevZero", [](const fs::path& data_file) { fs::create_symlink("/dev/zero", data_file); },
     "it is a character device, not a regular file"},
    {"NamedPipeWithoutWriter",
     [](const fs::path& data_file) {
         if (mkfifo(data_file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
     },
     "it is a named pipe (FIFO), not a regular file"},
    // --- good files the globe comes from ---
    {"CrLfLineEnds", file_of([] { return replaced(sample_text(), '\n', "\r\n"); }), ""},
    {"GarbageAfterTheLastRecord", file_of([] {
         static constexpr char garbage[] = "\0\xff\xfe not read\n,,,,";
         return sample_text() + std::string(garbage, sizeof garbage - 1);
     }),
     ""},
    {"AllRecordsOnOneLine", file_of([] { return replaced(sample_text(), '\n', ","); }), ""},
    {"SymlinkToARegularFile",
     [](const fs::path& data_file) {
         write_bytes(data_file.parent_path() / "coast.txt", sample_text());
         fs::create_symlink("coast.txt", data_file);
     },
     ""},
};

class DataFileTest : public ::testing::TestWithParam<DataFileCase> {
protected:
    XSession session;
    SaverProcess saver;
};

TEST_P(DataFileTest, ShowsTheGlobeOrEndsWithOneLineNamingTheProblem) {
    const DataFileCase& c = GetParam();
    c.make(saver.folder() / "data.dat");

    const auto started = std::chrono::steady_clock::now();
    if (c.unreadable)
        saver.start_bound_by_permissions(session.display_name());
    else
        saver.start(session.display_name());

    if (c.message.empty()) {
        // The globe: its window, the hidden cursor, then white coastlines.
        const bool shown = wait_until(
            [&] {
                if (!saver.running() || session.viewable_windows_named("Form1").size() != 1 ||
                    !session.cursor_is_invisible())
                    return false;
                const Screenshot shot = session.screenshot();
                for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
                    if (shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255) return true;
                return false;
            },
            deadline);
        ASSERT_TRUE(shown) << (saver.running() ? "no globe on screen" : "ended: " + saver.standard_error());
        session.key_down(XK_space);
        EXPECT_EQ(saver.wait_for_exit(deadline), exited_with(0));
        EXPECT_EQ(saver.standard_error(), "");
        return;
    }

    const std::optional<ExitStatus> status = saver.wait_for_exit(deadline);
    ASSERT_TRUE(status) << "still running after " << deadline.count() << " s";
    const double seconds = std::chrono::duration<double>(saver.ended_at() - started).count();
    EXPECT_EQ(*status, exited_with(1)) << status->describe();
    const std::string error = saver.standard_error();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(saver.standard_output(), "");
    EXPECT_LT(saver.peak_resident_kib(), resident_limit_kib);
    EXPECT_TRUE(wait_until([&] { return session.windows_named("Form1").empty(); }, 5s)) << "a window stayed behind";
    // ru_maxrss counts this process too, up to the exec: an upper bound.
    std::printf("%s: status %d after %.2f s, at most %ld KiB resident: %s", c.name.c_str(), status->code, seconds,
                saver.peak_resident_kib(), error.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DataFileTest, ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<DataFileCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
