// The small text helpers every layer shares: trimming, terminal widths and CSV fields.

#include "runtime/text.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using namespace tarnwell::runtime;

namespace {

TEST(TrimAscii, OnlyTheSixAsciiBlanksAtEitherEnd) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        { "", "" },
        { " \t\n\r\f\v", "" },
        { "  1.2.3\r\n", "1.2.3" },
        { "\va b\f", "a b" }, // inner blanks stay
        { "x", "x" },
        // Not ASCII white space: a no-break space, U+001F, NUL.
        { "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0" },
        { "\x1Fx\x1F", "\x1Fx\x1F" },
        { std::string("\0x\0", 3), std::string("\0x\0", 3) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_ascii(c.text), c.trimmed) << c.text;
}

TEST(TrimAscii, TheRightEndAlone) {
    const struct {
        std::string text;
        std::string trimmed;
    } cases[] = {
        { "", "" },
        { " \t\n\r\f\v", "" },
        { "  1.2.3\r\n", "  1.2.3" },
        { "a b \xC2\xA0", "a b \xC2\xA0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_ascii_right(c.text), c.trimmed) << c.text;
}

TEST(TrimUnicode, WhiteSpaceAsStrIsspaceKnowsIt) {
    // Every code point str.isspace() accepts, with the neighbours of each range.
    const char32_t spaces[] = { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85,
        0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000 };
    const char32_t others[] = { 0x00, 0x08, 0x0E, 0x1B, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F,
        0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10FFFF };
    for (const char32_t cp : spaces) {
        EXPECT_TRUE(is_unicode_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
        std::string text;
        append_utf8(text, cp);
        EXPECT_EQ(trim_unicode(text + "x" + text), "x")
            << std::hex << static_cast<std::uint32_t>(cp);
    }
    for (const char32_t cp : others) {
        EXPECT_FALSE(is_unicode_space(cp)) << std::hex << static_cast<std::uint32_t>(cp);
        std::string text;
        append_utf8(text, cp);
        EXPECT_EQ(trim_unicode(text), text) << std::hex << static_cast<std::uint32_t>(cp);
    }
}

TEST(TrimUnicode, BothEndsAndTheRightEndOnly) {
    const struct {
        std::string text;
        std::string both;
        std::string right;
    } cases[] = {
        { "", "", "" },
        { " \t\xE3\x80\x80\xC2\x85", "", "" },
        { "  a b  ", "a b", "  a b" },
        { "\xE2\x80\xA8x\xE2\x80\xA9", "x", "\xE2\x80\xA8x" },
        { "\xC2\xA0Gr\xC3\xB6\xC3\x9F"
          "e\xE2\x80\x80",
            "Gr\xC3\xB6\xC3\x9F"
            "e",
            "\xC2\xA0Gr\xC3\xB6\xC3\x9F"
            "e" },
        // A four-byte character next to the white space is kept whole.
        { " \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80", " \xF0\x9F\x98\x80" },
        // Bytes that are no valid UTF-8 are no white space, even where they would decode to one:
        // an overlong blank, a no-break space without its lead byte, a cut sequence.
        { "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0" },
        { "\xA0x ", "\xA0x", "\xA0x" },
        { " x \xE2\x80", "x \xE2\x80", " x \xE2\x80" },
        { " \x80\x80\x80\x80", "\x80\x80\x80\x80", " \x80\x80\x80\x80" },
        { " \xC2", "\xC2", " \xC2" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode(c.text), c.both) << c.text;
        EXPECT_EQ(trim_unicode_right(c.text), c.right) << c.text;
    }
}

TEST(TerminalWidth, CutCountsCodePointsAndMarksTheCut) {
    const struct {
        std::string text;
        std::size_t width;
        std::string cut;
    } cases[] = {
        { "abc", 3, "abc" },
        { "abcd", 3, "ab\u2026" },
        { "ab", 1, "\u2026" },
        { "a", 0, "" },
        { "", 0, "" },
        // Widths in characters, not bytes: "Größe" is five wide and seven bytes long.
        { "Gr\xC3\xB6\xC3\x9F"
          "e",
            5,
            "Gr\xC3\xB6\xC3\x9F"
            "e" },
        { "Gr\xC3\xB6\xC3\x9F"
          "e",
            4, "Gr\xC3\xB6\u2026" },
        { "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80\u2026" },
        // An invalid byte is one wide, as utf8_length counts it.
        { "a\xFF"
          "bc",
            3, "a\xFF\u2026" },
    };
    for (const auto& c : cases) {
        const std::string cut = cut_to_width(c.text, c.width);
        EXPECT_EQ(cut, c.cut) << c.text << " / " << c.width;
        EXPECT_LE(utf8_length(cut), c.width) << c.text << " / " << c.width;
    }
}

TEST(TerminalWidth, PadFillsToTheWidthOnEitherSide) {
    const struct {
        std::string text;
        std::size_t width;
        std::string left;
        std::string right;
    } cases[] = {
        { "ab", 4, "ab  ", "  ab" },
        { "", 2, "  ", "  " },
        { "abc", 3, "abc", "abc" },
        { "abcdef", 3, "abcdef", "abcdef" }, // never cut
        { "Gr\xC3\xB6\xC3\x9F"
          "e",
            6,
            "Gr\xC3\xB6\xC3\x9F"
            "e ",
            " Gr\xC3\xB6\xC3\x9F"
            "e" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pad_to_width(c.text, c.width, Align::left), c.left) << c.text;
        EXPECT_EQ(pad_to_width(c.text, c.width, Align::right), c.right) << c.text;
    }
}

TEST(CsvField, QuotedOnlyWhenTheFieldNeedsIt) {
    const struct {
        std::string field;
        char delimiter;
        std::string written;
    } cases[] = {
        { "plain", ',', "plain" },
        { "", ',', "" },
        { "a,b", ',', "\"a,b\"" },
        { "a,b", ';', "a,b" },
        { "a;b", ';', "\"a;b\"" },
        { "a\tb", '\t', "\"a\tb\"" },
        { "\"", ',', "\"\"\"\"" },
        { "say \"hi\"", ';', "\"say \"\"hi\"\"\"" },
        { "cr\r", ',', "\"cr\r\"" },
        { "\nlf", '\t', "\"\nlf\"" },
        { "' = + - @", ',', "' = + - @" },
        // Invalid UTF-8 is repaired before the field is written, quoted or not.
        { "a\xFF"
          "b",
            ',',
            "a\xEF\xBF\xBD"
            "b" },
        { "\xE2\x82,", ',', "\"\xEF\xBF\xBD,\"" },
    };
    for (const auto& c : cases) {
        // Appended after what the record holds so far.
        std::string out = "x;";
        append_csv_field(out, c.field, c.delimiter);
        EXPECT_EQ(out, "x;" + c.written) << c.field << " / delimiter " << int(c.delimiter);
    }
}

} // namespace
