#include "scanner/datetime.hpp"

#include <gtest/gtest.h>

namespace tarnwell::scanner {
namespace {

struct ParseCase {
    const char* text;
    const char* expected; // iso_with_offset of the result, or nullptr for nothing
};

TEST(ParseDatetime, AcceptedAndRejectedForms) {
    const ParseCase cases[] = {
        { "2025-01-02T03:04:05Z", "2025-01-02T03:04:05+00:00" },
        { "2025-01-02T03:04:05", "2025-01-02T03:04:05+00:00" }, // no offset: UTC
        { "  2025-01-02T03:04:05+01:00\n", "2025-01-02T03:04:05+01:00" },
        { "2025-01-02 03:04:05-05:30", "2025-01-02T03:04:05-05:30" },
        { "2025-01-02T03:04:05+0130", "2025-01-02T03:04:05+01:30" },
        { "2025-01-02T03:04:05+01", "2025-01-02T03:04:05+01:00" },
        { "2025-01-02T03:04:05+01:02:03", "2025-01-02T03:04:05+01:02:03" },
        { "2025-01-02T03:04:05.5Z", "2025-01-02T03:04:05.500000+00:00" },
        { "2025-01-02T03:04:05,25Z", "2025-01-02T03:04:05.250000+00:00" },
        // Codex writes nanoseconds in its title index: cut to microseconds, never rounded up.
        { "2026-12-16T11:46:53.971208742Z", "2026-12-16T11:46:53.971208+00:00" },
        { "2025-01-02T03:04:05.999999999Z", "2025-01-02T03:04:05.999999+00:00" },
        { "2025-01-02T03:04:05.000000Z", "2025-01-02T03:04:05+00:00" },
        { "2025-01-02", "2025-01-02T00:00:00+00:00" },
        { "2025-01-02T03", "2025-01-02T03:00:00+00:00" },
        { " 2025-01-02T03Z\t", "2025-01-02T03:00:00+00:00" },
        { "2025-01-02T03:04", "2025-01-02T03:04:00+00:00" },
        { "2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00" },
        { "\u00a02025-01-02T03:04:05Z\u3000", "2025-01-02T03:04:05+00:00" }, // Unicode blanks
        { "", nullptr },
        { "   ", nullptr },
        { "yesterday", nullptr },
        { "2025-1-2", nullptr },
        { "2025-01-02T3:04:05", nullptr },
        { "2025-13-01T00:00:00", nullptr },
        { "2023-02-29", nullptr },
        { "2025-01-02T24:00:00", nullptr },
        { "2025-01-02T23:60:00", nullptr },
        { "2025-01-02T23:59:60", nullptr },
        { "2025-01-02T03:04:05.Z", nullptr },
        { "2025-01-02T03:04:05+24:00", nullptr },
        { "2025-01-02T03:04:05+01:", nullptr },
        { "2025-01-02T03:04:05 +01:00", nullptr },
        { "2025-01-02X03:04:05", nullptr },
        { "2025-01-02Z", nullptr },
        { "2025-01-02T03:04:05+01:00Z", nullptr },
        { "2025-01-02T03:04:05ZZ", nullptr },
        { "Z", nullptr },
        { "0000-01-01", nullptr },
        { "2025-01-02T03:04:05zz", nullptr },
    };
    for (const auto& c : cases) {
        const auto parsed = parse_datetime(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed) << c.text;
        } else {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(iso_with_offset(*parsed), c.expected) << c.text;
        }
    }
}

TEST(ParseDatetime, OffsetsNameTheSameInstant) {
    const auto a = parse_datetime("2025-01-02T03:04:05Z");
    const auto b = parse_datetime("2025-01-02T04:04:05+01:00");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->offset_seconds, 0);
    EXPECT_EQ(b->offset_seconds, 3600);
    // The first instant of year 1 in an offset east of UTC lies before that year began in UTC:
    // in UTC it would be year 0, which no ISO text names, so it counts as unreadable.
    EXPECT_FALSE(parse_datetime("0001-01-01T00:00:00+01:00"));
    const auto earliest = parse_datetime("0001-01-01T01:00:00+01:00");
    ASSERT_TRUE(earliest);
    EXPECT_EQ(*earliest, runtime::min_datetime());
}

TEST(MtimeText, UtcWithMicrosecondsCutOff) {
    EXPECT_EQ(mtime_text(0), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(mtime_text(1700000000123456789LL), "2023-11-14T22:13:20.123456+00:00");
    EXPECT_EQ(mtime_text(1700000000000000999LL), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(mtime_text(-1), "1969-12-31T23:59:59.999999+00:00");
}

} // namespace
} // namespace tarnwell::scanner
