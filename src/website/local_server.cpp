// The loopback HTTP server of the local website (Boost.Beast). The only file that includes Asio
// and Beast: they are heavy to compile.
//
// One I/O thread ("TarnwellWebsite") accepts and reads and writes every connection
// asynchronously, so a connection costs one descriptor and its buffers, not a thread. The
// handler, which reads files, runs on a small pool. Each connection carries one request
// (HTTP/1.0). Bounds: at most max_connections at once (accepting pauses until one ends), the
// whole request must arrive within the request time limit (idle connections are closed), at most
// RESPONSE_SLOTS answers are held in memory at once (the others wait their turn), and running out
// of descriptors only delays accepting.

#include "exporters/snapshot.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/time.hpp"
#include "website/data_mirror.hpp"
#include "website/website_server.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

namespace tarnwell::website {

namespace {

constexpr auto STOP_WAIT = std::chrono::seconds(3);
constexpr auto FIRST_BACK_OFF = std::chrono::milliseconds(50);
constexpr auto LONGEST_BACK_OFF = std::chrono::milliseconds(1000);
const std::string SERVER_NAME = "Tarnwell/" + std::string(runtime::PROGRAM_VERSION);

std::mutex limits_mutex;
ServerLimits next_limits;

tcp::endpoint loopback(int port) {
    return { asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port) };
}

class Session;

// Everything but `sessions` is touched on the I/O thread only.
struct Server {
    asio::io_context context { 1 };
    tcp::acceptor acceptor { context };
    asio::steady_timer retry { context };
    asio::thread_pool pool { HANDLER_THREADS };
    std::shared_ptr<const LocalWebsiteHandler> handler;
    ServerLimits limits;
    std::thread thread;
    std::future<void> loop_done;
    int port = 0;
    std::string secret;
    int connections = 0;
    bool accept_paused = false;
    std::chrono::milliseconds back_off = FIRST_BACK_OFF;
    int answers_held = 0;
    std::deque<std::function<void()>> waiting_for_slot;
    std::mutex sessions_mutex;
    std::unordered_set<Session*> sessions;
};

struct ServerState {
    std::mutex mutex;
    std::shared_ptr<Server> server;
};

// Never destroyed: a server still running when the process ends dies with it, like a daemon
// thread, instead of a joinable thread being destroyed during exit.
ServerState& state() {
    static ServerState* instance = new ServerState;
    return *instance;
}

void accept_next(const std::shared_ptr<Server>& server);

void connection_ended(const std::shared_ptr<Server>& server) {
    --server->connections;
    if (server->accept_paused && server->connections < server->limits.max_connections
        && server->acceptor.is_open()) {
        server->accept_paused = false;
        accept_next(server);
    }
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<Server> server, tcp::socket socket)
        : server_(std::move(server))
        , stream_(std::move(socket)) {
        std::lock_guard lock(server_->sessions_mutex);
        server_->sessions.insert(this);
    }
    ~Session() {
        std::lock_guard lock(server_->sessions_mutex);
        server_->sessions.erase(this);
    }

    void start() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(HEADER_LIMIT_BYTES));
        parser_->body_limit(BODY_LIMIT_BYTES);
        stream_.expires_after(server_->limits.request_time_limit);
        http::async_read(stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->read(ec); });
    }

    // Ends the connection from the I/O thread (server stop).
    void close() {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

private:
    void read(beast::error_code ec) {
        if (ec) {
            // A client that went away or never spoke in time gets nothing; a request we cannot
            // read gets 400.
            if (ec == http::error::end_of_stream || ec == beast::error::timeout
                || ec == asio::error::connection_reset || ec == asio::error::eof
                || ec == asio::error::operation_aborted || !stream_.socket().is_open()
                || (!parser_->is_header_done() && buffer_.size() == 0))
                return finish();
        } else {
            const auto& message = parser_->get();
            request_.emplace();
            request_->method = std::string(message.method_string());
            request_->target = std::string(message.target());
            request_->request_line = request_->method + " " + request_->target + " HTTP/"
                + std::to_string(message.version() / 10) + "."
                + std::to_string(message.version() % 10);
            for (const auto& field : message)
                request_->headers.emplace_back(
                    std::string(field.name_string()), std::string(field.value()));
        }
        parser_.reset();
        buffer_ = beast::flat_buffer();
        // The answer is held in memory from the handler until it is written: wait for a slot.
        if (server_->answers_held < RESPONSE_SLOTS) {
            ++server_->answers_held;
            answer();
        } else {
            server_->waiting_for_slot.push_back([self = shared_from_this()] {
                ++self->server_->answers_held;
                self->answer();
            });
        }
    }

    void answer() {
        holds_slot_ = true;
        // The work guard keeps the I/O loop alive while the pool works for this connection.
        asio::post(server_->pool,
            [self = shared_from_this(), work = asio::make_work_guard(server_->context)]() mutable {
                HttpResponse answer;
                try {
                    answer = self->request_ ? self->server_->handler->handle(*self->request_)
                                            : self->server_->handler->bad_request();
                } catch (...) {
                    answer = self->server_->handler->bad_request();
                }
                auto& context = self->server_->context;
                asio::post(context, [self = std::move(self), answer = std::move(answer)]() mutable {
                    self->write(std::move(answer));
                });
            });
    }

    void write(HttpResponse answer) {
        response_.emplace();
        response_->version(10);
        response_->result(static_cast<unsigned>(answer.status));
        response_->reason(answer.reason);
        response_->set(http::field::server, SERVER_NAME);
        response_->set(
            http::field::date, http_date(runtime::epoch_seconds_floor(runtime::now_utc().utc)));
        for (const auto& [name, value] : answer.headers)
            response_->insert(name, value);
        response_->body() = std::move(answer.body);
        response_->keep_alive(false);
        serializer_.emplace(*response_);
        stream_.expires_after(WRITE_TIME_LIMIT);
        auto done = [self = shared_from_this()](beast::error_code, std::size_t) { self->finish(); };
        if (answer.send_body)
            http::async_write(stream_, *serializer_, std::move(done));
        else
            http::async_write_header(stream_, *serializer_, std::move(done));
    }

    void finish() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
        serializer_.reset();
        response_.reset();
        if (holds_slot_) {
            holds_slot_ = false;
            --server_->answers_held;
            if (!server_->waiting_for_slot.empty()) {
                auto next = std::move(server_->waiting_for_slot.front());
                server_->waiting_for_slot.pop_front();
                next();
            }
        }
        connection_ended(server_);
    }

    std::shared_ptr<Server> server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<HttpRequest> request_;
    std::optional<http::response<http::string_body>> response_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    bool holds_slot_ = false;
};

void accept_next(const std::shared_ptr<Server>& server) {
    if (server->connections >= server->limits.max_connections) {
        // Further clients wait in the system's queue until a connection ends.
        server->accept_paused = true;
        return;
    }
    server->acceptor.async_accept(
        server->context, [server](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !server->acceptor.is_open())
                return;
            if (ec) {
                // Out of descriptors (EMFILE, ENFILE) or another passing failure: the waiting
                // connection stays queued, so try again a little later, longer each time, instead
                // of spinning or giving up.
                server->retry.expires_after(server->back_off);
                server->back_off = std::min(server->back_off * 2, LONGEST_BACK_OFF);
                server->retry.async_wait([server](beast::error_code wait_error) {
                    if (!wait_error && server->acceptor.is_open())
                        accept_next(server);
                });
                return;
            }
            server->back_off = FIRST_BACK_OFF;
            ++server->connections;
            try {
                std::make_shared<Session>(server, std::move(socket))->start();
            } catch (...) {
                // One failed connection must never end the server.
                --server->connections;
            }
            accept_next(server);
        });
}

} // namespace

void verify_built_site() {
    std::error_code ec;
    if (!fs::is_regular_file(static_website_root() / "index.html", ec))
        throw std::runtime_error(std::string(SITE_MISSING_MESSAGE));
}

int _find_port(int preferred) {
    asio::io_context context;
    for (int port = preferred; port < preferred + PORT_ATTEMPTS; ++port) {
        if (port <= 0 || port > 65535)
            continue;
        tcp::acceptor probe(context);
        beast::error_code ec;
        probe.open(tcp::v4(), ec);
        if (ec)
            continue;
        if (platform::reuse_address_for_listening())
            probe.set_option(asio::socket_base::reuse_address(true), ec);
        probe.bind(loopback(port), ec);
        if (!ec)
            return port;
    }
    throw std::runtime_error(std::string(NO_FREE_PORT_MESSAGE));
}

std::string start_local_server(int port, bool open_browser, const BrowserOpener& opener) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.server) {
        verify_built_site();
        const int chosen = _find_port(port);
        auto server = std::make_shared<Server>();
        server->port = chosen;
        server->secret = new_secret();
        {
            std::lock_guard limits_lock(limits_mutex);
            server->limits = next_limits;
        }
        server->handler = std::make_shared<const LocalWebsiteHandler>(
            static_website_root(), website_data_root(), website_log_path(), chosen, server->secret);
        // Any failure here throws the system's error and leaves no server behind.
        server->acceptor.open(tcp::v4());
        if (platform::reuse_address_for_listening())
            server->acceptor.set_option(asio::socket_base::reuse_address(true));
        server->acceptor.bind(loopback(chosen));
        server->acceptor.listen(asio::socket_base::max_listen_connections);
        accept_next(server);
        auto done = std::make_shared<std::promise<void>>();
        server->loop_done = done->get_future();
        server->thread = std::thread([server, done] {
            platform::set_current_thread_name(SERVER_THREAD_NAME);
            // A handler that throws must not end the loop: run on after it.
            while (true) {
                try {
                    server->context.run();
                    break;
                } catch (...) { }
            }
            done->set_value();
        });
        s.server = std::move(server);
    }
    // 127.0.0.1, the address the server listens on: "localhost" may lead the browser to ::1.
    const std::string url = "http://127.0.0.1:" + std::to_string(s.server->port) + "/?"
        + std::string(SECRET_PARAMETER) + "=" + s.server->secret;
    lock.unlock();
    if (open_browser) {
        if (opener)
            opener(url);
        else
            platform::open_in_default_browser(url);
    }
    return url;
}

void stop_local_server() {
    auto& s = state();
    std::shared_ptr<Server> server;
    {
        std::lock_guard lock(s.mutex);
        server = std::move(s.server);
    }
    if (!server)
        return;
    // Closing the acceptor and every connection on the loop's own thread ends all its work, and
    // with it the loop.
    asio::post(server->context, [server] {
        beast::error_code ignored;
        server->acceptor.close(ignored);
        server->retry.cancel();
        server->waiting_for_slot.clear();
        std::lock_guard lock(server->sessions_mutex);
        for (Session* session : server->sessions)
            session->close();
    });
    if (server->loop_done.wait_for(STOP_WAIT) == std::future_status::ready) {
        server->thread.join();
        server->pool.join();
    } else {
        // A request still busy (a handler stuck in a file read) keeps the server: it is left to
        // end on its own and never destroyed, so nothing it uses goes away under it.
        server->context.stop();
        server->thread.detach();
        new std::shared_ptr<Server>(std::move(server));
    }
}

void set_server_limits(const ServerLimits& limits) {
    std::lock_guard lock(limits_mutex);
    next_limits = limits;
}

std::optional<int> local_server_port() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.server)
        return std::nullopt;
    return s.server->port;
}

std::string open_website(const scanner::ScanResult* result, const BrowserOpener& opener) {
    if (result)
        sync_snapshot(exporters::snapshot(*result));
    return start_local_server(DEFAULT_PORT, true, opener);
}

void wait_for_stop_signal(const std::function<void()>& ready) {
    asio::io_context context(1);
    asio::signal_set signals(context, SIGINT, SIGTERM);
    signals.async_wait([](beast::error_code, int) {});
    if (ready)
        ready();
    context.run();
}

} // namespace tarnwell::website
