// The five token counters: sums and excesses that stay in range counter by counter, and the test
// for a count that began anew.

#include "scanner/session_line.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace tarnwell::scanner {

// How a failed comparison shows the counters (found by GoogleTest through the type's namespace).
static void PrintTo(const TokenTotals& t, std::ostream* out) {
    *out << t.input_tokens << "/" << t.cached_input_tokens << "/" << t.output_tokens << "/"
         << t.reasoning_output_tokens << "/" << t.total_tokens;
}

namespace {

constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto MIN = std::numeric_limits<std::int64_t>::min();

// Each case runs on every counter alone, so a counter wired to another's shows.
constexpr std::int64_t TokenTotals::*COUNTERS[]
    = { &TokenTotals::input_tokens, &TokenTotals::cached_input_tokens, &TokenTotals::output_tokens,
          &TokenTotals::reasoning_output_tokens, &TokenTotals::total_tokens };

TokenTotals only(std::int64_t TokenTotals::*counter, std::int64_t value) {
    TokenTotals t;
    t.*counter = value;
    return t;
}

TEST(TokenTotals, SumsSaturateCounterByCounter) {
    const struct {
        std::int64_t a, b, sum;
    } cases[] = {
        { 700, 70, 770 },
        { -5, 3, -2 },
        { MAX - 1, 1, MAX },
        { MAX, 1, MAX },
        { MAX, MAX, MAX },
        { MIN, -1, MIN },
        { MAX, MIN, -1 },
    };
    for (const auto& c : cases)
        for (const auto counter : COUNTERS) {
            TokenTotals t = only(counter, c.a);
            t += only(counter, c.b);
            EXPECT_EQ(t, only(counter, c.sum)) << c.a << " + " << c.b;
        }
}

TEST(TokenTotals, AboveIsTheExcessAndNeverBelowZero) {
    const struct {
        std::int64_t value, base, above;
    } cases[] = {
        { 770, 700, 70 },
        { 5, 5, 0 },
        // A counter below the base gives no usage rather than a negative one.
        { 700, 770, 0 },
        { MIN, MAX, 0 },
        { -3, -5, 2 },
        // Beyond 64 bits the excess is held at the largest value; MAX itself is exact.
        { MAX, -1, MAX },
        { 0, MIN, MAX },
        { -1, MIN, MAX },
        { MAX, 0, MAX },
    };
    for (const auto& c : cases)
        for (const auto counter : COUNTERS)
            EXPECT_EQ(only(counter, c.value).above(only(counter, c.base)), only(counter, c.above))
                << c.value << " above " << c.base;
}

TEST(TokenTotals, OneCounterBelowMeansTheCountBeganAnew) {
    const TokenTotals before { 10, 10, 10, 10, 10 };
    EXPECT_FALSE(before.any_below(before));
    for (const auto counter : COUNTERS) {
        TokenTotals rose = before;
        rose.*counter = 11;
        EXPECT_FALSE(rose.any_below(before));
        TokenTotals fell = before;
        fell.*counter = 9;
        EXPECT_TRUE(fell.any_below(before));
        // The others rising does not hide it.
        TokenTotals mixed { 20, 20, 20, 20, 20 };
        mixed.*counter = 9;
        EXPECT_TRUE(mixed.any_below(before));
    }
}

} // namespace
} // namespace tarnwell::scanner
