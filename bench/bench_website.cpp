// The local web server on loopback: requests per second and latency percentiles for /tasks.json of
// a 2,000-task snapshot and for index.html, with 1 and with 16 concurrent clients. Every client
// opens a connection per request, as browsers do with an HTTP/1.0 server. The load is bounded in
// count and time and goes to 127.0.0.1 only. Like a browser, the bench first trades the secret of
// the address the server hands out for its session cookie and sends that cookie with every
// request; without it every answer would be the 403 page.
//
// Usage: bench_website [tasks (2000)] [requests per client (1 client: x5)]

#include "exporters/snapshot.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/time.hpp"
#include "website/data_mirror.hpp"
#include "website/website_server.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace tarnwell;

namespace {

scanner::ScanResult make_result(int count) {
    std::mt19937_64 rng(20250301);
    const std::vector<std::string> words { "Refactor", "scanner", "Größe", "tests", "für", "API",
        "Fix", "Kontext", "export", "Arbeitsordner", "website", "Übersicht" };
    scanner::ScanResult r;
    r.generated_at = runtime::now_utc();
    r.indexed_tasks = r.matched_tasks = count;
    r.session_files_seen = count;
    for (int i = 0; i < count; ++i) {
        model::TaskRecord t;
        char id[64];
        std::snprintf(id, sizeof id, "0195a3c4-%04x-7aaa-8bbb-%012llx", i & 0xffff,
            static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
        t.task_id = id;
        const int n = 3 + static_cast<int>(rng() % 8);
        for (int w = 0; w < n; ++w)
            t.title += (w ? " " : "") + words[rng() % words.size()];
        t.activity_at.utc = r.generated_at.utc - std::chrono::seconds(rng() % 30'000'000);
        t.storage_bytes = static_cast<std::int64_t>(rng() % 500'000'000);
        t.input_tokens = static_cast<std::int64_t>(rng() % 50'000'000);
        t.output_tokens = static_cast<std::int64_t>(rng() % 2'000'000);
        t.total_tokens = t.input_tokens + t.output_tokens;
        t.context_window = 258400;
        t.context_tokens = static_cast<std::int64_t>(rng() % 258400);
        t.context_percent = static_cast<double>(t.context_tokens) / t.context_window * 100.0;
        t.workspace = "C:\\Users\\ana\\projekte\\repo-" + std::to_string(rng() % 300);
        t.workspace_bytes = static_cast<std::int64_t>(rng() % 4'000'000'000);
        t.workspace_files = static_cast<std::int64_t>(rng() % 100'000);
        t.session_files = 1;
        t.archived = rng() % 3 == 0;
        r.tasks.push_back(std::move(t));
    }
    return r;
}

// One request on a fresh connection; returns the whole answer (empty on failure).
std::string exchange(
    asio::io_context& context, const tcp::endpoint& server, const std::string& request) {
    tcp::socket socket(context);
    boost::system::error_code ec;
    socket.connect(server, ec);
    if (ec)
        return {};
    asio::write(socket, asio::buffer(request), ec);
    if (ec)
        return {};
    std::string answer;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// The answer's size when it is a 200, else 0: a 403 must never count as a fast answer.
std::size_t fetch(
    asio::io_context& context, const tcp::endpoint& server, const std::string& request) {
    const std::string answer = exchange(context, server, request);
    return answer.rfind("HTTP/1.0 200 ", 0) == 0 ? answer.size() : 0;
}

tcp::endpoint loopback(int port) {
    return { asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port) };
}

std::string get_request(int port, const std::string& target, const std::string& cookie) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUser-Agent: bench_website\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n")
        + "\r\n";
}

// Opens the session as a browser does: the address with the secret is answered with 303 and the
// cookie. Returns "name=secret" for the Cookie header, or nothing when the server did not hand it
// out as expected.
std::optional<std::string> open_session(int port, const std::string& address) {
    const std::string marker = "/?" + std::string(website::SECRET_PARAMETER) + "=";
    const auto at = address.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    const std::string secret = address.substr(at + marker.size());
    const std::string cookie = website::session_cookie_name(port) + "=" + secret;
    asio::io_context context;
    const std::string answer
        = exchange(context, loopback(port), get_request(port, address.substr(at), ""));
    // Header names in any letter case; the cookie's name and the secret are lower case.
    std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    std::transform(head.begin(), head.end(), head.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (head.rfind("http/1.0 303 ", 0) != 0
        || head.find("\r\nset-cookie: " + cookie + ";") == std::string::npos)
        return std::nullopt;
    return cookie;
}

void run(int port, const std::string& cookie, const std::string& path, int clients,
    int per_client) {
    const tcp::endpoint server = loopback(port);
    const std::string request = get_request(port, path, cookie);
    // Warm-up: page cache, thread start-up paths.
    {
        asio::io_context context;
        for (int i = 0; i < 20; ++i)
            fetch(context, server, request);
    }
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failures { 0 };
    std::atomic<std::size_t> bytes { 0 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            asio::io_context context;
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(per_client));
            for (int i = 0; i < per_client && std::chrono::steady_clock::now() < deadline; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                const std::size_t got = fetch(context, server, request);
                const auto t1 = std::chrono::steady_clock::now();
                if (!got)
                    ++failures;
                bytes += got;
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const auto pct = [&](double p) {
        return all.empty()
            ? 0.0
            : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    std::printf("%-12s %3d clients %7zu requests %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   "
                "%8.1f MB/s   %d failed\n",
        path.c_str(), clients, all.size(), all.size() / seconds, pct(0.50), pct(0.99),
        bytes.load() / seconds / 1e6, failures.load());
}

} // namespace

int main(int argc, char** argv) {
    const int tasks = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int per_client = argc > 2 ? std::atoi(argv[2]) : 250;

    const fs::path root
        = fs::temp_directory_path() / ("tarnwell-bench-website-" + std::to_string(::getpid()));
    fs::create_directories(root / "website");
    fs::copy(fs::path(TARNWELL_SOURCE_DIR) / "website" / "static", root / "website" / "static",
        fs::copy_options::recursive);
    runtime::set_app_root_override(root);
    website::sync_snapshot(
        exporters::snapshot(make_result(tasks)), { website::website_data_root() });
    // As the page meets the files between rescans: written a while before they are asked for.
    for (const auto& entry : fs::directory_iterator(website::website_data_root()))
        fs::last_write_time(
            entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(1));

    const int port = website::_find_port(38765);
    const std::string address = website::start_local_server(port, false);
    const auto cookie = open_session(port, address);
    if (!cookie) {
        std::fprintf(stderr, "bench_website: the server did not open a session for %s\n",
            website::address_without_secret(address).c_str());
        website::stop_local_server();
        runtime::set_app_root_override(std::nullopt);
        std::error_code ec;
        fs::remove_all(root, ec);
        return 1;
    }
    std::printf("server on 127.0.0.1:%d, /tasks.json of %d tasks = %.0f KB, index.html = %.1f KB, "
                "%u cores\n",
        port, tasks, fs::file_size(website::website_data_root() / "tasks.json") / 1024.0,
        fs::file_size(root / "website" / "static" / "index.html") / 1024.0,
        std::thread::hardware_concurrency());
    for (const std::string path : { "/tasks.json", "/index.html" }) {
        run(port, *cookie, path, 1, per_client * 5);
        run(port, *cookie, path, 16, per_client);
    }
    website::stop_local_server();
    runtime::set_app_root_override(std::nullopt);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
