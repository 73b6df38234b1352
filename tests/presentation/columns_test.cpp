// Column decisions without the window: moving by heading, wrap flags, the width plan, headings and
// the texts of the header menu, status line and heading tooltip.

#include "presentation/columns.hpp"
#include "runtime/text.hpp"

#include <gtest/gtest.h>

namespace tarnwell::presentation {
namespace {

using Names = std::vector<std::string>;

TEST(Columns, DragThresholdIsTwelvePixelsEitherWay) {
    EXPECT_FALSE(is_header_drag(100, 111));
    EXPECT_FALSE(is_header_drag(100, 89));
    EXPECT_TRUE(is_header_drag(100, 112));
    EXPECT_TRUE(is_header_drag(100, 88));
}

TEST(Columns, MovedColumnIsInsertedBeforeTheTarget) {
    const Names abcd { "a", "b", "c", "d" };
    struct Case {
        const char* source;
        const char* target;
        std::optional<Names> expected;
    };
    const std::vector<Case> cases {
        { "a", "c", Names { "b", "a", "c", "d" } }, { "d", "b", Names { "a", "d", "b", "c" } },
        { "a", "b", Names { "a", "b", "c", "d" } }, // onto the next heading: stays
        { "a", "d", Names { "b", "c", "a", "d" } }, { "c", "a", Names { "c", "a", "b", "d" } },
        { "b", "b", std::nullopt }, { "x", "b", std::nullopt }, // hidden source
        { "a", "x", std::nullopt }, // hidden target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " onto " + c.target);
        EXPECT_EQ(moved_columns(abcd, c.source, c.target), c.expected);
    }
}

TEST(Columns, WrapAllTouchesDisplayedTextColumnsAndClearsNumbers) {
    std::map<std::string, bool> wrap { { "workspace", true }, { "storage", true } };
    set_all_wrap_flags(wrap, { "title", "storage", "activity" }, true);
    EXPECT_TRUE(wrap["title"]);
    EXPECT_TRUE(wrap["activity"]);
    EXPECT_FALSE(wrap["storage"]);
    EXPECT_TRUE(wrap["workspace"]); // hidden: keeps its flag
    EXPECT_FALSE(wrap["status"]);
    set_all_wrap_flags(wrap, { "title", "storage", "activity" }, false);
    EXPECT_FALSE(wrap["title"]);
    EXPECT_FALSE(wrap["activity"]);
    EXPECT_TRUE(wrap["workspace"]);
}

// One pixel per character keeps the figures readable.
int one_per_char(const std::string& text) {
    return static_cast<int>(runtime::utf8_to_u32(text).size());
}

RowTexts row_with(const std::map<std::string, std::string>& cells) {
    RowTexts row;
    for (const auto& [name, text] : cells)
        row[static_cast<std::size_t>(column_index(name))] = text;
    return row;
}

struct PlanFixture {
    Names visible { "title", "workspace", "storage" };
    std::map<std::string, std::string> labels { { "title", "Titel" }, { "workspace", "Ordner" },
        { "storage", "Speicher" } };
    // title needs 600 px (capped at 390), the path 250 px with folder names of at most 130,
    // storage 160 px: preferred widths 390 + 250 + 160 = 800.
    std::vector<RowTexts> rows {
        row_with({ { "title", std::string(582, 'x') },
            { "workspace", "/" + std::string(100, 'a') + "/" + std::string(130, 'b') },
            { "storage", std::string(142, '1') } }),
        row_with({ { "title", "short words only" }, { "workspace", "" }, { "storage", "7" } }),
    };
};

TEST(Columns, OptimisedWidthsGrowInProportionToFillTheTable) {
    PlanFixture f;
    const auto plan = optimized_widths(f.visible, f.labels, f.rows, one_per_char, 1000);
    EXPECT_EQ(plan.preferred,
        (std::map<std::string, int> {
            { "title", 390 }, { "workspace", 250 }, { "storage", 160 } }));
    // A path counts by its folder names: the longest is 130 + 18.
    EXPECT_EQ(plan.minimum,
        (std::map<std::string, int> { { "title", 155 }, { "workspace", 148 }, { "storage", 58 } }));
    // 200 px extra: 97 and 62 (rounded down), the last column takes the remaining 41.
    EXPECT_EQ(plan.widths,
        (std::map<std::string, int> {
            { "title", 487 }, { "workspace", 312 }, { "storage", 201 } }));
}

TEST(Columns, OptimisedWidthsSqueezeBetweenMinimumAndPreferred) {
    PlanFixture f;
    const auto plan = optimized_widths(f.visible, f.labels, f.rows, one_per_char, 500);
    EXPECT_EQ(plan.widths,
        (std::map<std::string, int> { { "title", 229 }, { "workspace", 180 }, { "storage", 90 } }));
    // Below the minimum total every column gets its minimum.
    const auto tight = optimized_widths(f.visible, f.labels, f.rows, one_per_char, 100);
    EXPECT_EQ(tight.widths, tight.minimum);
}

TEST(Columns, OptimisedWidthCapsAndMinimums) {
    const std::map<std::string, std::string> labels { { "storage", "Speicher" },
        { "status", "Status" }, { "activity", "Letzte Aktivität" }, { "title", "Titel" } };
    const std::vector<RowTexts> rows { row_with(
        { { "storage", std::string(300, '9') }, { "status", std::string(300, 's') },
            { "activity", "01.03.2025 10:00:00" }, { "title", "" } }) };
    const auto plan = optimized_widths(
        { "storage", "status", "activity", "title" }, labels, rows, one_per_char, 0);
    EXPECT_EQ(plan.preferred.at("storage"), 175);
    EXPECT_EQ(plan.minimum.at("storage"), 58);
    EXPECT_EQ(plan.minimum.at("status"), 155); // longest word capped at 155
    EXPECT_EQ(plan.preferred.at("status"), 110); // below its minimum: the minimum wins when fitted
    EXPECT_EQ(plan.widths.at("status"), 155);
    EXPECT_EQ(plan.minimum.at("activity"), 72);
    EXPECT_EQ(plan.preferred.at("activity"), 72); // natural 19 + 18 is below the minimum
    EXPECT_EQ(plan.preferred.at("title"), 72);
    // A column not in the visible list is never part of the plan.
    EXPECT_EQ(plan.widths.count("workspace"), 0u);
}

TEST(Columns, HeadingsWrapToAnEighthOfTheWidth) {
    EXPECT_EQ(heading_text("Tokens gesamt", 60), "Tokens\ngesamt");
    EXPECT_EQ(heading_text("Letzte Aktivität", 60), "Letzte…");
    EXPECT_EQ(heading_text("Letzte Aktivität", 160), "Letzte Aktivität");
    EXPECT_EQ(heading_text("Nr.", 10), "Nr.");
}

TEST(Columns, WrapEntryAndStatusTextsInBothLanguages) {
    EXPECT_EQ(current_column_wrap_label("Titel", "de"), "Umbruch der aktuellen Spalte \"Titel\"");
    EXPECT_EQ(current_column_wrap_label("Title", "en"), "Wrap current column \u201cTitle\u201d");
    EXPECT_EQ(column_wrap_status("Titel", true, "de"),
        "Umbruch der Spalte \"Titel\" wurde eingeschaltet");
    EXPECT_EQ(column_wrap_status("Titel", false, "de"),
        "Umbruch der Spalte \"Titel\" wurde ausgeschaltet");
    EXPECT_EQ(column_wrap_status("Title", true, "en"),
        "Wrapping for column \u201cTitle\u201d was enabled");
    EXPECT_EQ(column_wrap_status("Title", false, "en"),
        "Wrapping for column \u201cTitle\u201d was disabled");
}

// A label is the user's heading text: quotes and braces in it are inserted as they are.
TEST(Columns, LabelsAreInsertedAsTheyAre) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        { current_column_wrap_label("\"{label}\"", "de"),
            "Umbruch der aktuellen Spalte \"\"{label}\"\"" },
        { column_wrap_status("{label}", true, "en"),
            "Wrapping for column \u201c{label}\u201d was enabled" },
        { column_wrap_status("", false, "de"), "Umbruch der Spalte \"\" wurde ausgeschaltet" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(Columns, HeadingTooltipHasFourLines) {
    EXPECT_EQ(header_tooltip_text("Nr.", "Laufende Nummer", "row_number", "de"),
        "Nr.\nLaufende Nummer\nDie laufende Nummer folgt immer der aktuellen Filterung und "
        "Sortierung.\nZiehen: Spalte verschieben. Rand ziehen: Breite ändern. Rechtsklick: "
        "Spaltenmenü.");
    EXPECT_EQ(header_tooltip_text("Tokens\ntotal", "", "tokens", "en"),
        "Tokens\ntotal\nThis column shows a task value.\nClick: sort by this column.\nDrag: move "
        "column. Drag edge: resize. Right-click: column menu.");
    // The other pairings: the third line follows the column, the second the description.
    EXPECT_EQ(header_tooltip_text("Größe", "", "storage", "de"),
        "Größe\nDiese Spalte zeigt einen Aufgabenwert.\nKlicken: nach dieser Spalte "
        "sortieren.\nZiehen: Spalte verschieben. Rand ziehen: Breite ändern. Rechtsklick: "
        "Spaltenmenü.");
    EXPECT_EQ(header_tooltip_text("No.", "Sequential number", "row_number", "en"),
        "No.\nSequential number\nThe sequential number always follows the current filtering and "
        "sorting.\nDrag: move column. Drag edge: resize. Right-click: column menu.");
}

} // namespace
} // namespace tarnwell::presentation
