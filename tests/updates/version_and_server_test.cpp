#include "support/test_support.hpp"
#include "updates/updates.hpp"

#include <gtest/gtest.h>

using namespace tarnwell;
using namespace tarnwell::testing;

TEST(Versions, CompareNumberByNumberOverFourParts) {
    struct Case {
        const char *candidate, *current;
        bool newer;
    };
    const Case cases[] = {
        { "0.9.4", "0.9.3", true }, { "0.9.10", "0.9.3", true }, // numbers, not text
        { "0.9.3", "0.9.3", false }, { "0.9.2", "0.9.3", false }, { "1.0", "1.0.0.0", false },
        { "1.0.0.0", "1.0", false }, { "1.0.0.0.1", "1.0.0.0", false }, // a fifth part is ignored
        { "1.2.3.5.0", "1.2.3.4.9", true },
        { " 0 . 9 . 4 ", "0.9.3", true }, // white space around a part
        { "010", "9", true }, { "99999999999999999999999.0", "99999999999999999999998.9", true },
        { "0.9.x", "0.9.3", false }, { "1..2", "0.9.3", false }, { "", "0.9.3", false },
        { "-1", "0.9.3", false },
        { "0.9.3", "not a version", true }, // no valid version is older than every valid one
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::is_newer(c.candidate, c.current), c.newer)
            << c.candidate << " vs " << c.current;
}

TEST(Dates, OnlyRealCalendarDatesInIsoForm) {
    using namespace std::chrono;
    EXPECT_EQ(updates::parse_date("2024-02-29"), year(2024) / February / 29);
    for (const char* text : { "2025-02-29", "2025-3-01", "2025-03-01T00:00", "0000-01-01",
             "2025/03/01", "", "2025-13-01" })
        EXPECT_FALSE(updates::parse_date(text)) << text;
    EXPECT_EQ(updates::format_date(year(2025) / May / 30), "2025-05-30");
}

TEST(UpdateServer, HttpsOrLoopbackOnlyAndNothingButSchemeHostPort) {
    struct Case {
        const char* setting;
        const char* server; // nullptr: refused
    };
    const Case cases[] = {
        { "https://updates.example.com", "https://updates.example.com" },
        { "https://Updates.Example.com/", "https://updates.example.com" },
        { "https://updates.example.com:8443", "https://updates.example.com:8443" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://localhost:9", "http://localhost:9" },
        { "http://[::1]:9", "http://[::1]:9" },
        { "http://127.200.0.1", "http://127.200.0.1" },
        { "http://updates.example.com", nullptr },
        { "http://128.0.0.1", nullptr },
        { "http://127.0.0.1.example.com", nullptr },
        { "ftp://updates.example.com", nullptr },
        { "https://updates.example.com/other/path", nullptr },
        { "https://updates.example.com?x=1", nullptr },
        { "https://user@updates.example.com", nullptr },
        { "https://updates.example.com:0", nullptr },
        { "https://updates.example.com:", nullptr },
        { "updates.example.com", nullptr },
    };
    for (const auto& c : cases) {
        ScopedEnv server("TARNWELL_UPDATE_SERVER", c.setting);
        if (c.server) {
            EXPECT_EQ(updates::update_server(), c.server) << c.setting;
            EXPECT_EQ(updates::UPDATE_URL(),
                std::string(c.server) + "/brenholt-software/Tarnwell/versions.json");
            EXPECT_EQ(
                updates::PRODUCT_URL(), std::string(c.server) + "/brenholt-software/Tarnwell/");
        } else {
            EXPECT_THROW(updates::update_server(), updates::UpdateCheckError) << c.setting;
            EXPECT_EQ(updates::UPDATE_URL(), "");
        }
    }
}

TEST(UpdateServer, QueryCarriesTheIdentifierReplacingOneOfThatName) {
    struct Case {
        const char *url, *expected;
    };
    const Case cases[] = {
        { "https://u.example/v.json", "https://u.example/v.json?installation_id=ID" },
        { "https://u.example/v.json?channel=beta#top",
            "https://u.example/v.json?channel=beta&installation_id=ID#top" },
        { "https://u.example/v.json?installation_id=old&a=1+2",
            "https://u.example/v.json?a=1+2&installation_id=ID" },
        { "https://u.example/v.json?x=%C3%A4%26&flag",
            "https://u.example/v.json?x=%C3%A4%26&flag=&installation_id=ID" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::with_query_parameter(c.url, "installation_id", "ID"), c.expected);
}

TEST(UpdateServer, NoticesOpenOnlyWebAddresses) {
    ScopedEnv server("TARNWELL_UPDATE_SERVER", "https://updates.example.com");
    const std::string product = "https://updates.example.com/brenholt-software/Tarnwell/";
    struct Case {
        const char *setup, *opened;
    };
    const Case cases[] = {
        { "https://downloads.example.com/setup.exe", "https://downloads.example.com/setup.exe" },
        { "HTTP://downloads.example.com/", "HTTP://downloads.example.com/" },
        { "file:///C:/Windows/System32/calc.exe", product.c_str() },
        { "javascript:alert(1)", product.c_str() },
        { "\\\\server\\share\\setup.exe", product.c_str() },
        { "https://", product.c_str() },
        { "", product.c_str() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::address_to_open(c.setup), c.opened) << c.setup;
}

TEST(Versions, OverlongOrControlTextIsNoVersion) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        { std::string(64, '1'), true },
        { std::string(65, '1'), false },
        { "1." + std::string(1000000, '0'), false },
        { "0.9.4\n", false },
        { "0.9.\x01"
          "4",
            false },
        { "0.9.\x7f"
          "4",
            false },
        { " 0 . 9 . 4 ", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::parse_version(c.text).has_value(), c.valid) << c.text.substr(0, 70);
}
