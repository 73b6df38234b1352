#include "runtime/regex.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace tarnwell::runtime {
namespace {

TEST(Regex, BackslashSMeansUnicodeWhiteSpace) {
    const Regex re(R"(a\s+b)");
    for (const char* text : { "a b", "a\tb", "a\x0b b",
             "a\x1c"
             "b",
             "a\u00a0b", "a\u2003b", "a\u3000b", "a\u2028b", "a\u0085b" })
        EXPECT_TRUE(re.full_match(text)) << text;
    EXPECT_FALSE(re.full_match("a\u200bb")); // zero-width space is no white space
    EXPECT_FALSE(re.full_match("ab"));
    const Regex not_space(R"(\S+)");
    EXPECT_TRUE(not_space.full_match("abc\u00e4"));
    EXPECT_FALSE(not_space.full_match("a\u00a0c"));
    // Inside a class, and an escaped backslash followed by "s" stays literal.
    EXPECT_TRUE(Regex(R"([x\s]+)").full_match("x\u00a0x "));
    EXPECT_TRUE(Regex(R"(\\s)").full_match("\\s"));
    EXPECT_TRUE(Regex(R"([]\s]+)").full_match("] ]"));
}

TEST(Regex, SpellingAndErrors) {
    EXPECT_EQ(spell_out_unicode_space(R"(\d\\)"), R"(\d\\)");
    EXPECT_THROW(spell_out_unicode_space(R"([\S])"), std::invalid_argument);
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

TEST(Regex, NamedGroupsCaseFoldingAndLeftmostFirst) {
    const Regex re("(?P<word>[a-f]+)(?P<rest>x)?", true);
    EXPECT_EQ(re.group_index("word"), 1);
    EXPECT_EQ(re.group_index("rest"), 2);
    EXPECT_EQ(re.group_index("none"), -1);
    const auto m = re.search("zz ABCx", 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->groups[1], "ABC");
    EXPECT_EQ(*m->groups[2], "x");
    const auto without = re.search("zz abc", 0);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->groups[2].has_value());
    // Alternation takes the first alternative that matches, as Perl and Python do.
    EXPECT_EQ(Regex("a|ab").search("ab")->whole(), "a");
}

TEST(Regex, FindAllIsNonOverlappingAndSurvivesEmptyMatches) {
    const Regex re("a+");
    const auto all = re.find_all("aa b a aaa");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].whole(), "aaa");
    EXPECT_EQ(
        Regex("x*").find_all("\u00e4b").size(), 3u); // empty matches step over whole characters
}

TEST(Regex, MultiMegabyteTextsMatchExactly) {
    // A backtracking engine gives up or overflows its stack on such inputs.
    std::string text(8 << 20, ' ');
    text += "end";
    const Regex re(R"((?:\s|x)*end)");
    const auto m = re.search(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin(text), 0u);
    std::string quoted = "\"" + std::string(6 << 20, 'q') + "\"";
    const Regex string_re(R"("(?:\\.|[^"])*")");
    EXPECT_TRUE(string_re.full_match(quoted));
}

} // namespace
} // namespace tarnwell::runtime
