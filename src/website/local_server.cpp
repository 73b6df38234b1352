// The loopback HTTP server of the local website (Boost.Beast). The only file that includes Asio
// and Beast: they are heavy to compile.
//
// The serving loop accepts on the "TarnwellWebsite" thread; every connection gets a short-lived
// thread with an I/O context of its own that reads one request, answers it through
// LocalWebsiteHandler and closes the connection (HTTP/1.0). Time limits on reading and writing
// keep a silent client from holding its thread for ever.

#include "exporters/snapshot.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/time.hpp"
#include "website/data_mirror.hpp"
#include "website/website_server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/version.hpp>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

namespace tarnwell::website {

namespace {

constexpr auto IO_TIME_LIMIT = std::chrono::seconds(30);
constexpr auto STOP_WAIT = std::chrono::seconds(3);
constexpr std::size_t BODY_LIMIT = 64 * 1024;
const std::string SERVER_NAME = "Tarnwell/" + std::string(runtime::PROGRAM_VERSION);

tcp::endpoint loopback(int port) {
    return { asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port) };
}

struct Server {
    asio::io_context context { 1 };
    tcp::acceptor acceptor { context };
    asio::steady_timer retry { context };
    std::shared_ptr<const LocalWebsiteHandler> handler;
    std::thread thread;
    std::future<void> loop_done;
    int port = 0;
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

// Runs the context until the pending operation has finished, then makes it ready for the next.
void run_once(asio::io_context& context) {
    context.run();
    context.restart();
}

void serve_connection(tcp::socket socket, const std::shared_ptr<asio::io_context>& context,
    const std::shared_ptr<const LocalWebsiteHandler>& handler) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(BODY_LIMIT);
    beast::error_code read_error;
    stream.expires_after(IO_TIME_LIMIT);
    http::async_read(
        stream, buffer, parser, [&](beast::error_code ec, std::size_t) { read_error = ec; });
    run_once(*context);

    HttpResponse answer;
    if (read_error) {
        // A client that went away or never spoke gets nothing; a request we cannot read gets 400.
        if (read_error == http::error::end_of_stream || read_error == beast::error::timeout
            || read_error == asio::error::connection_reset || read_error == asio::error::eof
            || (!parser.is_header_done() && buffer.size() == 0))
            return;
        answer = handler->bad_request();
    } else {
        const auto& message = parser.get();
        HttpRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.request_line = request.method + " " + request.target + " HTTP/"
            + std::to_string(message.version() / 10) + "." + std::to_string(message.version() % 10);
        for (const auto& field : message)
            request.headers.emplace_back(
                std::string(field.name_string()), std::string(field.value()));
        answer = handler->handle(request);
    }

    http::response<http::string_body> response;
    response.version(10);
    response.result(static_cast<unsigned>(answer.status));
    response.reason(answer.reason);
    response.set(http::field::server, SERVER_NAME);
    response.set(
        http::field::date, http_date(runtime::epoch_seconds_floor(runtime::now_utc().utc)));
    for (const auto& [name, value] : answer.headers)
        response.insert(name, value);
    response.body() = std::move(answer.body);
    response.keep_alive(false);

    beast::error_code write_error;
    stream.expires_after(IO_TIME_LIMIT);
    http::response_serializer<http::string_body> serializer(response);
    if (answer.send_body)
        http::async_write(
            stream, serializer, [&](beast::error_code ec, std::size_t) { write_error = ec; });
    else
        http::async_write_header(
            stream, serializer, [&](beast::error_code ec, std::size_t) { write_error = ec; });
    run_once(*context);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

// A connection's socket with the context it belongs to; the socket is declared last, so it is
// destroyed before its context.
struct Connection {
    std::shared_ptr<asio::io_context> context;
    tcp::socket socket;
};

void accept_next(const std::shared_ptr<Server>& server) {
    auto context = std::make_shared<asio::io_context>(1);
    std::weak_ptr<Server> weak = server;
    server->acceptor.async_accept(
        *context, [weak, context](beast::error_code ec, tcp::socket socket) {
            const auto self = weak.lock();
            if (!self || ec == asio::error::operation_aborted || !self->acceptor.is_open())
                return;
            if (ec) {
                // Out of descriptors or a similar passing failure: try again a little later
                // instead of spinning.
                self->retry.expires_after(std::chrono::milliseconds(100));
                self->retry.async_wait([weak](beast::error_code wait_error) {
                    if (const auto again = weak.lock(); again && !wait_error)
                        accept_next(again);
                });
                return;
            }
            try {
                auto connection
                    = std::make_unique<Connection>(Connection { context, std::move(socket) });
                std::thread([connection = std::move(connection), handler = self->handler] {
                    platform::set_current_thread_name("TarnwellRequest");
                    try {
                        serve_connection(
                            std::move(connection->socket), connection->context, handler);
                    } catch (...) {
                        // One failed connection must never end the program.
                    }
                }).detach();
            } catch (const std::system_error&) {
                // No thread could be made: the socket closes with the lambda.
            }
            accept_next(self);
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
        server->handler = std::make_shared<const LocalWebsiteHandler>(
            static_website_root(), website_data_root(), website_log_path(), chosen);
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
            try {
                server->context.run();
            } catch (...) { }
            done->set_value();
        });
        s.server = std::move(server);
    }
    const std::string url = "http://localhost:" + std::to_string(s.server->port) + "/";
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
    // Closing the acceptor on its own thread ends the pending accept, and with it the loop.
    asio::post(server->context, [server] {
        beast::error_code ignored;
        server->acceptor.close(ignored);
        server->retry.cancel();
    });
    if (server->loop_done.wait_for(STOP_WAIT) == std::future_status::ready) {
        server->thread.join();
    } else {
        server->context.stop();
        server->thread.detach();
    }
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
