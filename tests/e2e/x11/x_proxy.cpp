/*
 * Relays X11 traffic between clients and a real server over Unix sockets, on one thread, and plays
 * the part of a DPMS extension on the way. The constructor binds the listener and starts serve(),
 * which polls a wake pipe, the listener and both sockets of each connection. Bytes read are queued
 * per direction: pass_requests cuts them into whole requests, counts them and notes by sequence
 * number which replies to rewrite, and pass_answers looks those notes up when the replies return.
 * Connections belong to that thread alone; other threads reach it through the locked counters, two
 * atomics and the pipe.
 */
#include "tests/e2e/x11/x_proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace wireglobe::e2e {

namespace {

// What the thread is woken for.
constexpr char wake_to_stop = 0;
constexpr char wake_to_resume = 1;

// An opcode no server here gives an extension: they count up from 128.
constexpr std::uint8_t dpms_major = 250;
constexpr std::uint8_t query_extension = 98;
constexpr std::uint8_t get_input_focus = 43;
constexpr std::uint8_t no_operation = 127;
constexpr std::uint8_t reply_type = 1;
constexpr std::uint8_t generic_event_type = 35;

// Which rewrite a server reply needs. dpms_present edits the real QueryExtension reply; the others
// overwrite the body of a GetInputFocus reply.
enum class Answer { dpms_present, dpms_version, dpms_capable, dpms_timeouts, dpms_info };

// One client's connection and its own to the server.
struct Connection {
    int client = -1;
    int server = -1;
    std::string from_client;  // bytes not yet whole messages
    std::string from_server;
    bool client_setup_seen = false;
    bool server_setup_seen = false;
    // Wraps at 65536 just as the 16-bit field in replies does. The connection setup is not
    // counted, so the first request is 1.
    std::uint16_t sequence = 0;               // of the last request passed on, as the server counts
    std::map<std::uint16_t, Answer> answers;  // replies to rewrite, by sequence number
    bool stalled = false;                     // the server's bytes are held back
    // The descriptors are owned here, so a copy would close them twice; serve() keeps each
    // Connection behind a unique_ptr for that reason.
    ~Connection() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

// Copies through memcpy because a message may start at an odd address. The caller must have
// checked that the bytes are there.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}
// Rounds up to the protocol's 4-byte units: 18 gives 20, 16 stays 16, 0 stays 0.
std::size_t padded(std::size_t length) { return (length + 3) / 4 * 4; }

// Loops because a stream socket may take only part of the bytes. MSG_NOSIGNAL turns a closed peer
// into a false result instead of a SIGPIPE that would end the process. Empty input succeeds at
// once.
bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

sockaddr_un unix_address(const std::string& path, bool abstract, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t start = abstract ? 1 : 0;  // an abstract name starts with a NUL
    std::memcpy(address.sun_path + start, path.data(), path.size());
    // An abstract name is exactly as long as stated, so no closing NUL may be counted, while a
    // file path includes its own. For "/tmp/.X11-unix/X99" both forms add 19 bytes to the offset.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size() + (abstract ? 0 : 1));
    return address;
}

}  // namespace

XProxy::XProxy(const std::string& server_display) {
    // Drops the colon: ":99" becomes "/tmp/.X11-unix/X99".
    server_socket_ = "/tmp/.X11-unix/X" + server_display.substr(1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // A display number well above what servers pick, taken by the bind itself.
    for (int attempt = 0, number = 20000 + getpid() % 20000; attempt < 1000; ++attempt, ++number) {
        socklen_t length = 0;
        const sockaddr_un address = unix_address("/tmp/.X11-unix/X" + std::to_string(number), true, length);
        // A bind to a name already held fails and the next number is tried, so two proxies cannot
        // share one. Process 12345 starts at 32345. If all 1000 attempts fail, display_name_ stays
        // empty, which the check below relies on.
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            display_name_ = ":" + std::to_string(number);
            break;
        }
    }
    if (display_name_.empty() || listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        close(listener_);
        throw std::runtime_error("the X proxy found no display number to listen on");
    }
    // Started last, since serve() uses the listener, the pipe and server_socket_ without a lock.
    thread_ = std::thread([this] { serve(); });
}

XProxy::~XProxy() {
    [[maybe_unused]] const ssize_t ignored = write(wake_[1], &wake_to_stop, 1);
    // The join comes before the closes because the thread still polls these descriptors until it
    // has read the stop byte.
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    close(listener_);
}

void XProxy::resume_answers() {
    // Cleared before the wake-up, so that a later request of the same kind does not stall the
    // connection again. The held bytes are sent by the proxy's thread, possibly after this call
    // has returned.
    stall_major_ = -1;
    [[maybe_unused]] const ssize_t ignored = write(wake_[1], &wake_to_resume, 1);
}

int XProxy::dpms_requests(int minor) {
    const std::lock_guard<std::mutex> lock(counts_mutex_);
    // A kind not seen yet reads as 0, but the lookup inserts it, so even this read changes the map
    // and needs the lock.
    return dpms_counts_[minor];
}

int XProxy::core_requests(int major) {
    const std::lock_guard<std::mutex> lock(counts_mutex_);
    return core_counts_[major];
}

void XProxy::serve() {
    std::vector<std::unique_ptr<Connection>> connections;

    // The client's bytes as whole requests: DPMS ones answered by the proxy
    // through a stand-in request of the same reply, so that the server's
    // sequence numbers stay the client's.
    auto pass_requests = [&](Connection& c) {
        std::string out;
        std::string& in = c.from_client;
        std::size_t at = 0;
        for (;;) {
            const std::size_t left = in.size() - at;
            if (!c.client_setup_seen) {
                if (left < 12) break;
                // The setup message has 12 fixed bytes, then the authorization name and data, each
                // padded. Lengths of 18 and 16 give 12 + 20 + 16 = 48.
                const std::size_t total = 12 + padded(u16(in, at + 6)) + padded(u16(in, at + 8));
                if (left < total) break;
                out.append(in, at, total);
                at += total;
                c.client_setup_seen = true;
                continue;
            }
            if (left < 4) break;
            std::size_t total = std::size_t{u16(in, at + 2)} * 4;
            if (total == 0) {  // BIG-REQUESTS: the length follows
                if (left < 8) break;
                total = std::size_t{u32(in, at + 4)} * 4;
            }
            // An incomplete request waits in the queue for more bytes. A total of 0 must stop here
            // too, as it would never move the position forward.
            if (total < 4 || left < total) break;
            const auto major = static_cast<std::uint8_t>(in[at]);
            ++c.sequence;
            if (major == dpms_major) {
                const auto minor = static_cast<std::uint8_t>(in[at + 1]);
                {
                    const std::lock_guard<std::mutex> lock(counts_mutex_);
                    ++dpms_counts_[minor];
                }
                std::optional<Answer> answer;
                if (minor == 0) answer = Answer::dpms_version;
                if (minor == 1) answer = Answer::dpms_capable;
                if (minor == 2) answer = Answer::dpms_timeouts;
                if (minor == 7) answer = Answer::dpms_info;
                // Noted before the request is sent, so the reply cannot arrive ahead of its entry.
                if (answer) c.answers[c.sequence] = *answer;
                // GetInputFocus has a reply of 32 bytes, as these do; the others have none.
                const char stand_in[4] = {static_cast<char>(answer ? get_input_focus : no_operation), 0, 1, 0};
                out.append(stand_in, 4);
            } else {
                if (major < 128) {
                    const std::lock_guard<std::mutex> lock(counts_mutex_);
                    ++core_counts_[major];
                }
                // Set before this request goes out, so its own reply is already held back. The
                // flag is per connection and stays until a resume.
                if (major == stall_major_) c.stalled = true;
                if (major == query_extension && total >= 8) {
                    const std::size_t name_length = u16(in, at + 4);
                    if (8 + name_length <= total && in.compare(at + 8, name_length, "DPMS") == 0 && name_length == 4)
                        c.answers[c.sequence] = Answer::dpms_present;
                }
                // QueryExtension is forwarded as it came; only its reply is altered later.
                out.append(in, at, total);
            }
            at += total;
        }
        // Only whole requests are removed; a partial one stays at the front for the next read.
        in.erase(0, at);
        return send_all(c.server, out);
    };

    auto pass_answers = [&](Connection& c) {
        // The bytes stay in from_server while the loop goes on reading the server's socket, so the
        // server is not blocked by a full one.
        if (c.stalled) return true;
        std::string out;
        std::string& in = c.from_server;
        std::size_t at = 0;
        for (;;) {
            const std::size_t left = in.size() - at;
            if (!c.server_setup_seen) {
                if (left < 8) break;
                const std::size_t total = 8 + std::size_t{u16(in, at + 6)} * 4;
                if (left < total) break;
                out.append(in, at, total);
                at += total;
                c.server_setup_seen = true;
                continue;
            }
            if (left < 32) break;
            const auto type = static_cast<std::uint8_t>(in[at]);
            std::size_t total = 32;
            // Events and errors are 32 bytes; replies and generic events add a length in 4-byte
            // units, so 2 means 40 bytes. The mask removes the bit that marks an event sent by
            // another client.
            if (type == reply_type || (type & 0x7f) == generic_event_type) total += std::size_t{u32(in, at + 4)} * 4;
            if (left < total) break;
            std::string message = in.substr(at, total);
            at += total;
            const auto found = type == reply_type ? c.answers.find(u16(message, 2)) : c.answers.end();
            if (found != c.answers.end()) {
                const Answer answer = found->second;
                c.answers.erase(found);
                if (answer == Answer::dpms_present) {
                    message[8] = 1;  // present
                    message[9] = static_cast<char>(dpms_major);
                    message[10] = 0;  // no events
                    message[11] = 0;  // no errors
                } else {
                    // Bytes 2 to 7 keep the sequence number and length the server wrote; the rest
                    // is cleared. That alone is the whole answer for dpms_timeouts: all zero.
                    std::memset(message.data() + 8, 0, 24);
                    message[1] = 0;
                    auto put16 = [&](std::size_t where, std::uint16_t value) {
                        std::memcpy(message.data() + where, &value, sizeof value);
                    };
                    if (answer == Answer::dpms_version) {
                        put16(8, 1);
                        put16(10, 1);
                    }
                    if (answer == Answer::dpms_capable) message[8] = 1;
                    if (answer == Answer::dpms_info) {
                        put16(8, static_cast<std::uint16_t>(power_level_.load()));
                        message[10] = 1;  // enabled
                    }
                }
            }
            out += message;
        }
        in.erase(0, at);
        return send_all(c.client, out);
    };

    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& c : connections) {
            fds.push_back({c->client, POLLIN, 0});
            fds.push_back({c->server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            char wake = wake_to_stop;
            if (read(wake_[0], &wake, 1) != 1 || wake == wake_to_stop) return;
            // A client gone meanwhile is found on its own socket next round.
            for (auto& c : connections) {
                c->stalled = false;
                pass_answers(*c);
            }
            // The other descriptors are not lost: poll reports them again in the next round if
            // they are still ready.
            continue;
        }
        const std::size_t polled = connections.size();  // a connection accepted now is read next round
        if (fds[1].revents & POLLIN) {
            auto c = std::make_unique<Connection>();
            c->client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            c->server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length = 0;
            const sockaddr_un address = unix_address(server_socket_, false, length);
            // If any step failed, c goes out of scope and closes whichever sockets it had opened.
            if (c->client >= 0 && c->server >= 0 &&
                connect(c->server, reinterpret_cast<const sockaddr*>(&address), length) == 0)
                connections.push_back(std::move(c));
        }
        std::vector<bool> gone(connections.size(), false);
        for (std::size_t i = 0; i < polled; ++i) {
            Connection& c = *connections[i];
            for (const bool from_client : {true, false}) {
                // Connection i has its client at 2 + 2i and its server right after, so connection
                // 1 uses entries 4 and 5.
                const pollfd& fd = fds[2 + 2 * i + (from_client ? 0 : 1)];
                if (fd.revents == 0) continue;
                char buffer[65536];
                const ssize_t n = read(fd.fd, buffer, sizeof buffer);
                // End of file or an error on either side drops the whole pair, since neither half
                // is of use alone.
                if (n <= 0) {
                    if (n < 0 && errno == EINTR) continue;
                    gone[i] = true;
                    break;
                }
                (from_client ? c.from_client : c.from_server).append(buffer, static_cast<std::size_t>(n));
                if (!(from_client ? pass_requests(c) : pass_answers(c))) gone[i] = true;
            }
        }
        // Goes backwards so that an erase does not shift the entries still to be checked against
        // gone.
        for (std::size_t i = connections.size(); i-- > 0;)
            if (gone[i]) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace wireglobe::e2e
