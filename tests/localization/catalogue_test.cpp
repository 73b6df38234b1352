#include "localization/catalogue.hpp"
#include "localization/progress_text.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <set>

using namespace tarnwell::localization;
using tarnwell::testing::ScopedEnv;

namespace {

TEST(Catalogue, BothLanguagesHaveTheSame109KeysAndPlaceholders) {
    const auto& entries = text_entries();
    ASSERT_EQ(entries.size(), 109u);
    std::set<std::string> keys;
    for (const auto& e : entries) {
        EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
        EXPECT_FALSE(std::string(e.de).empty()) << e.key;
        EXPECT_FALSE(std::string(e.en).empty()) << e.key;
        auto de = placeholders(e.de), en = placeholders(e.en);
        std::sort(de.begin(), de.end());
        std::sort(en.begin(), en.end());
        EXPECT_EQ(de, en) << e.key;
    }
    EXPECT_EQ(entries.front().key, std::string("app_title"));
    EXPECT_EQ(entries.back().key, std::string("update_required"));
}

TEST(Catalogue, SampleTextsAreExact) {
    EXPECT_EQ(tr("de", "data_preparing"), "Daten werden vorbereitet …");
    EXPECT_EQ(tr("de", "compact_archived_tip"),
        "Diese Aufgabe ist archiviert. Sie muss zuerst mit „Entarchivieren“ auf Live gesetzt "
        "werden; erst danach "
        "kann Codex ihren Kontext komprimieren.");
    EXPECT_EQ(tr("en", "archive_confirm", { { "title", "X" } }),
        "Archive task “X” now?\n\nThe app checks whether the task is running first. Archiving does "
        "not change "
        "or compact the conversation context.");
    EXPECT_EQ(tr("de", "help_title"), "Hilfe – Tarnwell");
}

TEST(Catalogue, ColumnsInBothLanguages) {
    const std::vector<std::pair<std::string, int>> expected {
        { "row_number", 58 },
        { "status", 85 },
        { "title", 310 },
        { "storage", 90 },
        { "tokens", 125 },
        { "input_tokens", 105 },
        { "cache_tokens", 105 },
        { "output_tokens", 105 },
        { "reasoning_tokens", 110 },
        { "context", 130 },
        { "percent", 145 },
        { "activity", 155 },
        { "workspace", 250 },
        { "workspace_size", 110 },
        { "workspace_files", 90 },
    };
    for (const char* language : { "de", "en", "fr" }) {
        const auto cols = columns(language);
        ASSERT_EQ(cols.size(), expected.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(cols[i].name, expected[i].first);
            EXPECT_EQ(cols[i].width, expected[i].second);
        }
    }
    const auto en = columns("en");
    EXPECT_EQ(en[0].label, "No.");
    EXPECT_EQ(en[0].description, "Sequential number of the currently visible and sorted row");
    EXPECT_EQ(columns("de-AT")[3].label, "Größe");
}

TEST(Language, Normalize) {
    for (const char* de : { "de", "DE", "de-AT", "de_CH", "Deutsch" })
        EXPECT_EQ(normalize_language(de), "de") << de;
    for (const char* en : { "en-US", "fr-FR", "", "d", "nl-NL" })
        EXPECT_EQ(normalize_language(en), "en") << en;
    EXPECT_EQ(normalize_language(), "en");
}

// The POSIX locale variables; Windows asks the system for the user's locale instead.
#ifndef _WIN32
TEST(Language, DetectionOrder) {
    struct Case {
        std::optional<std::string> tarnwell, lc_all, lc_messages, lang;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "en", "de_DE.UTF-8", {}, {}, "en" },
        { "", "de_DE.UTF-8", {}, {}, "de" },
        { {}, {}, "de_AT.UTF-8", "en_US.UTF-8", "de" },
        { {}, "", "", "de_CH.UTF-8", "de" },
        { {}, "C", {}, "de_DE.UTF-8", "en" },
        { {}, {}, {}, {}, "en" },
        { "Deutsch", {}, {}, {}, "de" },
    };
    for (const auto& c : cases) {
        ScopedEnv a("TARNWELL_LANGUAGE", c.tarnwell), b("LC_ALL", c.lc_all),
            m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
        EXPECT_EQ(detect_system_language(), c.expected);
    }
}
#endif

TEST(Translate, FallbacksAndPlaceholders) {
    EXPECT_EQ(tr("fr", "ready"), "Ready");
    EXPECT_EQ(tr("de", "ready"), "Bereit");
    EXPECT_EQ(tr("en", "no_such_key"), "no_such_key");
    EXPECT_EQ(tr("en", "visible_status",
                  { { "visible", "3" }, { "total", "10" }, { "folders", "2" },
                      { "duplicates", "1" }, { "subfolders", "0" }, { "unused", "x" } }),
        "3 of 10 tasks visible · 2 root folders; 1 duplicates and 0 subfolders not counted twice");
    // A value that looks like a placeholder is not expanded again.
    EXPECT_EQ(tr("de", "ended", { { "time", "{time}" } }), "Beendet {time}");
}

TEST(ProgressText, EnglishRenderingOfScanMessages) {
    const std::vector<std::pair<std::string, std::string>> cases {
        { "Codex-Aufgaben werden vorbereitet", "Preparing Codex tasks" },
        { "12 Titel aus dem lokalen Index gelesen", "12 titles read from the local index" },
        { "Sitzungsdateien: 3 von 7", "Session files: 3 of 7" },
        { "Arbeitsordner: 1 von 2 · /home/a von b", "Workspaces: 1 of 2 · /home/a of b" },
        { "Kontext erfolgreich komprimiert", "Context compacted successfully" },
        { "Etwas anderes", "Etwas anderes" },
    };
    for (const auto& [german, english] : cases) {
        EXPECT_EQ(scan_message(german, "en"), english);
        EXPECT_EQ(scan_message(german, "de"), german);
    }
}

TEST(ProgressText, DurationText) {
    const std::vector<std::pair<double, std::string>> cases {
        { 247, "00:04:07" },
        { 360000, "100:00:00" },
        { -3, "00:00:00" },
        { 0.5, "00:00:00" },
        { 1.5, "00:00:02" },
        { 59.4, "00:00:59" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(duration_text(seconds), text) << seconds;
}

} // namespace
