#include "http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <random>
#include <stdexcept>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace tarnwell::testing {

std::optional<std::string> RawResponse::header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

RawResponse send_raw(int port, const std::string& request_bytes) {
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
    asio::write(socket, asio::buffer(request_bytes));
    std::string raw;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(raw), ec);
    if (ec && ec != asio::error::eof && ec != asio::error::connection_reset)
        throw std::runtime_error("read failed: " + ec.message());

    RawResponse response;
    response.raw = raw;
    const auto header_end = raw.find("\r\n\r\n");
    if (header_end == std::string::npos)
        throw std::runtime_error("no complete header in answer: " + raw);
    response.body = raw.substr(header_end + 4);
    std::size_t line_start = 0;
    bool first = true;
    while (line_start < header_end) {
        std::size_t line_end = raw.find("\r\n", line_start);
        const std::string line = raw.substr(line_start, line_end - line_start);
        line_start = line_end + 2;
        if (first) {
            first = false;
            response.status_line = line;
            const auto space = line.find(' ');
            response.status = std::stoi(line.substr(space + 1, 3));
            response.reason = line.size() > space + 5 ? line.substr(space + 5) : "";
            continue;
        }
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        response.headers.emplace(name, value);
        response.header_order.push_back(name);
    }
    return response;
}

namespace {

std::mutex sessions_mutex;
std::map<int, std::string> session_cookies; // port -> "NAME=VALUE"

} // namespace

RawResponse open_session(const std::string& address) {
    const std::string prefix = "http://127.0.0.1:";
    if (!address.starts_with(prefix))
        throw std::runtime_error("not an address on 127.0.0.1: " + address);
    const auto slash = address.find('/', prefix.size());
    if (slash == std::string::npos)
        throw std::runtime_error("no path in " + address);
    const int port = std::stoi(address.substr(prefix.size(), slash - prefix.size()));
    // The fragment stays in the browser.
    const std::string target = address.substr(slash, address.find('#') - slash);
    const auto answer = http_request(
        port, "GET", target, "", "127.0.0.1:" + std::to_string(port), /*with_session=*/false);
    const auto set_cookie = answer.header("set-cookie");
    if (!set_cookie)
        throw std::runtime_error("no cookie set by " + address + ": " + answer.raw);
    std::lock_guard lock(sessions_mutex);
    session_cookies[port] = set_cookie->substr(0, set_cookie->find(';'));
    return answer;
}

std::string session_cookie_line(int port) {
    std::lock_guard lock(sessions_mutex);
    const auto it = session_cookies.find(port);
    return it == session_cookies.end() ? "" : "Cookie: " + it->second + "\r\n";
}

RawResponse http_request(int port, const std::string& method, const std::string& target,
    const std::string& extra_headers, std::optional<std::string> host, bool with_session) {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    const std::string host_value = host ? *host : "127.0.0.1:" + std::to_string(port);
    if (!host_value.empty())
        request += "Host: " + host_value + "\r\n";
    if (with_session)
        request += session_cookie_line(port);
    request += extra_headers + "\r\n";
    return send_raw(port, request);
}

bool can_connect(int port) {
    asio::io_context context;
    tcp::socket socket(context);
    boost::system::error_code ec;
    socket.connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)),
        ec);
    return !ec;
}

struct RawConnection::State {
    asio::io_context context;
    tcp::socket socket { context };
    std::string received;
    bool closed = false;
};

RawConnection::RawConnection(int port)
    : state_(std::make_unique<State>()) {
    state_->socket.connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
}

RawConnection::~RawConnection() = default;

void RawConnection::send(const std::string& bytes) {
    asio::write(state_->socket, asio::buffer(bytes));
}

std::optional<std::string> RawConnection::read_until_closed(std::chrono::milliseconds limit) {
    auto& s = *state_;
    if (!s.closed) {
        asio::async_read(s.socket, asio::dynamic_buffer(s.received),
            [&s](boost::system::error_code, std::size_t) { s.closed = true; });
        s.context.restart();
        s.context.run_for(limit);
        if (!s.closed) {
            // Give up this read; the bytes that came stay in `received`.
            s.socket.cancel();
            s.context.restart();
            s.context.run();
            s.closed = false;
            return std::nullopt;
        }
    }
    return s.received;
}

std::shared_ptr<void> take_port(int port) {
    struct Holder {
        asio::io_context context;
        tcp::acceptor acceptor { context };
    };
    auto holder = std::make_shared<Holder>();
    boost::system::error_code ec;
    holder->acceptor.open(tcp::v4(), ec);
    if (!ec)
        holder->acceptor.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"),
                                  static_cast<unsigned short>(port)),
            ec);
    if (!ec)
        holder->acceptor.listen(1, ec);
    if (ec)
        return nullptr;
    return holder;
}

int free_port_block(int count) {
    // Below the range the system hands out for outgoing connections (32768 and up on Linux), so
    // the clients of a parallel test never sit on a port that a test means to bind. The start
    // differs between processes, so parallel test programs rarely meet.
    constexpr int LOW = 10000, HIGH = 32000;
    const int span = (HIGH - LOW) / count;
    const int first = static_cast<int>(std::random_device {}() % static_cast<unsigned>(span));
    for (int i = 0; i < span; ++i) {
        const int base = LOW + ((first + i) % span) * count;
        std::vector<std::shared_ptr<void>> held;
        for (int port = base; port < base + count; ++port) {
            auto holder = take_port(port);
            if (!holder)
                break;
            held.push_back(std::move(holder));
        }
        if (static_cast<int>(held.size()) == count)
            return base;
    }
    throw std::runtime_error("no block of free ports");
}

} // namespace tarnwell::testing
