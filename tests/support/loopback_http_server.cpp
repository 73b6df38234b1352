#include "support/loopback_http_server.hpp"

#include <atomic>
#include <boost/asio.hpp>
#include <cctype>
#include <istream>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace tarnwell::testing {

struct LoopbackHttpServer::State {
    asio::io_context context;
    tcp::acceptor acceptor { context };
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    Handler handler;
    std::vector<Request> requests;
};

namespace {

// Codes not listed get the word Status: 418 gives "418 Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    // Port 0 lets the system pick a free port, which is read back before the thread starts, so
    // port() is valid as soon as the constructor returns.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Set before the wake-up connection, so serve() drops that connection and leaves the loop.
    state_->stopping = true;
    // Wake the blocking accept with a connection of our own.
    try {
        asio::io_context context;
        tcp::socket socket(context);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    } catch (...) { }
    if (thread_.joinable())
        thread_.join();
}

std::string LoopbackHttpServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void LoopbackHttpServer::answer(std::string body, int status) {
    set_handler([body = std::move(body), status](const Request&) {
        Response response;
        response.status = status;
        response.body = body;
        response.headers.emplace_back("Content-Type", "application/json");
        return response;
    });
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void LoopbackHttpServer::serve() {
    while (!state_->stopping) {
        tcp::socket socket(state_->context);
        boost::system::error_code ec;
        // An accept error, or the destructor's wake-up connection, goes straight back to the loop
        // test.
        state_->acceptor.accept(socket, ec);
        if (ec || state_->stopping)
            continue;
        asio::streambuf buffer;
        // Only the head up to the blank line is read; a request body is never read or recorded.
        asio::read_until(socket, buffer, "\r\n\r\n", ec);
        if (ec)
            continue;
        std::istream in(&buffer);
        Request request;
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // For "GET /v1/x HTTP/1.1", first is 3 and second is 9, which gives method GET and target
        // /v1/x.
        const auto first = line.find(' ');
        const auto second = line.find(' ', first + 1);
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, second - first - 1);
        // Stops at the empty line, where getline leaves a lone "\r"; lines without a colon are
        // skipped, and a repeated name keeps its last value.
        while (std::getline(in, line) && line != "\r" && !line.empty()) {
            if (line.back() == '\r')
                line.pop_back();
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            request.headers[lower(line.substr(0, colon))] = value;
        }
        // The handler is copied under the lock but run outside it, so it may call requests() or
        // set_handler() itself without deadlock.
        Handler handler;
        {
            std::lock_guard lock(state_->mutex);
            state_->requests.push_back(request);
            handler = state_->handler;
        }
        Response response;
        if (handler)
            response = handler(request);
        else
            response.status = 404;
        if (response.close_without_answer)
            continue;
        if (!response.raw.empty()) {
            asio::write(socket, asio::buffer(response.raw), ec);
            // Repeats endless until a write fails, as happens once the client closes, or until the
            // server is stopping.
            while (!ec && !response.endless.empty() && !state_->stopping)
                asio::write(socket, asio::buffer(response.endless), ec);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            continue;
        }
        // Content-Length and Connection: close always come first; the handler's headers follow as
        // given.
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " "
            + reason(response.status) + "\r\nContent-Length: "
            + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers)
            reply += name + ": " + value + "\r\n";
        reply += "\r\n" + response.body;
        asio::write(socket, asio::buffer(reply), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
    }
}

} // namespace tarnwell::testing
