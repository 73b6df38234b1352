// The request log of the local website, written by the real handler into real files.

#include "support/test_support.hpp"
#include "website/website_server.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
namespace web = tarnwell::website;
using namespace tarnwell::testing;

namespace {

constexpr int PORT = 8765;
const std::string SECRET = web::new_secret();

web::HttpRequest request_for(const std::string& target) {
    web::HttpRequest request;
    request.method = "GET";
    request.target = target;
    request.request_line = "GET " + target + " HTTP/1.1";
    request.headers = { { "Host", "127.0.0.1:" + std::to_string(PORT) },
        { "Cookie", web::session_cookie_name(PORT) + "=" + SECRET } };
    return request;
}

class RequestLog : public ::testing::Test {
protected:
    void SetUp() override { write_bytes(root / "static" / "index.html", "index"); }
    web::LocalWebsiteHandler handler(std::uintmax_t limit = web::LOG_LIMIT_BYTES) const {
        return { root / "static", root / "data", log_file(), PORT, SECRET, limit };
    }
    fs::path log_file() const { return root / "logs" / "website-server.log"; }
    TempDir root;
};

} // namespace

TEST_F(RequestLog, ControlCharactersOfEveryKindAreEscaped) {
    struct Case {
        std::string target, logged;
    };
    const Case cases[] = {
        { "/a\x01\x1b[31mb\x7f", "/a\\x01\\x1b[31mb\\x7f" },
        { "/\xc2\x9b"
          "31m\xc2\x9d"
          "0;x\xc2\x9c",
            "/\\x9b31m\\x9d0;x\\x9c" }, // C1: CSI, OSC, ST
        { "/\xc2\x85line", "/\\x85line" }, // NEL
        { "/a\xe2\x80\xa8"
          "b\xe2\x80\xa9",
            "/a\\u2028b\\u2029" },
        { "/bad\xff\xc2", "/bad\\xff\\xc2" }, // no UTF-8
        { "/\xc3\xa4rger\xe2\x82\xac", "/\xc3\xa4rger\xe2\x82\xac" }, // ordinary text stays
    };
    const auto h = handler();
    for (const auto& c : cases)
        h.handle(request_for(c.target));
    const std::string log = read_bytes(log_file());
    for (const auto& c : cases)
        EXPECT_NE(log.find("\"GET " + c.logged + " HTTP/1.1\""), std::string::npos) << c.logged;
    for (const unsigned char c : log)
        EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
    for (const char* c1 : { "\xc2\x9b", "\xc2\x9d", "\xc2\x9c", "\xc2\x85" })
        EXPECT_EQ(log.find(c1), std::string::npos);
}

// One client sending long paths must not fill the disk: lines are cut, and a full log is moved
// aside (replacing the older one).
TEST_F(RequestLog, LinesAndTheLogAreBounded) {
    constexpr std::uintmax_t LIMIT = 64 * 1024;
    const auto h = handler(LIMIT);
    const std::string long_path = "/" + std::string(20000, 'a');
    for (int i = 0; i < 200; ++i)
        h.handle(request_for(long_path + std::to_string(i)));
    h.handle(request_for("/last"));

    const fs::path older = fs::path(log_file()).concat(".1");
    ASSERT_TRUE(fs::exists(older));
    EXPECT_LE(fs::file_size(log_file()), LIMIT);
    EXPECT_LE(fs::file_size(older), LIMIT);
    const std::string log = read_bytes(log_file());
    EXPECT_NE(log.find("\"GET /last HTTP/1.1\" 404 -\n"), std::string::npos);
    for (const auto& file : { log_file(), older }) {
        const std::string text = read_bytes(file);
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - start, web::LOG_LINE_LIMIT_BYTES + 30);
            start = end + 1;
        }
    }
    // a cut line ends in an ellipsis
    EXPECT_NE(log.find("aaa\u2026\n"), std::string::npos);
}

// When the full log cannot be moved aside, because something that a file cannot replace lies at
// the older log's name, the log stops growing instead of growing without bound.
TEST_F(RequestLog, ALogThatCannotBeMovedAsideStopsAtItsBound) {
    constexpr std::uintmax_t LIMIT = 16 * 1024;
    const fs::path older = fs::path(log_file()).concat(".1");
    struct Case {
        std::string name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        { "empty folder", [&] { fs::create_directories(older); } },
        { "folder with a file", [&] { write_bytes(older / "kept.txt", "kept"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "logs");
        c.plant();
        const auto h = handler(LIMIT);
        const std::string long_path = "/" + std::string(1500, 'b');
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(h.handle(request_for(long_path + std::to_string(i))).status, 404);
        EXPECT_EQ(h.handle(request_for("/")).status, 200);
        ASSERT_TRUE(fs::is_regular_file(log_file()));
        EXPECT_LE(fs::file_size(log_file()), LIMIT);
        // The log holds what came before its bound, not a cut line.
        const std::string log = read_bytes(log_file());
        EXPECT_NE(log.find("\"GET " + long_path + "0 HTTP/1.1\" 404 -\n"), std::string::npos);
        EXPECT_EQ(log.back(), '\n');
        EXPECT_TRUE(fs::is_directory(older));
    }
    EXPECT_EQ(read_bytes(older / "kept.txt"), "kept");
}

#ifndef _WIN32
// A FIFO, a folder or a link at the log's name: the log is skipped and requests are answered.
TEST_F(RequestLog, OnlyARegularFileIsALog) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> plant;
    };
    const fs::path outside = root / "elsewhere.txt";
    const Case cases[] = {
        { "FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
        { "folder", [](const fs::path& p) { fs::create_directories(p); } },
        { "link to a file",
            [&](const fs::path& p) {
                write_bytes(outside, "");
                fs::create_symlink(outside, p);
            } },
        { "dangling link",
            [&](const fs::path& p) { fs::create_symlink(root / "nowhere.txt", p); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "logs");
        fs::create_directories(root / "logs");
        c.plant(log_file());
        // The handler runs on a thread of its own: a blocked open must fail the test, not hang it.
        auto answered = std::make_shared<std::promise<int>>();
        auto status = answered->get_future();
        std::thread([h = handler(), answered] {
            answered->set_value(h.handle(request_for("/")).status);
        }).detach();
        ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the request hangs on the log";
        EXPECT_EQ(status.get(), 200);
        EXPECT_FALSE(fs::exists(root / "nowhere.txt"));
        if (fs::exists(outside)) {
            EXPECT_EQ(read_bytes(outside), "");
        }
    }
}
#endif
