/*
 * Checks the scanner's byte searches against slower references. find_workdir is compared with a
 * case-insensitive Regex over every code point put in place of each letter, and with fixed cases
 * for positions and restart offsets. last_line_feed and last_line_feed_by_blocks are compared with
 * the known last line feed at every offset. workdir_regex run only where next_workdir_start points
 * must give the same matches as a whole-text search over random setting texts.
 */
#include "runtime/regex.hpp"
#include "scanner/byte_search.hpp"
#include "scanner/patterns.hpp"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tarnwell::scanner {
namespace {

// Picks the UTF-8 length by range. For example, U+212A is below 0x10000, so it takes three bytes:
// 0xE0|0x2 = E2, 0x80|(0x84&0x3F) = 84 and 0x80|0x2A = AA, the same bytes as the literal in the
// positions test.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(FindWorkdir, FindsWhatCaseInsensitiveMatchingFinds) {
    // Every character in place of each letter: found exactly where the expression matches, so no
    // spelling that the expression accepts is passed over.
    const runtime::Regex word("workdir", true);
    const std::string name = "workdir";
    int other_spellings = 0;
    for (std::size_t place = 0; place < name.size(); ++place) {
        // Every code point from U+0001 to U+10FFFF is tried; zero is left out.
        for (char32_t c = 1; c < 0x110000; ++c) {
            // Surrogates are not characters, and utf8 would encode them without complaint, so they
            // are skipped here.
            if (c >= 0xD800 && c < 0xE000)
                continue;
            const std::string text = name.substr(0, place) + utf8(c) + name.substr(place + 1);
            const bool matches = word.full_match(text);
            // The text is the seven-letter word with one letter replaced, so a start at offset 0
            // is the only find that counts as a match.
            ASSERT_EQ(find_workdir(text, 0) == 0, matches)
                << "U+" << std::hex << static_cast<std::uint32_t>(c) << " at " << place;
            // Counts accepted characters that differ from the letter they replace.
            other_spellings += matches && c != static_cast<char32_t>(name[place]) ? 1 : 0;
        }
    }
    EXPECT_EQ(other_spellings, 8); // seven capitals and the Kelvin sign
}

TEST(LastLineFeed, BothSearchesFindTheLastOneAtEveryPlace) {
    // Lengths from 0 to 70 put the line feed at every offset of texts up to 70 bytes, for both
    // searches.
    for (std::size_t n = 0; n <= 70; ++n) {
        std::string text(n, 'x');
        // An all-'x' text, including the empty one, has no line feed and must give nullptr.
        EXPECT_EQ(last_line_feed(text.data(), n), nullptr) << n;
        EXPECT_EQ(last_line_feed_by_blocks(text.data(), n), nullptr) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string with = text;
            with[at] = '\n';
            // The decoy three bytes earlier means that returning the first line feed found would
            // fail.
            if (at >= 3)
                with[at - 3] = '\n'; // an earlier one is not the answer
            EXPECT_EQ(last_line_feed(with.data(), n), with.data() + at) << n << " " << at;
            EXPECT_EQ(last_line_feed_by_blocks(with.data(), n), with.data() + at) << n << " " << at;
        }
    }
}

TEST(FindWorkdir, PositionsAndRestarts) {
    struct Case {
        std::string text;
        std::size_t from;
        std::size_t expected;
    };
    // npos is what find_workdir returns when no occurrence starts at or after `from`.
    const std::size_t none = std::string_view::npos;
    // "wowoworkdir" needs the search to restart inside a failed partial match and give 4. "workdir
    // workdir" from 1 skips the occurrence at 0 and gives 8.
    const Case cases[] = {
        { "workdir", 0, 0 },
        { "xx WORKDIR", 0, 3 },
        { "wor\xE2\x84\xAA"
          "dir",
            0, 0 },
        { "wowoworkdir", 0, 4 },
        { "workdi", 0, none },
        { "workdir workdir", 1, 8 },
        { "work dir", 0, none },
        // Sixteen and 32 bytes at a time: the letters across every step.
        { std::string(31, 'x') + "workdir", 0, 31 },
        { std::string(63, 'x') + "wOrKdIr", 0, 63 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_workdir(c.text, c.from), c.expected) << c.text << " from " << c.from;
}

TEST(WorkdirPattern, MatchesOnlyWhereWorkdirStandsAreTheMatchesOfTheWholeText) {
    // Random texts of settings, each part sometimes left out or replaced, with noise between:
    // running the expression only where a match may begin gives the same matches as searching
    // the whole text.
    const std::vector<std::vector<std::string>> parts = {
        { "\"", "'", "", "x" },
        { "workdir", "WorkDir",
            "wor\xE2\x84\xAA"
            "dir",
            "work", "wrkdir" },
        { "\"", "'", "", "\\\"" },
        { "", " ", "\t", "\u00A0", "\n" },
        { ":", "=", "" },
        { "", " ", "  " },
        { "\"", "'", "" },
        { "C", "e", "1", "" },
        { ":", "" },
        { "\\", "\\\\", "\\\\\\", "/" },
        { "a", "b\\\"c", "d'e", "\\\\x", "\u00E9", "" },
        { "\"", "'", "", "z" },
    };
    // Prefixes of the word ("w", "wo", "workd") put false starts next to real ones.
    const std::vector<std::string> noise = { "", " ", "x", "\"", "w", "wo", "workd", ":", "\\" };
    const runtime::Regex& re = workdir_regex();
    // The fixed seed makes every run build the same 20000 texts.
    std::mt19937 random(7);
    int with_matches = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text holds one to three settings.
        for (int setting = 1 + static_cast<int>(random() % 3); setting > 0; --setting) {
            text += noise[random() % noise.size()];
            for (const auto& choices : parts)
                text += random() % 4 != 0 ? choices[0] : choices[random() % choices.size()];
            text += noise[random() % noise.size()];
        }
        std::vector<std::vector<std::optional<std::string_view>>> everywhere;
        std::vector<std::vector<std::optional<std::string_view>>> at_starts;
        // Without a start function the expression is tried across the whole text, giving the
        // reference list of group captures.
        re.for_each_match(text, [&](const runtime::Regex::Match& m) {
            everywhere.push_back(m.groups);
            return true;
        });
        re.for_each_match(text, next_workdir_start, [&](const runtime::Regex::Match& m) {
            at_starts.push_back(m.groups);
            return true;
        });
        // The captured groups must agree in number, order and content.
        ASSERT_EQ(at_starts, everywhere) << text;
        with_matches += everywhere.empty() ? 0 : 1;
    }
    EXPECT_GT(with_matches, 500); // matches of the expression were compared, not only misses
}

} // namespace
} // namespace tarnwell::scanner
