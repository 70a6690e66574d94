// The one sleep of the desktop back ends, on a pipe instead of a display
// server's socket: it ends when something can be read or at the deadline,
// never before it, not even when a signal interrupts it; and a poll that
// cannot be made is reported, not taken for a wait that has ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "platform/socket_wait.h"

namespace wireglobe {
namespace {

using namespace std::chrono_literals;

class Pipe {
public:
    Pipe() {
        if (pipe(ends_.data()) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return ends_[0]; }
    void put_a_byte() const {
        if (write(ends_[1], "x", 1) != 1) throw std::runtime_error("write to the pipe failed");
    }

private:
    std::array<int, 2> ends_{};
};

struct TimedWait {
    SocketWait result;
    SteadyClock::duration took;
};

TimedWait timed_wait(int fd, SteadyTime deadline) {
    const SteadyTime started = steady_now();
    const SocketWait result = wait_on_socket(fd, deadline);
    return {result, steady_now() - started};
}

TEST(SocketWaitTest, EndsAtTheDeadlineWhenNothingComesAndAtOnceWhenSomethingHas) {
    const Pipe quiet;
    const SteadyTime deadline = steady_now() + 50ms;
    const TimedWait nothing = timed_wait(quiet.read_end(), deadline);
    EXPECT_EQ(nothing.result.outcome, SocketWait::time_up);
    EXPECT_GE(steady_now(), deadline) << "the wait ended before its deadline";

    const Pipe ready;
    ready.put_a_byte();
    const TimedWait something = timed_wait(ready.read_end(), steady_now() + 10s);
    EXPECT_EQ(something.result.outcome, SocketWait::readable);
    EXPECT_LT(something.took, 1s);
}

// A deadline already passed: one look, no sleep.
TEST(SocketWaitTest, ADeadlinePassedLooksOnceWithoutSleeping) {
    const Pipe pipe;
    const SteadyTime passed = steady_now() - 1s;
    EXPECT_EQ(wait_on_socket(pipe.read_end(), passed).outcome, SocketWait::time_up);
    pipe.put_a_byte();
    EXPECT_EQ(wait_on_socket(pipe.read_end(), passed).outcome, SocketWait::readable);
}

// A signal whose handler does not restart calls interrupts the poll every
// 10 ms; the wait sleeps on to its deadline all the same.
void interrupt_only(int) {}

TEST(SocketWaitTest, ASignalDoesNotCutTheWaitShort) {
    struct sigaction action {};
    action.sa_handler = interrupt_only;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the poll fails with EINTR
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
    itimerval every_10ms{{0, 10'000}, {0, 10'000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_10ms, nullptr), 0);

    const Pipe quiet;
    const SteadyTime deadline = steady_now() + 200ms;
    const SocketWait result = wait_on_socket(quiet.read_end(), deadline);
    const SteadyTime ended = steady_now();

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_EQ(result.outcome, SocketWait::time_up);
    EXPECT_GE(ended, deadline) << "an interrupted wait ended early";
}

// With no file descriptor allowed the poll itself fails (EINVAL): that is a
// failure to report, not a wait that is over.
TEST(SocketWaitTest, APollThatFailsIsReportedWithItsError) {
    const Pipe quiet;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit none{0, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const TimedWait failed = timed_wait(quiet.read_end(), steady_now() + 10s);
    setrlimit(RLIMIT_NOFILE, &limit);
    EXPECT_EQ(failed.result.outcome, SocketWait::failed);
    EXPECT_EQ(failed.result.error, EINVAL);
    EXPECT_LT(failed.took, 1s);
}

}  // namespace
}  // namespace wireglobe
