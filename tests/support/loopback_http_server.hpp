#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP client: every request is
// recorded and answered by a handler the test sets.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwell::testing {

class LoopbackHttpServer {
public:
    struct Request {
        std::string method, target;
        std::map<std::string, std::string> headers; // names in lower case
    };
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        bool close_without_answer = false;
        // When set, these bytes go out as they stand instead of the built answer, followed by
        // `endless` over and over until the client goes away (a body or headers without end).
        std::string raw;
        std::string endless;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string origin() const;
    void set_handler(Handler handler);
    // Answers every request with this JSON body and status.
    void answer(std::string body, int status = 200);
    std::vector<Request> requests() const;

private:
    void serve();
    struct State;
    std::shared_ptr<State> state_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace tarnwell::testing
