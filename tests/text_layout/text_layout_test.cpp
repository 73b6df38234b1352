#include "text_layout/text_layout.hpp"

#include <gtest/gtest.h>

using namespace tarnwell::text_layout;

namespace {

TEST(WrapText, Cases) {
    struct Case {
        std::string text;
        int width, max_lines;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "Hallo Welt wie geht es", 8, 2, "Hallo\nWelt…" },
        { "Abcdefghijkl", 8, 2, "Abcdefghijkl" }, { "Abcdefghijkl", 8, 1, "…" },
        { "Tokens gesamt", 7, 2, "Tokens\ngesamt" }, { "Letzte Aktivität", 7, 2, "Letzte…" },
        { "", 8, 2, "" }, { "     ", 8, 2, "" }, { "Hallo\nWelt", 20, 2, "Hallo Welt" },
        { "a\r\nb", 20, 2, "a  b" }, { "  Hallo", 20, 2, "  Hallo" },
        { "kurz", 2, 2, "kurz" }, // width below 6 acts as 6
        { "eins zwei drei", 6, 0, "eins…" }, // max_lines below 1 acts as 1
        { "C:\\Users\\Ana\\Projekte\\tarnwell", 8, 2, "C:\\Users\\Ana\\Projekte\\tarnwell" },
        { "kurz C:\\Users\\Ana\\Projekte", 8, 2,
            "kurz…" }, // the path would be line 2: mark on line 1
        { "a\tb", 20, 2, "a       b" }, { "Größe der Ordner", 6, 3, "Größe\nder\nOrdner" },
        { "x          y", 8, 2, "x\ny" }, // a blank run too wide for any line
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_text(c.text, c.width, "de", c.max_lines), c.expected)
            << c.text << " / " << c.width;
}

TEST(FitVisibleWidths, SqueezeAndSpread) {
    EXPECT_EQ(fit_visible_widths({ "a", "b" }, { { "a", 100 }, { "b", 100 } },
                  { { "a", 300 }, { "b", 100 } }, 300),
        (std::map<std::string, int> { { "a", 200 }, { "b", 100 } }));
    EXPECT_EQ(fit_visible_widths(
                  { "a", "b" }, { { "a", 50 }, { "b", 50 } }, { { "a", 100 }, { "b", 300 } }, 500),
        (std::map<std::string, int> { { "a", 125 }, { "b", 375 } }));
    // Less room than the minimum total: the minimum widths.
    EXPECT_EQ(fit_visible_widths(
                  { "a", "b" }, { { "a", 40 }, { "b", 60 } }, { { "a", 80 }, { "b", 90 } }, 10),
        (std::map<std::string, int> { { "a", 40 }, { "b", 60 } }));
    // Exactly the preferred total: unchanged.
    EXPECT_EQ(fit_visible_widths({ "a" }, { { "a", 10 } }, { { "a", 50 } }, 50),
        (std::map<std::string, int> { { "a", 50 } }));
    // Rounding half to even in the squeeze: 0.5 ratio on odd spans.
    EXPECT_EQ(
        fit_visible_widths({ "a", "b" }, { { "a", 0 }, { "b", 0 } }, { { "a", 5 }, { "b", 3 } }, 5),
        (std::map<std::string, int> { { "a", 2 }, { "b", 2 } })); // 2.5 and 1.5 both round to 2
}

TEST(FitVisibleWidths, RepeatedAndHiddenColumns) {
    const auto widths
        = fit_visible_widths({ "a", "b", "a" }, { { "a", 10 }, { "b", 10 }, { "hidden", 10 } },
            { { "a", 20 }, { "b", 20 }, { "hidden", 20 } }, 100);
    EXPECT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths.at("a") + widths.at("b"), 100);
    EXPECT_EQ(widths.count("hidden"), 0u);
    EXPECT_TRUE(fit_visible_widths({}, {}, {}, 500).empty());
}

} // namespace
