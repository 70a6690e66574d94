#include "platform/x11/display_opening.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scene/quoted_text.h"

namespace wireglobe::x11 {

namespace {

// What the alarm's handler writes, made before the alarm is set: a signal
// handler may only write() and _exit().
char g_no_answer_line[512];
std::size_t g_no_answer_length = 0;
int g_stderr = STDERR_FILENO;

void on_no_answer(int) {
    [[maybe_unused]] const ssize_t written = write(g_stderr, g_no_answer_line, g_no_answer_length);
    _exit(1);
}

// While XOpenDisplay runs, stderr goes to a file in memory, so that what
// libxcb writes there (the server's reason for refusing) becomes part of our
// one line. -1 when it cannot be caught; then stderr stays as it is.
struct CaughtStandardError {
    int file = -1;
    int saved = -1;
    int error = 0;  // why it could not be caught

    CaughtStandardError() {
        file = memfd_create("wireglobe-x-refusal", MFD_CLOEXEC);
        if (file < 0) {
            error = errno;
            return;
        }
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved < 0 || dup2(file, STDERR_FILENO) < 0) {
            error = errno;
            if (saved >= 0) close(saved);
            close(file);
            file = saved = -1;
        }
    }
    // Gives stderr back and returns what was written to it.
    std::string release() {
        if (file < 0) return "";
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::string text;
        char buffer[512];
        ssize_t got = 0;
        while (text.size() < 4096 && (got = pread(file, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        close(file);
        file = saved = -1;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
        return text;
    }
};

// The X server's refusals of a missing or wrong key: "Authorization required,
// but no authorization protocol specified", "Invalid MIT-MAGIC-COOKIE-1 key",
// "No protocol specified". Others, such as "Maximum number of clients
// reached", are told as the server says them.
bool is_about_authorisation(const std::string& reason) {
    std::string lower = reason;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"authoriz", "cookie", "protocol", " key"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// What the process or the system ran out of when it could not even make the
// connection's socket; empty for every other reason.
std::string resource_shortage(int error) {
    const std::string reason = " (" + std::string(std::strerror(error)) + ")";
    if (error == EMFILE) {
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
            return "wireglobe may open no more files" + reason;
        return "wireglobe may open no more files" + reason + ": its limit (`ulimit -n`) is " +
               std::to_string(files.rlim_cur) + ", raise it";
    }
    if (error == ENFILE) return "the system may open no more files" + reason;
    if (error == ENOMEM || error == ENOBUFS) return "out of memory" + reason;
    return "";
}

}  // namespace

Display* open_display_in_time(const std::string& name, std::string& why_not) {
    const std::string shown_name = plain_or_quoted_text(name);
    const std::string no_answer = "wireglobe: the X server " + shown_name + " did not answer within " +
                                  std::to_string(display_answer_seconds) +
                                  " seconds: it may be stuck, or DISPLAY may name something that is not an X server\n";
    g_no_answer_length = std::min(no_answer.size(), sizeof g_no_answer_line);
    std::memcpy(g_no_answer_line, no_answer.data(), g_no_answer_length);

    CaughtStandardError caught;
    // Without a descriptor to spare here, the connection and its key file
    // would fail for the same want, and be told as the server's refusal.
    if (const std::string short_of = resource_shortage(caught.error); !short_of.empty()) {
        why_not = "cannot open the X display " + shown_name + ": " + short_of;
        return nullptr;
    }
    g_stderr = caught.saved >= 0 ? caught.saved : STDERR_FILENO;
    struct sigaction on_alarm {};
    on_alarm.sa_handler = on_no_answer;
    sigemptyset(&on_alarm.sa_mask);
    struct sigaction before {};
    sigaction(SIGALRM, &on_alarm, &before);
    // A mask inherited from whoever started us may block it.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigset_t mask_before;
    sigprocmask(SIG_UNBLOCK, &alarm_only, &mask_before);
    alarm(display_answer_seconds);
    errno = 0;
    Display* display = XOpenDisplay(name.c_str());
    const int open_error = errno;
    alarm(0);
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    const std::string refusal = caught.release();
    g_stderr = STDERR_FILENO;
    if (display != nullptr) return display;

    // A refusal then is the server's answer to a connection that could not read its key.
    if (const std::string short_of = resource_shortage(open_error); !short_of.empty()) {
        why_not = "cannot open the X display " + shown_name + ": " + short_of;
        return nullptr;
    }
    if (refusal.empty()) {
        why_not =
            "cannot open the X display " + shown_name + ": check that the X server runs and that DISPLAY names it";
        return nullptr;
    }
    why_not = "the X server " + shown_name + " refused the connection, saying " + quoted_text(refusal, 100);
    if (is_about_authorisation(refusal)) {
        const char* authority = std::getenv("XAUTHORITY");
        const std::string authority_file = authority != nullptr && authority[0] != '\0'
                                               ? "XAUTHORITY (" + plain_or_quoted_text(authority, whole_path) + ")"
                                               : "~/.Xauthority (XAUTHORITY is not set)";
        why_not += ": it did not take our authorisation; check that " + authority_file +
                   " holds this display's current key (`xauth list` shows the keys)";
    }
    return nullptr;
}

}  // namespace wireglobe::x11
