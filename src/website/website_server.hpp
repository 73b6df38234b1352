#pragma once
// The local website: a small HTTP server on 127.0.0.1 that serves the built web application from
// website/static and the current task data (tasks.json, tasks.csv) from data/website.
//
// Use from the window (main thread only):
//
//     try {
//         const std::string url = website::open_website(result_or_null, [](const std::string& u) {
//             QDesktopServices::openUrl(QUrl(QString::fromStdString(u)));
//         });
//         // status line: local_site_open with {url} = address_without_secret(url)
//     } catch (const std::exception& e) {
//         // error box "Produktwebseite" with e.what()
//     }
//     ...
//     website::stop_local_server(); // when the window closes
//
// The server state is held once per process. start/stop/open are meant for one thread (the
// window's main thread or the command's own); a mutex still keeps a stray second caller safe.

#include "scanner/scan_result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwell::website {

inline constexpr int DEFAULT_PORT = 8765;
// Ports tried from the preferred one upwards (8765 to 8784 by default).
inline constexpr int PORT_ATTEMPTS = 20;
inline constexpr std::string_view SERVER_THREAD_NAME = "TarnwellWebsite";

// Bounds of the server, so no client can take it down or make it hold without limit.
// Request line and headers together; a longer request gets 400.
inline constexpr std::size_t HEADER_LIMIT_BYTES = 32 * 1024;
inline constexpr std::size_t BODY_LIMIT_BYTES = 64 * 1024;
// Answers held in memory at once (from the handler until written); further ones wait.
inline constexpr int RESPONSE_SLOTS = 8;
// Threads that run the handler (it reads files); the connections themselves need none.
inline constexpr int HANDLER_THREADS = 4;
inline constexpr auto WRITE_TIME_LIMIT = std::chrono::seconds(30);
// A logged message is cut to this many bytes; the log moves to website-server.log.1 (replacing
// the older one) when it would grow beyond LOG_LIMIT_BYTES.
inline constexpr std::size_t LOG_LINE_LIMIT_BYTES = 2048;
inline constexpr std::uintmax_t LOG_LIMIT_BYTES = std::uintmax_t { 4 } << 20;

struct ServerLimits {
    // Connections open at once; beyond it accepting pauses until one ends.
    int max_connections = 64;
    // The whole request must arrive within this time from the connection's start, so idle
    // connections are closed.
    std::chrono::milliseconds request_time_limit { 10000 };
};
// The limits for the next start of the server (tests lower them).
void set_server_limits(const ServerLimits& limits);

inline constexpr std::string_view SITE_MISSING_MESSAGE
    = "Die lokale Produktwebseite ist nicht in der Anwendung enthalten.";
inline constexpr std::string_view NO_FREE_PORT_MESSAGE = "Kein freier lokaler Port gefunden.";
inline constexpr std::string_view DATA_FILE_MISSING_REASON = "Lokale Datendatei fehlt";

// Opens an address in a browser. The default (an empty function) is the system's default browser
// through src/platform; the window may pass its toolkit's own opener, tests a recorder.
using BrowserOpener = std::function<void(const std::string& url)>;

// Throws std::runtime_error SITE_MISSING_MESSAGE when index.html is missing in the static site
// folder.
void verify_built_site();

// The first port from preferred to preferred + 19 that can be bound on 127.0.0.1 (the probe
// socket is closed again at once). Throws std::runtime_error NO_FREE_PORT_MESSAGE when none can.
int _find_port(int preferred = DEFAULT_PORT);

// Every start of the server draws a new secret. Only a browser that opened the address with it
// (or holds the cookie that address sets) is answered: other local users can reach 127.0.0.1 too.
inline constexpr std::string_view SECRET_PARAMETER = "token";
// Hexadecimal digits of a secret (192 bits).
inline constexpr std::size_t SECRET_HEX_DIGITS = 48;

// A new secret from the system's random source.
std::string new_secret();

// The cookie that carries the secret of the server on this port. Cookies do not tell ports
// apart, so two servers of the same browser must not overwrite each other's.
std::string session_cookie_name(int port);

// The address without its secret, for showing it (a status line, a message).
std::string address_without_secret(std::string_view address);

// Starts the server unless one runs (verifying the site, choosing the port and drawing the secret
// first), then opens the address in the browser when open_browser is true (on every call, so a
// second call opens a second tab on the same server) and returns
// "http://127.0.0.1:{port}/?token={secret}". The address names 127.0.0.1, never localhost, which
// may resolve to ::1, where another program could listen on the same port. A failed start leaves
// no server behind; a port taken between probe and bind gives the system's error.
std::string start_local_server(
    int port = DEFAULT_PORT, bool open_browser = true, const BrowserOpener& opener = {});

// Stops a running server: ends its serving loop, closes the listening socket and waits for the
// serving thread for at most 3 seconds. Does nothing when none runs.
void stop_local_server();

// The port of the running server, or nothing.
std::optional<int> local_server_port();

// The website command: mirrors the snapshot of result (when there is one) into the data folders,
// starts the server on the default port if needed and opens the browser. Returns the address;
// every failure is thrown with its message for the caller's "Produktwebseite" error box.
std::string open_website(const scanner::ScanResult* result, const BrowserOpener& opener = {});

// Blocks the calling thread until the process receives SIGINT (Ctrl+C) or SIGTERM, which from
// then on no longer end the process; ready runs once they are caught (a signal that comes after
// it is never lost). For the command-line companion.
void wait_for_stop_signal(const std::function<void()>& ready = {});

// ----------------------------------------------------------------------------------------------
// The request handler, free of any networking so the server file stays the only heavy one.

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method; // as sent, e.g. "GET"
    std::string target; // as sent, e.g. "/tasks.json?x=1"
    std::string request_line; // "GET /tasks.json?x=1 HTTP/1.1", for the log
    HeaderList headers;

    // The first header of that name (case-insensitive), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason; // reason phrase of the status line
    HeaderList headers; // after Server and Date, which the server adds
    std::string body;
    bool send_body = true; // false for HEAD and 304: headers only
};

class LocalWebsiteHandler {
public:
    // Serves static_root (the built site) and data_root (tasks.json, tasks.csv) for a server on
    // 127.0.0.1:port to the holder of secret; log_file receives the request log, moved aside at
    // log_limit bytes. Throws std::invalid_argument for a secret shorter than SECRET_HEX_DIGITS.
    LocalWebsiteHandler(std::filesystem::path static_root, std::filesystem::path data_root,
        std::filesystem::path log_file, int port, std::string secret,
        std::uintmax_t log_limit = LOG_LIMIT_BYTES);

    // Answers one request and logs it.
    HttpResponse handle(const HttpRequest& request) const;

    // The answer to a request that could not be parsed (logged like any other).
    HttpResponse bad_request() const;

    // Appends "YYYY-MM-DD HH:MM:SS | message" to the log file (creating its folder), one whole
    // line at a time, the message cut to LOG_LINE_LIMIT_BYTES. Anything at the log's name that is
    // not a regular file (a FIFO, a device) is left alone and the line is dropped, and so is a line
    // that would take the log past its bound when it cannot be moved aside. Failures to log never
    // fail a request.
    void log_message(std::string_view message) const;

    int port() const { return port_; }

private:
    HttpResponse respond(const HttpRequest& request) const;
    HttpResponse error(int status, std::string_view reason, bool send_body = true) const;
    // How a request shows the secret: not at all, in the cookie, or in the address (which is then
    // moved into the cookie).
    enum class Access { none, cookie, address };
    Access access(const HttpRequest& request) const;
    HttpResponse admit(const HttpRequest& request) const;
    HttpResponse not_admitted(bool send_body) const;
    HttpResponse _send_data_file(
        const HttpRequest& request, std::string_view name, bool send_body) const;
    HttpResponse static_file(const HttpRequest& request, bool send_body) const;
    bool host_allowed(const std::optional<std::string>& host) const;

    std::filesystem::path static_root_;
    std::filesystem::path data_root_;
    std::filesystem::path log_file_;
    int port_;
    std::string secret_;
    std::string cookie_name_;
    std::uintmax_t log_limit_;

    // The data files as last read, with their tags, so a poll of an unchanged file costs one
    // status query instead of a read and a hash of its bytes. Copies share them.
    struct DataVersions;
    std::shared_ptr<DataVersions> data_versions_;
};

// The default request log: logs/website-server.log in the program folder.
std::filesystem::path website_log_path();

// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") of whole seconds since 1970.
std::string http_date(std::int64_t epoch_seconds);
// Reads IMF-fixdate and the two obsolete forms (RFC 850, asctime); nothing when unreadable.
std::optional<std::int64_t> parse_http_date(std::string_view text);

// The media type for a file name's extension; application/octet-stream when unknown.
std::string_view media_type_for(const std::filesystem::path& file);

} // namespace tarnwell::website
