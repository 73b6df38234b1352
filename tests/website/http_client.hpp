#pragma once
// A raw HTTP client over loopback for the server tests: sends the request bytes exactly as given
// (so no client library normalises a traversal attempt away) and reads until the server closes.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::testing {

struct RawResponse {
    std::string status_line; // "HTTP/1.0 200 OK"
    int status = 0;
    std::string reason;
    // Header names in lower case, in order of arrival (a repeated name keeps each value).
    std::multimap<std::string, std::string> headers;
    std::vector<std::string> header_order; // lower-case names as they arrived
    std::string body;
    std::string raw;

    std::optional<std::string> header(const std::string& lower_name) const;
};

// Sends the bytes to 127.0.0.1:port and reads the whole answer. Throws when no connection can be
// made or the answer cannot be parsed.
RawResponse send_raw(int port, const std::string& request_bytes);

// Opens an address the program hands out ("http://127.0.0.1:PORT/…?token=…") as a browser does
// and keeps the cookie its answer sets, replacing an older one of that port. Throws when the
// address is not on 127.0.0.1 or the answer sets no cookie. Returns that first answer.
RawResponse open_session(const std::string& address);

// "Cookie: NAME=VALUE\r\n" as a browser sends it to this port after open_session, or "".
std::string session_cookie_line(int port);

// "METHOD TARGET HTTP/1.1" with "Host: 127.0.0.1:PORT" (or the given host line; an empty text
// leaves Host out), the session's cookie (unless with_session is false) and extra header lines.
RawResponse http_request(int port, const std::string& method, const std::string& target,
    const std::string& extra_headers = "", std::optional<std::string> host = std::nullopt,
    bool with_session = true);

// True when a TCP connection to 127.0.0.1:port can be made.
bool can_connect(int port);

// One connection held open by the test: connects at once, sends what it is given, and reads
// until the server closes or a time limit passes.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes);
    // Everything the server sent before closing, or nothing when it has not closed within the
    // limit (what arrived so far is kept for the next call).
    std::optional<std::string> read_until_closed(std::chrono::milliseconds limit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tarnwell::testing

namespace tarnwell::testing {

// Holds a listening socket on 127.0.0.1:port while it lives; nothing when the port is taken.
std::shared_ptr<void> take_port(int port);

// The first port of a run of `count` consecutive ports that are all free on 127.0.0.1, looked for
// away from the default 8765 so tests never meet a real user's server.
int free_port_block(int count);

} // namespace tarnwell::testing
