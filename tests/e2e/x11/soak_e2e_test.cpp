// A long run of the saver on the shipped data, with the pointer nudged by one
// pixel now and then as a desk that is bumped would: it keeps animating, its
// resident size does not grow and it holds as many X resources at the end as
// at the start.
//
// WIREGLOBE_SOAK_SECONDS sets the length (60 s by default; CI runs that):
//   WIREGLOBE_SOAK_SECONDS=600 build/tests/e2e_soak_test

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // after Xlib.h, which it needs
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_resources.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::seconds soak_length() {
    const char* text = std::getenv("WIREGLOBE_SOAK_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

std::string describe(const std::map<std::string, int>& resources) {
    std::string text;
    for (const auto& [type, count] : resources) text += (text.empty() ? "" : ", ") + type + " " + std::to_string(count);
    return text;
}

TEST(Soak, KeepsAnimatingWithFlatResidentSizeAndServerResources) {
    const std::chrono::seconds length = soak_length();
    XSession session;
    SaverProcess saver;
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name());
    ASSERT_TRUE(starts_animating(session, saver));
    const XID client = client_of(session, saver.pid());
    ASSERT_NE(client, XID{None}) << "X-Resource does not know the saver's connection";

    // The first frames settle the allocator and Xlib's buffers.
    std::this_thread::sleep_for(std::min<Clock::duration>(5s, length / 6));
    const long resident_at_start = resident_kib(saver.pid());
    const std::map<std::string, int> resources_at_start = resources_of(session, client);
    ASSERT_GT(resident_at_start, 0);
    ASSERT_FALSE(resources_at_start.empty());

    const auto started = Clock::now();
    auto next_nudge = started + 2s;
    auto next_picture = started + 5s;
    Screenshot picture = session.screenshot();
    int pictures = 0;
    int still_pictures = 0;
    long largest = resident_at_start;
    int step = 0;
    while (Clock::now() - started < length) {
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(saver.running()) << "ended after " << std::chrono::duration<double>(Clock::now() - started).count()
                                     << " s: " << saver.standard_error();
        largest = std::max(largest, resident_kib(saver.pid()));
        if (Clock::now() >= next_nudge) {
            // One pixel each way in turn: far below what ends the saver.
            session.move_pointer(960 + (++step % 2), 540);
            next_nudge += 2s;
        }
        if (Clock::now() >= next_picture) {
            Screenshot now = session.screenshot();
            ++pictures;
            if (now == picture) ++still_pictures;
            picture = std::move(now);
            const std::map<std::string, int> resources = resources_of(session, client);
            EXPECT_EQ(resources, resources_at_start)
                << "now " << describe(resources) << "; at the start " << describe(resources_at_start);
            next_picture += 5s;
        }
    }
    const long resident_at_end = resident_kib(saver.pid());
    const std::map<std::string, int> resources_at_end = resources_of(session, client);

    std::printf("soak %lld s: resident %ld KiB at the start, %ld KiB at the end, %ld KiB at most; "
                "X resources %s at the start, %s at the end; %d of %d pictures moved\n",
                static_cast<long long>(length.count()), resident_at_start, resident_at_end, largest,
                describe(resources_at_start).c_str(), describe(resources_at_end).c_str(), pictures - still_pictures,
                pictures);
    RecordProperty("resident_kib_start", std::to_string(resident_at_start));
    RecordProperty("resident_kib_end", std::to_string(resident_at_end));

    EXPECT_GT(pictures, 0);
    EXPECT_EQ(still_pictures, 0) << "the picture stood still between two screenshots 5 s apart";
    EXPECT_EQ(resources_at_end, resources_at_start);
    // Flat to the page in a plain build; a leak of some 50 bytes a frame
    // passes this in a minute. AddressSanitizer keeps freed blocks resident
    // (up to 256 MiB) to catch a use after free, so there the size says
    // nothing about leaks and is only reported.
#if !defined(__SANITIZE_ADDRESS__)
    constexpr long slack_kib = 256;
    EXPECT_LE(resident_at_end, resident_at_start + slack_kib) << "KiB";
    EXPECT_LE(largest, resident_at_start + slack_kib) << "KiB";
#endif

    session.key_down(XK_space);
    EXPECT_EQ(saver.wait_for_exit(1s), exited_with(0));
}

}  // namespace
}  // namespace wireglobe::e2e
