#pragma once
// A display of its own in front of the test's X server: every request and
// every answer passes through unchanged, counted by kind, except that it
// offers its clients a DPMS extension that the test drives. Xvfb has no DPMS
// at all, so without it a saver's reading of the monitor's power level never
// runs in a test, let alone can be counted.
//
// The proxy listens on the abstract socket of a display number nobody holds
// (no file is made anywhere); libxcb tries that socket first for ":N".
// Clients must use the byte order of this machine (Xlib does).

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace wireglobe::e2e {

class XProxy {
public:
    // server_display: ":N" of the server behind it.
    explicit XProxy(const std::string& server_display);
    ~XProxy();
    XProxy(const XProxy&) = delete;
    XProxy& operator=(const XProxy&) = delete;

    // ":M", for the clients that go through it.
    const std::string& display_name() const { return display_name_; }
    // Requests of one DPMS kind (its minor opcode: DPMSInfo is 7) from all
    // clients so far.
    int dpms_requests(int minor);
    // Core requests of one kind (major opcode: PolySegment is 66) so far.
    int core_requests(int major);
    // What DPMSInfo answers from now on: DPMSModeOn (0) to DPMSModeOff (3).
    void set_power_level(int level) { power_level_ = level; }
    // A stalled link: once a client has sent a core request of this kind
    // (major opcode: GetSelectionOwner is 23), nothing the server sends it
    // reaches it, while its requests still reach the server, until
    // resume_answers() hands over what was held back.
    void stall_answers_after(int major) { stall_major_ = major; }
    void resume_answers();

private:
    void serve();

    std::string server_socket_;
    std::string display_name_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> power_level_{0};
    std::atomic<int> stall_major_{-1};
    std::mutex counts_mutex_;
    std::map<int, int> dpms_counts_;
    std::map<int, int> core_counts_;
    std::thread thread_;
};

}  // namespace wireglobe::e2e
