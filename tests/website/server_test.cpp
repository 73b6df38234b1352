// The local website server, tested with real requests over loopback.

#include "exporters/snapshot.hpp"
#include "exporters/text_forms.hpp"
#include "http_client.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/time.hpp"
#include "support/test_support.hpp"
#include "website/data_mirror.hpp"
#include "website/website_server.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
namespace web = tarnwell::website;
using Json = nlohmann::ordered_json;
using tarnwell::scanner::ScanResult;
using namespace tarnwell::testing;

namespace {

std::string secret_in(const std::string& address) {
    const auto at = address.find("?token=");
    return at == std::string::npos ? "" : address.substr(at + 7);
}

// The address the program hands out for a port: 127.0.0.1 (never localhost, which may lead the
// browser to a program of someone else on ::1) and a secret of 48 hexadecimal digits.
bool handed_out_for(const std::string& address, int port) {
    return std::regex_match(address,
        std::regex("http://127\\.0\\.0\\.1:" + std::to_string(port) + "/\\?token=[0-9a-f]{48}"));
}

ScanResult result_with(int tasks, const std::string& title) {
    ScanResult r;
    r.generated_at = tarnwell::runtime::from_civil({ 2025, 3, 2, 9, 15, 30, 0 }, 0);
    for (int i = 0; i < tasks; ++i) {
        tarnwell::model::TaskRecord t;
        char id[64];
        std::snprintf(id, sizeof id, "0195a3c4-%04x-7aaa-8bbb-0123456789ab", i);
        t.task_id = id;
        t.title = title + " " + std::to_string(i);
        t.activity_at = tarnwell::runtime::from_civil({ 2025, 3, 1, 13, 5, 9, 0 }, 0);
        t.storage_bytes = 1000 + i;
        t.total_tokens = 5000 + i;
        t.session_files = 1;
        r.tasks.push_back(t);
    }
    r.matched_tasks = tasks;
    r.indexed_tasks = tasks;
    return r;
}

// A program folder with a small built site, files outside it that must stay out of reach, and
// a running server on a port of its own.
class Server : public ::testing::Test {
protected:
    void SetUp() override {
        tarnwell::runtime::set_app_root_override(root.path());
        const fs::path site = root / "website" / "static";
        write_bytes(site / "index.html", "<!doctype html><title>Tarnwell</title>");
        write_bytes(site / "assets" / "app.js", "console.log('app');\n");
        write_bytes(site / "assets" / "style.css", "body{}\n");
        write_bytes(site / "assets" / "README", "no extension");
        write_bytes(site / "sub" / "index.html", "sub index");
        write_bytes(site / "docs" / "a b&c.txt", "a b");
        fs::create_directories(site / "docs" / "nested");
        write_bytes(root / "secret.txt", "SECRET-ROOT");
        write_bytes(root / "website" / "secret.txt", "SECRET-WEBSITE");
        base = free_port_block(web::PORT_ATTEMPTS);
        url = web::start_local_server(base, false);
        port = *web::local_server_port();
        open_session(url);
    }
    void TearDown() override {
        web::stop_local_server();
        tarnwell::runtime::set_app_root_override(std::nullopt);
    }
    RawResponse get(const std::string& target, const std::string& extra = "") {
        return http_request(port, "GET", target, extra);
    }
    void mirror(const Json& data) { web::sync_snapshot(data, { web::website_data_root() }); }
    std::string log_text() { return read_bytes(root / "logs" / "website-server.log"); }
    std::string secret() const { return secret_in(url); }

    TempDir root;
    int base = 0;
    int port = 0;
    std::string url;
};

} // namespace

TEST_F(Server, AddressAndResponseBasics) {
    EXPECT_EQ(port, base);
    EXPECT_TRUE(handed_out_for(url, port)) << url;
    const auto r = get("/");
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.body, "<!doctype html><title>Tarnwell</title>");
    ASSERT_GE(r.header_order.size(), 2u);
    EXPECT_EQ(r.header_order[0], "server");
    EXPECT_EQ(r.header_order[1], "date");
    EXPECT_TRUE(std::regex_match(*r.header("date"),
        std::regex(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)")));
    EXPECT_EQ(r.header("content-type"), "text/html");
    EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.header("cache-control"));
    EXPECT_FALSE(r.header("connection") && *r.header("connection") == "keep-alive");
}

TEST_F(Server, StaticFilesFoldersAndListing) {
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string content_type;
    };
    const std::vector<Case> cases {
        { "/index.html", 200, "<!doctype html><title>Tarnwell</title>", "text/html" },
        { "/assets/app.js?v=3#top", 200, "console.log('app');\n", "text/javascript" },
        { "/assets/style.css", 200, "body{}\n", "text/css" },
        { "/assets/README", 200, "no extension", "application/octet-stream" },
        { "/assets/%61pp.js", 200, "console.log('app');\n", "text/javascript" },
        { "/sub/", 200, "sub index", "text/html" },
        { "/missing.html", 404, "", "" },
        { "/index.html/", 404, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = get(c.target);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.header("content-type"), c.content_type);
            EXPECT_TRUE(r.header("last-modified"));
        }
    }
    // A folder without "/" is redirected first, keeping the query.
    const auto moved = get("/sub?x=1");
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.header("location"), "/sub/?x=1");
    EXPECT_EQ(moved.body, "");
    EXPECT_EQ(get("/docs").header("location"), "/docs/");

    // A folder without index.html gets a listing of its entries, names escaped in text and links.
    const auto listing = get("/docs/");
    EXPECT_EQ(listing.status, 200);
    EXPECT_EQ(listing.header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(listing.body.find("<a href=\"a%20b%26c.txt\">a b&amp;c.txt</a>"), std::string::npos)
        << listing.body;
    EXPECT_NE(listing.body.find("<a href=\"nested/\">nested/</a>"), std::string::npos);
}

TEST_F(Server, NothingOutsideTheStaticFolderIsReachable) {
    // Every attempt resolves inside the static folder, where no secret.txt lies.
    for (const std::string& target :
        std::vector<std::string> { "/../secret.txt", "/../../secret.txt", "/%2e%2e/secret.txt",
            "/%2E%2E/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2e%2e%2f%2e%2e%2fsecret.txt",
            "/..%5csecret.txt", "/..%5c..%5csecret.txt", "/sub/..\\..\\secret.txt",
            "/assets/../../secret.txt", "/.../secret.txt", "/..%20/secret.txt",
            "/./.././secret.txt", "//..//..//secret.txt", "/C:%5csecret.txt", "/%00/secret.txt",
            "/" + fs::absolute(root / "secret.txt").string() }) {
        SCOPED_TRACE(target);
        const auto r = get(target);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
    // Dropped segments still lead to files inside.
    EXPECT_EQ(get("/../%2e%2e/index.html").status, 200);
    EXPECT_EQ(get("/..%2f..%2fassets%2fapp.js").body, "console.log('app');\n");
}

TEST_F(Server, WindowsDeviceNamesAreNeverFiles) {
    // Real files of these names lie in the static folder here; on Windows the same paths would
    // open a device, so every system answers 404 for them.
    const fs::path site = root / "website" / "static";
    struct Case {
        std::string file; // created in the static folder
        std::string target;
        int status;
    };
    const std::vector<Case> cases {
        { "CON", "/CON", 404 },
        { "nul.txt", "/nul.txt", 404 },
        { "Aux.html", "/Aux.html", 404 },
        { "prn.tar.gz", "/prn.tar.gz", 404 },
        { "com1.js", "/com1.js", 404 },
        { "COM9", "/COM9", 404 },
        { "lpt1.css", "/lpt1.css", 404 },
        { "LpT9.json", "/LpT9.json", 404 },
        { "con .txt", "/con%20.txt", 404 },
        { "COM\xC2\xB9.txt", "/COM%C2%B9.txt", 404 },
        { "CONOUT$", "/CONOUT$", 404 },
        { "con/index.html", "/con/", 404 },
        { "con/index.html", "/con/index.html", 404 },
        { "assets/NUL.js", "/assets/NUL.js", 404 },
        // Names that only begin like a device are ordinary files.
        { "console.txt", "/console.txt", 200 },
        { "com10.js", "/com10.js", 200 },
        { "com0.js", "/com0.js", 200 },
        { "lpt.css", "/lpt.css", 200 },
        { "null", "/null", 200 },
        { "auxiliary.html", "/auxiliary.html", 200 },
        { "x.con", "/x.con", 200 },
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        // Windows cannot hold files of these names: writing one would reach the device.
        if (c.status == 404)
            continue;
#endif
        write_bytes(site / c.file, "device-name-test");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = get(c.target);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 404) {
            EXPECT_EQ(r.body.find("device-name-test"), std::string::npos);
        }
    }
}

TEST_F(Server, DataRoutesComeFromTheDataFolderAfresh) {
    // The static folder's own copy is never handed out for the data paths.
    write_bytes(root / "website" / "static" / "tasks.json", "shipped copy");
    const auto missing = get("/tasks.json");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.reason, "Lokale Datendatei fehlt");
    EXPECT_NE(missing.body.find("Lokale Datendatei fehlt"), std::string::npos);
    EXPECT_EQ(get("/tasks.csv").status, 404);

    mirror(tarnwell::exporters::snapshot(result_with(3, "Erste")));
    for (const std::string target : { "/tasks.json", "/tasks.json?t=123" }) {
        const auto r = get(target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, read_bytes(root / "data" / "website" / "tasks.json"));
        EXPECT_EQ(r.header_order,
            (std::vector<std::string> {
                "server", "date", "content-type", "content-length", "cache-control", "etag" }));
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
        EXPECT_EQ(r.header("cache-control"), "no-cache");
    }
    const auto csv = get("/tasks.csv");
    EXPECT_EQ(csv.header("content-type"), "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body, read_bytes(root / "data" / "website" / "tasks.csv"));
    EXPECT_EQ(csv.body.substr(0, 3), "\xEF\xBB\xBF");

    // A new mirror is seen by the next request: nothing is cached.
    mirror(tarnwell::exporters::snapshot(result_with(5, "Zweite")));
    EXPECT_NE(get("/tasks.json").body.find("Zweite 4"), std::string::npos);

    // The paths are matched as sent: an encoded name is a static file like any other.
    EXPECT_EQ(get("/tasks%2ejson").body, "shipped copy");
}

// The usage worker's documents are data routes too: read afresh from the data folder (never the
// static folder's copy), 404 until the worker wrote them.
TEST_F(Server, WorkerDocumentsAreDataRoutes) {
    for (const std::string name : { "usage.json", "limits.json" }) {
        SCOPED_TRACE(name);
        write_bytes(root / "website" / "static" / name, "shipped copy");
        const std::string target = "/" + name + "?t=1";
        EXPECT_EQ(get(target).status, 404);
        for (const std::string body : { std::string(R"({"status":"building"})"),
                 std::string(R"({"status":"ready","generated_at":"2026-12-17T15:00:00+01:00"})") }) {
            write_bytes(web::website_data_root() / name, body);
            const auto r = get(target);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, body);
            EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
            EXPECT_EQ(r.header("cache-control"), "no-cache");
            const auto head = http_request(port, "HEAD", "/" + name);
            EXPECT_EQ(head.status, 200);
            EXPECT_EQ(head.header("content-length"), std::to_string(body.size()));
            EXPECT_EQ(head.body, "");
        }
    }
}

// The page polls the data files while it shows them: every version carries a tag of its bytes,
// and a request that names the version it holds gets 304 without the body.
TEST_F(Server, DataFilesCarryATagOfTheirVersion) {
    const fs::path data = web::website_data_root();
    for (const std::string name : { "tasks.json", "tasks.csv", "usage.json", "limits.json" }) {
        SCOPED_TRACE(name);
        const std::string target = "/" + name;
        const auto naming = [](const std::string& tag) { return "If-None-Match: " + tag + "\r\n"; };
        write_bytes(data / name, "Fassung 1 von " + name);
        const auto first = get(target);
        ASSERT_EQ(first.status, 200);
        ASSERT_TRUE(first.header("etag"));
        const std::string tag = *first.header("etag");
        EXPECT_TRUE(std::regex_match(tag, std::regex(R"("[0-9a-f]+-[0-9a-f]{16}")"))) << tag;
        EXPECT_EQ(first.header("cache-control"), "no-cache");

        // The same bytes keep their tag: asked again, by HEAD, and written anew with a later time
        // (a live rescan rewrites the files whether or not anything changed).
        EXPECT_EQ(get(target).header("etag"), tag);
        EXPECT_EQ(http_request(port, "HEAD", target).header("etag"), tag);
        write_bytes(data / name, "Fassung 1 von " + name);
        fs::last_write_time(data / name, fs::last_write_time(data / name) + std::chrono::hours(1));
        EXPECT_EQ(get(target).header("etag"), tag);

        for (const std::string method : { "GET", "HEAD" }) {
            SCOPED_TRACE(method);
            const auto same = http_request(port, method, target, naming(tag));
            EXPECT_EQ(same.status_line, "HTTP/1.0 304 Not Modified");
            EXPECT_EQ(same.body, "");
            EXPECT_EQ(same.header("etag"), tag);
            EXPECT_EQ(same.header("cache-control"), "no-cache");
            EXPECT_TRUE(same.header("date"));
        }

        // One byte changed, the length kept: a new version, sent whole with its own tag.
        write_bytes(data / name, "Fassung 2 von " + name);
        const auto changed = get(target, naming(tag));
        EXPECT_EQ(changed.status, 200);
        EXPECT_EQ(changed.body, "Fassung 2 von " + name);
        ASSERT_TRUE(changed.header("etag"));
        EXPECT_NE(*changed.header("etag"), tag);
        EXPECT_EQ(get(target, naming(*changed.header("etag"))).status, 304);
        // Back to the first bytes: the first tag again.
        write_bytes(data / name, "Fassung 1 von " + name);
        EXPECT_EQ(get(target, naming(tag)).status, 304);
        // A version written long before it is read is kept between polls, and a rewrite of the
        // same length is still seen at once.
        fs::last_write_time(data / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
        EXPECT_EQ(get(target, naming(tag)).status, 304);
        EXPECT_EQ(get(target).body, "Fassung 1 von " + name);
        write_bytes(data / name, "Fassung 3 von " + name);
        EXPECT_EQ(get(target, naming(tag)).body, "Fassung 3 von " + name);

        // A file that is gone is missing whatever version the page held.
        fs::remove(data / name);
        EXPECT_EQ(get(target, naming(tag)).status, 404);
        EXPECT_EQ(get(target, "If-None-Match: *\r\n").status, 404);
    }
    const std::string log = log_text();
    EXPECT_NE(log.find("\"GET /tasks.json HTTP/1.1\" 304 -"), std::string::npos) << log;
}

// The forms a client may send the validator in; the data routes go by the tag alone.
TEST_F(Server, IfNoneMatchForms) {
    mirror(tarnwell::exporters::snapshot(result_with(3, "Form")));
    const std::string tag = *get("/tasks.json").header("etag");
    const std::string other_file = *get("/tasks.csv").header("etag");
    const std::string bare = tag.substr(1, tag.size() - 2);
    struct Case {
        std::string what, headers;
        int status;
    };
    for (const auto& c : std::vector<Case> {
             { "the tag", "If-None-Match: " + tag, 304 },
             { "in a list", "If-None-Match: \"a\", " + tag + ", \"b\"", 304 },
             { "in a list without blanks", "If-None-Match: \"a\"," + tag, 304 },
             { "weak", "If-None-Match: W/" + tag, 304 },
             { "in a second header line", "If-None-Match: \"a\"\r\nIf-None-Match: " + tag, 304 },
             { "after something that is no tag", "If-None-Match: xyz, " + tag, 304 },
             { "any version", "If-None-Match:  * ", 304 },
             { "another version", "If-None-Match: \"0-0000000000000000\"", 200 },
             { "the tag of another file", "If-None-Match: " + other_file, 200 },
             { "without quotes", "If-None-Match: " + bare, 200 },
             { "unclosed", "If-None-Match: \"" + bare, 200 },
             { "one digit short", "If-None-Match: \"" + bare.substr(0, bare.size() - 1) + "\"", 200 },
             { "empty", "If-None-Match: ", 200 },
             // A date says nothing here: a file rewritten within the same second would be missed.
             { "If-Modified-Since alone", "If-Modified-Since: Sun, 06 Nov 2044 08:49:37 GMT", 200 },
         }) {
        SCOPED_TRACE(c.what);
        const auto r = get("/tasks.json", c.headers + "\r\n");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("etag"), tag);
        if (c.status == 200) {
            EXPECT_EQ(r.body, read_bytes(root / "data" / "website" / "tasks.json"));
        }
    }
}

// A conditional request is no way around the secret or the host check: it gets 403 and never
// 304 or the tag, which would tell whether the task list changed.
TEST_F(Server, ConditionalRequestsNeedTheSecretToo) {
    mirror(tarnwell::exporters::snapshot(result_with(1, "Geheim")));
    const std::string tag = *get("/tasks.json").header("etag");
    const std::string s = secret();
    std::string near_miss = s;
    near_miss.back() = near_miss.back() == '0' ? '1' : '0';
    const std::string cookie = web::session_cookie_name(port);
    const std::string own_host = "127.0.0.1:" + std::to_string(port);
    struct Case {
        std::string what, method, headers, host;
        bool with_session;
        int status;
    };
    const std::vector<Case> cases {
        { "no cookie", "GET", "", own_host, false, 403 },
        { "no cookie, HEAD", "HEAD", "", own_host, false, 403 },
        { "cookie wrong", "GET", "Cookie: " + cookie + "=" + near_miss + "\r\n", own_host, false,
            403 },
        { "cookie of another port", "GET",
            "Cookie: " + web::session_cookie_name(port + 1) + "=" + s + "\r\n", own_host, false,
            403 },
        { "another host with the cookie", "GET", "", "attacker.example:" + std::to_string(port),
            true, 403 },
        // The same request with the session is answered 304: the cases above differ only in it.
        { "with the session", "GET", "", own_host, true, 304 },
    };
    for (const auto& c : cases) {
        for (const std::string& given : { tag, std::string("*") }) {
            SCOPED_TRACE(c.what + ", If-None-Match: " + given);
            const auto r = http_request(port, c.method, "/tasks.json",
                c.headers + "If-None-Match: " + given + "\r\n", c.host, c.with_session);
            EXPECT_EQ(r.status, c.status);
            if (c.status == 403) {
                EXPECT_FALSE(r.header("etag"));
                EXPECT_EQ(r.body.find("Geheim"), std::string::npos);
            }
        }
    }
    // The secret in the address still only sets the cookie and leads on.
    const auto admitted = http_request(port, "GET", "/tasks.json?token=" + s,
        "If-None-Match: " + tag + "\r\n", std::nullopt, false);
    EXPECT_EQ(admitted.status, 303);
    EXPECT_EQ(admitted.header("location"), "/tasks.json");
    EXPECT_FALSE(admitted.header("etag"));
}

TEST_F(Server, IfModifiedSinceAndHead) {
    const fs::path file = root / "website" / "static" / "assets" / "app.js";
    const auto first = get("/assets/app.js");
    const std::string stamp = *first.header("last-modified");
    struct Case {
        std::string headers;
        int status;
    };
    for (const auto& c : std::vector<Case> {
             { "If-Modified-Since: " + stamp + "\r\n", 304 },
             { "If-Modified-Since: Sun, 06 Nov 2044 08:49:37 GMT\r\n", 304 },
             { "If-Modified-Since: Sunday, 06-Nov-44 08:49:37 GMT\r\n", 304 },
             { "If-Modified-Since: Sun Nov  6 08:49:37 2044\r\n", 304 },
             { "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 200 },
             { "If-Modified-Since: " + stamp + "\r\nIf-None-Match: \"x\"\r\n", 200 },
             { "If-Modified-Since: gestern\r\n", 200 },
         }) {
        SCOPED_TRACE(c.headers);
        const auto r = get("/assets/app.js", c.headers);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 304) {
            EXPECT_EQ(r.body, "");
            EXPECT_TRUE(r.header("server"));
            EXPECT_TRUE(r.header("date"));
        }
    }
    // A file changed after the given date is sent again.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1));
    EXPECT_EQ(get("/assets/app.js", "If-Modified-Since: " + stamp + "\r\n").status, 200);

    // HEAD: the same headers as GET, no body; for the data routes from the data folder.
    const auto head = http_request(port, "HEAD", "/assets/app.js");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "20");
    EXPECT_EQ(head.body, "");
    mirror(tarnwell::exporters::snapshot(result_with(2, "Kopf")));
    const auto head_data = http_request(port, "HEAD", "/tasks.json");
    EXPECT_EQ(head_data.header("cache-control"), "no-cache");
    EXPECT_EQ(head_data.header("content-length"),
        std::to_string(fs::file_size(root / "data" / "website" / "tasks.json")));
    EXPECT_EQ(head_data.body, "");
}

TEST_F(Server, OtherMethodsAndUnreadableRequests) {
    for (const std::string method : { "POST", "PUT", "DELETE", "OPTIONS", "PATCH" }) {
        SCOPED_TRACE(method);
        const auto r = http_request(port, method, "/tasks.json", "Content-Length: 0\r\n");
        EXPECT_EQ(r.status, 501);
        EXPECT_TRUE(r.header("server"));
    }
    EXPECT_EQ(send_raw(port, "this is not http\r\n\r\n").status, 400);
    // A client that connects and leaves without a word is no trouble.
    EXPECT_TRUE(can_connect(port));
    EXPECT_EQ(get("/").status, 200);
}

// A page of another site that rebinds its host name to 127.0.0.1 must not read the task list.
TEST_F(Server, OnlyOwnHostNamesAreAnswered) {
    mirror(tarnwell::exporters::snapshot(result_with(1, "Geheim")));
    const std::string p = std::to_string(port);
    struct Case {
        std::string host;
        int status;
    };
    for (const auto& c : std::vector<Case> {
             { "localhost:" + p, 200 }, { "127.0.0.1:" + p, 200 }, { "[::1]:" + p, 200 },
             { "LocalHost:" + p, 200 }, { "attacker.example:" + p, 403 },
             { "attacker.example", 403 }, { "localhost", 403 }, { "127.0.0.1", 403 },
             { "localhost:" + std::to_string(port + 1), 403 }, { "localhost.:" + p, 403 },
             { "127.0.0.1.nip.io:" + p, 403 }, { "localhost:" + p + "@attacker.example", 403 },
             { "", 403 }, // no Host header at all
         }) {
        SCOPED_TRACE(c.host);
        for (const std::string target : { "/tasks.json", "/", "/tasks.csv" }) {
            const auto r = http_request(port, "GET", target, "", c.host);
            EXPECT_EQ(r.status, c.status) << target;
            if (c.status == 403) {
                EXPECT_EQ(r.body.find("Geheim"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(http_request(port, "POST", "/", "", "attacker.example").status, 403);
}

// Every local user can connect to 127.0.0.1: without this run's secret, in the address or its
// cookie, nothing is answered but a page that says how to open the site.
TEST_F(Server, WithoutTheSecretNothingIsServed) {
    mirror(tarnwell::exporters::snapshot(result_with(1, "Geheim")));
    const std::string s = secret();
    std::string near_miss = s;
    near_miss.back() = near_miss.back() == '0' ? '1' : '0';
    const std::string cookie = web::session_cookie_name(port);
    struct Case {
        std::string what, method, target, headers;
    };
    const std::vector<Case> cases {
        { "nothing", "GET", "/", "" },
        { "nothing, data", "GET", "/tasks.json", "" },
        { "nothing, csv", "GET", "/tasks.csv", "" },
        { "nothing, usage", "GET", "/usage.json?t=1", "" },
        { "nothing, limits", "GET", "/limits.json?t=1", "" },
        { "nothing, script", "GET", "/assets/app.js", "" },
        { "nothing, folder", "GET", "/sub", "" },
        { "nothing, HEAD", "HEAD", "/tasks.json", "" },
        { "nothing, POST", "POST", "/", "Content-Length: 0\r\n" },
        { "last digit wrong", "GET", "/tasks.json?token=" + near_miss, "" },
        { "cut short", "GET", "/tasks.json?token=" + s.substr(0, s.size() - 1), "" },
        { "one digit more", "GET", "/tasks.json?token=" + s + "0", "" },
        { "empty", "GET", "/tasks.json?token=", "" },
        { "no value", "GET", "/tasks.json?token", "" },
        { "other field name", "GET", "/tasks.json?tokens=" + s, "" },
        { "in the fragment", "GET", "/tasks.json#token=" + s, "" },
        { "cookie wrong", "GET", "/tasks.json", "Cookie: " + cookie + "=" + near_miss + "\r\n" },
        { "cookie cut short", "GET", "/tasks.json",
            "Cookie: " + cookie + "=" + s.substr(0, 8) + "\r\n" },
        // Cookies do not tell ports apart: another server's cookie must not open this one.
        { "cookie of another port", "GET", "/tasks.json",
            "Cookie: " + web::session_cookie_name(port + 1) + "=" + s + "\r\n" },
        { "cookie name as a suffix", "GET", "/tasks.json",
            "Cookie: x" + cookie + "=" + s + "\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = http_request(port, c.method, c.target, c.headers, std::nullopt, false);
        EXPECT_EQ(r.status, 403);
        EXPECT_FALSE(r.header("set-cookie"));
        EXPECT_EQ(r.header("cache-control"), "no-store");
        EXPECT_EQ(r.body.find("Geheim"), std::string::npos);
        EXPECT_EQ(r.body.find("console.log"), std::string::npos);
        if (c.method == "HEAD") {
            EXPECT_EQ(r.body, "");
        } else {
            // The page says where the address with the secret comes from, in both languages.
            EXPECT_NE(r.body.find("tarnwell-cli website"), std::string::npos) << r.body;
            EXPECT_NE(r.body.find("Produktwebseite"), std::string::npos);
            EXPECT_NE(r.body.find("Product website"), std::string::npos);
        }
    }
    // The cookie among others, as a browser sends it, opens the data.
    EXPECT_EQ(http_request(port, "GET", "/tasks.json",
                  "Cookie: a=1;" + cookie + "=" + s + "; b=2\r\n", std::nullopt, false)
                  .status,
        200);
}

// The address with the secret sets the cookie and sends the browser on to the same address
// without the secret, which must stay on this server.
TEST_F(Server, TheSecretInTheAddressBecomesTheCookie) {
    mirror(tarnwell::exporters::snapshot(result_with(1, "Geheim")));
    const std::string s = secret();
    struct Case {
        std::string target, location, host;
    };
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::vector<Case> cases {
        { "/?token=" + s, "/", own },
        { "/?lang=en&token=" + s, "/?lang=en", own },
        { "/?token=" + s + "&lang=en", "/?lang=en", own },
        { "/?token=nope&token=" + s, "/", own },
        { "/tasks.json?token=" + s, "/tasks.json", own },
        { "//attacker.example/?token=" + s, "/attacker.example/", own },
        { "/\\attacker.example/?token=" + s, "/attacker.example/", own },
        // localhost is still answered, as before.
        { "/?token=" + s, "/", "localhost:" + std::to_string(port) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " on " + c.host);
        const auto r = http_request(port, "GET", c.target, "", c.host, false);
        EXPECT_EQ(r.status, 303);
        EXPECT_EQ(r.header("location"), c.location);
        EXPECT_EQ(r.header("set-cookie"),
            web::session_cookie_name(port) + "=" + s + "; Path=/; HttpOnly; SameSite=Strict");
        EXPECT_EQ(r.header("cache-control"), "no-store");
        EXPECT_EQ(r.body, "");
    }
    // The cookie it set opens the page it leads to.
    const auto first = http_request(port, "GET", "/tasks.json?token=" + s, "", std::nullopt, false);
    const std::string set = *first.header("set-cookie");
    const auto data = http_request(port, "GET", *first.header("location"),
        "Cookie: " + set.substr(0, set.find(';')) + "\r\n", std::nullopt, false);
    EXPECT_EQ(data.status, 200);
    EXPECT_NE(data.body.find("Geheim"), std::string::npos);

    // The log, which other users may read, never holds the secret, even where it does not count.
    EXPECT_EQ(get("/" + s).status, 404);
    const std::string log = log_text();
    EXPECT_EQ(log.find(s), std::string::npos);
    EXPECT_NE(log.find("\"GET /?lang=en&token=[hidden] HTTP/1.1\" 303 -"), std::string::npos)
        << log;
}

TEST(ServerSecret, AddressesAndSecrets) {
    struct Case {
        std::string address, shown;
    };
    for (const auto& c : std::vector<Case> {
             { "http://127.0.0.1:8765/?token=ab12", "http://127.0.0.1:8765/" },
             { "http://127.0.0.1:8765/?token=ab12#usage", "http://127.0.0.1:8765/#usage" },
             { "http://127.0.0.1:8765/?lang=de&token=ab12", "http://127.0.0.1:8765/?lang=de" },
             { "http://127.0.0.1:8765/?token=ab12&lang=de#x", "http://127.0.0.1:8765/?lang=de#x" },
             { "http://127.0.0.1:8765/?tokens=1", "http://127.0.0.1:8765/?tokens=1" },
             { "http://127.0.0.1:8765/#a?token=1", "http://127.0.0.1:8765/#a?token=1" },
             { "http://127.0.0.1:8765/", "http://127.0.0.1:8765/" },
         }) {
        EXPECT_EQ(web::address_without_secret(c.address), c.shown) << c.address;
    }

    // Each secret is new.
    std::set<std::string> secrets;
    for (int i = 0; i < 64; ++i) {
        const std::string secret = web::new_secret();
        EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{48}"))) << secret;
        secrets.insert(secret);
    }
    EXPECT_EQ(secrets.size(), 64u);

    // A handler without a real secret would answer everybody: it cannot be made.
    const fs::path nowhere = "unused";
    for (const std::string& secret :
        { std::string(), std::string(web::SECRET_HEX_DIGITS - 1, 'a') })
        EXPECT_THROW(web::LocalWebsiteHandler(nowhere, nowhere, nowhere, 8765, secret),
            std::invalid_argument);
}

TEST_F(Server, RequestLogLines) {
    get("/index.html");
    get("/nothing-here");
    http_request(port, "POST", "/", "Content-Length: 0\r\n");
    get("/x\x01y"); // a control character in the target
    const std::string log = log_text();
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| )";
    EXPECT_TRUE(std::regex_search(log,
        std::regex(stamp + R"("GET /index\.html HTTP/1\.1" 200 -\n)" + stamp
            + R"(code 404, message File not found\n)" + stamp
            + R"("GET /nothing-here HTTP/1\.1" 404 -\n)" + stamp
            + R"(code 501, message Unsupported method \(POST\)\n)" + stamp
            + R"("POST / HTTP/1\.1" 501 -\n)")))
        << log;
    // Client addresses are never logged.
    EXPECT_EQ(log.find("127.0.0.1"), std::string::npos);
    // One line per entry: nothing the client sends starts a line of its own.
    for (std::size_t start = 0; start < log.size();) {
        const auto end = log.find('\n', start);
        EXPECT_TRUE(std::regex_search(log.substr(start, end - start), std::regex("^" + stamp)));
        start = end + 1;
    }
}

TEST_F(Server, StartTwiceKeepsOneServerAndOpensTwoTabs) {
    std::vector<std::string> opened;
    const auto recorder = [&](const std::string& u) { opened.push_back(u); };
    // Another preferred port changes nothing while the server runs.
    EXPECT_EQ(web::start_local_server(base + 5, true, recorder), url);
    EXPECT_EQ(web::start_local_server(web::DEFAULT_PORT, true, recorder), url);
    EXPECT_EQ(opened, (std::vector<std::string> { url, url }));
    EXPECT_EQ(web::local_server_port(), port);

    web::stop_local_server();
    EXPECT_FALSE(web::local_server_port());
    EXPECT_FALSE(can_connect(port));
    web::stop_local_server(); // nothing runs: nothing happens
    // A new start works from the beginning and may take the same port at once, with a new secret:
    // the cookie of the former run opens nothing.
    const std::string again = web::start_local_server(base, false);
    EXPECT_TRUE(handed_out_for(again, port)) << again;
    EXPECT_NE(secret_in(again), secret());
    EXPECT_EQ(get("/").status, 403);
    open_session(again);
    EXPECT_EQ(get("/").status, 200);
}

TEST(ServerThreads, ServingThreadIsNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "thread names are read from /proc here";
#endif
    TempDir root;
    tarnwell::runtime::set_app_root_override(root.path());
    write_bytes(root / "website" / "static" / "index.html", "x");
    web::start_local_server(free_port_block(web::PORT_ATTEMPTS), false);
    // The thread names itself as it starts: look for a little while.
    bool found = false;
    std::error_code ec;
    for (int attempt = 0; attempt < 200 && !found && !ec; ++attempt) {
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            found = found || name == "TarnwellWebsite";
        }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    web::stop_local_server();
    tarnwell::runtime::set_app_root_override(std::nullopt);
    if (ec)
        GTEST_SKIP() << "no /proc on this system";
    EXPECT_TRUE(found);
}

TEST(ServerPorts, FallThroughAndExhaustion) {
    TempDir root;
    tarnwell::runtime::set_app_root_override(root.path());
    write_bytes(root / "website" / "static" / "index.html", "x");
    const int base = free_port_block(web::PORT_ATTEMPTS + 1);
    EXPECT_EQ(web::_find_port(base), base);

    std::vector<std::shared_ptr<void>> taken { take_port(base) };
    EXPECT_EQ(web::_find_port(base), base + 1);
    EXPECT_TRUE(handed_out_for(web::start_local_server(base, false), base + 1));
    web::stop_local_server();

    for (int p = base + 1; p < base + web::PORT_ATTEMPTS; ++p)
        taken.push_back(take_port(p));
    try {
        web::_find_port(base);
        ADD_FAILURE() << "expected no free port";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Kein freier lokaler Port gefunden.");
    }
    EXPECT_THROW(web::start_local_server(base, false), std::runtime_error);
    EXPECT_FALSE(web::local_server_port());
    // The 21st port is not tried.
    EXPECT_TRUE(can_connect(base) && !can_connect(base + web::PORT_ATTEMPTS));

    taken.clear();
    EXPECT_TRUE(handed_out_for(web::start_local_server(base, false), base));
    web::stop_local_server();
    tarnwell::runtime::set_app_root_override(std::nullopt);
}

TEST(ServerSite, MissingIndexMeansNoServer) {
    TempDir root;
    tarnwell::runtime::set_app_root_override(root.path());
    fs::create_directories(root / "website" / "static");
    try {
        web::start_local_server(free_port_block(web::PORT_ATTEMPTS), false);
        ADD_FAILURE() << "expected a missing site";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Die lokale Produktwebseite ist nicht in der Anwendung enthalten.");
    }
    EXPECT_FALSE(web::local_server_port());
    write_bytes(root / "website" / "static" / "index.html", "x");
    EXPECT_NO_THROW(web::verify_built_site());
    tarnwell::runtime::set_app_root_override(std::nullopt);
}

TEST(ServerSite, OpenWebsiteMirrorsThenServes) {
    TempDir root;
    tarnwell::runtime::set_app_root_override(root.path());
    write_bytes(root / "website" / "static" / "index.html", "x");
    // open_website asks for the default port: 8765, or the next free one.
    std::vector<std::string> opened;
    const ScanResult result = result_with(2, "Offen");
    const std::string address
        = web::open_website(&result, [&](const std::string& u) { opened.push_back(u); });
    const int port = *web::local_server_port();
    EXPECT_TRUE(handed_out_for(address, port)) << address;
    EXPECT_GE(port, web::DEFAULT_PORT);
    EXPECT_LT(port, web::DEFAULT_PORT + web::PORT_ATTEMPTS);
    EXPECT_EQ(opened, std::vector<std::string> { address });
    open_session(address);
    EXPECT_EQ(http_request(port, "GET", "/tasks.json").body,
        tarnwell::exporters::json_text(tarnwell::exporters::snapshot(result)));
    // Without a result nothing is mirrored anew, and the server keeps running.
    EXPECT_EQ(
        web::open_website(nullptr, [&](const std::string& u) { opened.push_back(u); }), address);
    EXPECT_EQ(opened.size(), 2u);
    web::stop_local_server();
    tarnwell::runtime::set_app_root_override(std::nullopt);
}

// Several clients at once while the data files are rewritten: every request succeeds and every
// body is one whole version of the file.
TEST_F(Server, LoadWithConcurrentRewrites) {
    std::vector<std::string> versions;
    std::vector<Json> snapshots;
    for (const auto& [count, title] : { std::pair { 150, std::string("kurz") },
             std::pair { 300, std::string("ein deutlich längerer Titel") } }) {
        snapshots.push_back(tarnwell::exporters::snapshot(result_with(count, title)));
        versions.push_back(tarnwell::exporters::json_text(snapshots.back()));
    }
    mirror(snapshots[0]);
    const std::string index = read_bytes(root / "website" / "static" / "index.html");

    constexpr int CLIENTS = 8;
    constexpr int REQUESTS = 400;
    std::atomic<bool> done { false };
    std::atomic<int> rewrites { 0 };
    std::thread writer([&] {
        for (int i = 0; !done && i < 100000; ++i) {
            mirror(snapshots[static_cast<std::size_t>(i % 2)]);
            ++rewrites;
        }
    });
    std::atomic<int> ok { 0 }, failed { 0 }, torn { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < REQUESTS; ++i) {
                try {
                    const bool data = (i + c) % 2 == 0;
                    const auto r = http_request(port, "GET", data ? "/tasks.json" : "/index.html");
                    if (r.status != 200) {
                        ++failed;
                        continue;
                    }
                    const bool whole
                        = data ? (r.body == versions[0] || r.body == versions[1]) : r.body == index;
                    if (!whole || r.header("content-length") != std::to_string(r.body.size()))
                        ++torn;
                    ++ok;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    }
    for (auto& t : clients)
        t.join();
    done = true;
    writer.join();
    EXPECT_EQ(ok.load(), CLIENTS * REQUESTS);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    // The files really were replaced while the clients read them.
    EXPECT_GE(rewrites.load(), 2);
}

// A folder's redirect must name a path on this server: "//assets/" would be read by a browser
// as the host "assets".
TEST_F(Server, FolderRedirectsStayOnThisServer) {
    struct Case {
        std::string target, location;
    };
    for (const auto& c : std::vector<Case> {
             { "/assets", "/assets/" }, { "//assets", "/assets/" },
             { "///assets?x=1", "/assets/?x=1" }, { "/\\assets", "/assets/" },
             { "/\\/\\sub", "/sub/" },
             { "//sub//", "" }, // already ends with "/": the folder's index, no redirect
         }) {
        SCOPED_TRACE(c.target);
        const auto r = get(c.target);
        if (c.location.empty()) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "sub index");
        } else {
            EXPECT_EQ(r.status, 301);
            EXPECT_EQ(r.header("location"), c.location);
        }
    }
}

namespace {

// A server of its own with lowered limits.
class LimitedServer : public ::testing::Test {
protected:
    void start(web::ServerLimits limits) {
        tarnwell::runtime::set_app_root_override(root.path());
        write_bytes(root / "website" / "static" / "index.html", "index");
        web::set_server_limits(limits);
        const std::string address
            = web::start_local_server(free_port_block(web::PORT_ATTEMPTS), false);
        web::set_server_limits({});
        port = *web::local_server_port();
        open_session(address);
    }
    void TearDown() override {
        web::stop_local_server();
        tarnwell::runtime::set_app_root_override(std::nullopt);
    }
    std::string get_index() const {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"
            + session_cookie_line(port) + "\r\n";
    }

    TempDir root;
    int port = 0;
};

} // namespace

TEST_F(LimitedServer, IdleAndSlowConnectionsAreClosed) {
    start({ 64, std::chrono::milliseconds(300) });
    // silent, half a request line, the headers without their end
    for (const std::string sent : { "", "GET / HT", "GET / HTTP/1.1\r\nHost: x\r\n" }) {
        SCOPED_TRACE(sent);
        RawConnection idle(port);
        if (!sent.empty())
            idle.send(sent);
        const auto answer = idle.read_until_closed(std::chrono::seconds(10));
        ASSERT_TRUE(answer) << "still open after 10 s";
        EXPECT_EQ(*answer, "");
    }
    RawConnection client(port);
    client.send(get_index());
    const auto answer = client.read_until_closed(std::chrono::seconds(10));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.0 200 OK")) << *answer;
}

TEST_F(LimitedServer, ConnectionsBeyondTheBoundWaitForAFreeOne) {
    start({ 4, std::chrono::seconds(60) });
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 4; ++i)
        idle.push_back(std::make_unique<RawConnection>(port));
    RawConnection waiting(port); // queued by the system, not taken by the server yet
    waiting.send(get_index());
    EXPECT_FALSE(waiting.read_until_closed(std::chrono::milliseconds(500)))
        << "a fifth connection was served while four were open";
    idle.pop_back();
    const auto answer = waiting.read_until_closed(std::chrono::seconds(10));
    ASSERT_TRUE(answer) << "not served after a connection ended";
    EXPECT_TRUE(answer->starts_with("HTTP/1.0 200 OK")) << *answer;
}
