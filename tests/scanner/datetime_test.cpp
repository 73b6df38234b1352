#include "scanner/datetime.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>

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

TEST(TimeTextOrder, FixedCases) {
    struct Case {
        const char* text;
        const char* known;
        std::optional<int> expected;
    };
    const Case cases[] = {
        { "2025-09-22T23:49:23.923Z", "2025-09-22T23:49:23.923Z", 0 },
        { "2025-09-22T23:49:23.922Z", "2025-09-22T23:49:23.923Z", -1 },
        { "2025-09-22T23:49:24.000Z", "2025-09-22T23:49:23.999Z", 1 },
        { "2024-12-31T23:59:59.999Z", "2025-01-01T00:00:00.000Z", -1 },
        // A difference in the first and in the last sixteen bytes.
        { "3025-09-22T23:49:23.923Z", "2025-09-22T23:49:23.923Z", 1 },
        { "2025-09-22T23:49:23.923456789Z", "2025-09-22T23:49:23.923456788Z", 1 },
        // Different shapes, lengths or no final Z in the known time.
        { "2025-09-22T23:49:23.92Z", "2025-09-22T23:49:23.923Z", std::nullopt },
        { "2025-09-22 23:49:23.923Z", "2025-09-22T23:49:23.923Z", std::nullopt },
        { "2025-09-22T23:49:23.9x3Z", "2025-09-22T23:49:23.923Z", std::nullopt },
        { "2025-09-22T23:49:23.923Z", "2025-09-22T23:49:23+00:00", std::nullopt },
        { "2025-09-22T23:49:23+01:00", "2025-09-22T23:49:23+00:00", std::nullopt },
        { "2025-09-22T23:49:23.923\xC3", "2025-09-22T23:49:23.923Z", std::nullopt },
        // Only the shape counts: a text that does not read still has an order.
        { "2025-19-22T23:49:23.923Z", "2025-09-22T23:49:23.923Z", 1 },
        // Short texts (no window of sixteen bytes).
        { "2025-09-22Z", "2025-09-21Z", 1 },
        { "", "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_text_order(c.text, c.known), c.expected) << c.text << " / " << c.known;
}

TEST(TimeTextOrder, AgreesWithItsDefinitionAndWithTheTimes) {
    // Definition: same length, known ends in Z, digits and other characters at the same places;
    // then the order of the texts. For two times that read it is their order in time.
    const auto shape_of = [](const std::string& s) {
        std::string shape = s;
        for (char& c : shape)
            if (c >= '0' && c <= '9')
                c = 'd';
        return shape;
    };
    std::mt19937 random(20261216);
    const auto pick = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    const auto random_time = [&](int fraction_digits) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", pick(2000, 2030),
            pick(1, 12), pick(1, 28), pick(0, 23), pick(0, 59), pick(0, 59));
        std::string out = text;
        if (fraction_digits > 0) {
            out += '.';
            for (int i = 0; i < fraction_digits; ++i)
                out += static_cast<char>('0' + pick(0, 9));
        }
        return out + "Z";
    };
    const std::string odd = "0123456789-:T. Z+x\xC3\xA9";
    const int fractions[] = { 0, 1, 3, 6, 9 };
    int ordered = 0;
    for (int round = 0; round < 20000; ++round) {
        const int digits = fractions[random() % 5];
        std::string known = random_time(digits);
        // Far times differ early, near ones late: both windows get differences.
        std::string text = random() % 2 == 0 ? random_time(digits) : known;
        for (int k = pick(0, 2); k > 0; --k)
            text[random() % text.size()] = static_cast<char>('0' + pick(0, 9));
        if (random() % 4 == 0)
            text[random() % text.size()] = odd[random() % odd.size()];
        if (random() % 16 == 0) {
            // Other lengths, also below sixteen bytes and with another last character.
            const auto length = static_cast<std::size_t>(pick(1, 34));
            known.resize(length, '5');
            text.resize(length, '5');
            if (random() % 2 == 0)
                known.back() = 'Z';
        }
        if (random() % 20 == 0)
            text.pop_back();
        std::optional<int> expected;
        if (text.size() == known.size() && !known.empty() && known.back() == 'Z'
            && shape_of(text) == shape_of(known))
            expected = text < known ? -1 : text == known ? 0 : 1;
        const auto got = time_text_order(text, known);
        ASSERT_EQ(got, expected) << text << " / " << known;
        const auto a = parse_datetime(text);
        const auto b = parse_datetime(known);
        if (got && a && b) {
            ++ordered;
            // Digits beyond microseconds are cut off when read, so texts may differ at equal times.
            EXPECT_TRUE(*got < 0 ? *a <= *b
                    : *got == 0  ? *a == *b
                                 : *a >= *b)
                << text << " / " << known;
        }
    }
    EXPECT_GT(ordered, 1000); // the comparison with read times did run
}

} // namespace
} // namespace tarnwell::scanner
