#include "localization/catalogue.hpp"
#include "localization/duration_text.hpp"
#include "localization/message.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <set>

using namespace tarnwell::localization;
using tarnwell::testing::ScopedEnv;

namespace {

// Every key once, both languages filled, the same placeholders in both: a translation that drops
// or renames one would show the raw placeholder or lose the value.
TEST(Catalogue, BothLanguagesHaveTheSameKeysAndPlaceholders) {
    const auto& entries = text_entries();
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

// Every language gets every column in catalogue order with that column's width; the labels and
// descriptions come from the language asked for, English for any language but German.
TEST(Catalogue, ColumnsInBothLanguages) {
    const auto& definitions = column_definitions();
    ASSERT_FALSE(definitions.empty());
    for (const char* language : { "de", "de-AT", "en", "fr" }) {
        const bool german = std::string(language).rfind("de", 0) == 0;
        const auto cols = columns(language);
        ASSERT_EQ(cols.size(), definitions.size()) << language;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const auto& d = definitions[i];
            EXPECT_EQ(cols[i].name, d.name);
            EXPECT_EQ(cols[i].width, d.width) << d.name;
            EXPECT_EQ(cols[i].label, german ? d.label_de : d.label_en) << language << d.name;
            EXPECT_EQ(cols[i].description, german ? d.description_de : d.description_en)
                << language << d.name;
        }
    }
    // The two languages really differ, so the test above can tell them apart.
    std::size_t differing = 0;
    for (const auto& d : definitions)
        differing += std::string(d.label_de) != d.label_en;
    EXPECT_GT(differing, 0u);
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

TEST(Messages, WholeSentencesInEachLanguageWithValuesAsTheyAre) {
    struct Case {
        Message message;
        std::string de, en;
    };
    const Case cases[] = {
        { { "progress_preparing" }, "Codex-Aufgaben werden vorbereitet", "Preparing Codex tasks" },
        { { "progress_titles", { { "count", "12" } } }, "12 Titel aus dem lokalen Index gelesen",
            "12 titles read from the local index" },
        { { "progress_session_files", { { "done", "3" }, { "total", "7" } } },
            "Sitzungsdateien: 3 von 7", "Session files: 3 of 7" },
        // A folder named with the template's own German words stays as it is.
        { { "progress_workspaces",
              { { "done", "1" }, { "total", "2" }, { "folder", "/home/a/Notizen von Anna" } } },
            "Arbeitsordner: 1 von 2 · /home/a/Notizen von Anna",
            "Workspaces: 1 of 2 · /home/a/Notizen von Anna" },
        // … and so does one that looks like a placeholder or another message.
        { { "progress_workspaces",
              { { "done", "1" }, { "total", "1" }, { "folder", "/x/{total}/Sitzungsdateien: 1" } } },
            "Arbeitsordner: 1 von 1 · /x/{total}/Sitzungsdateien: 1",
            "Workspaces: 1 of 1 · /x/{total}/Sitzungsdateien: 1" },
        { { "compact_success" }, "Kontext erfolgreich komprimiert",
            "Context compacted successfully" },
        { { "no_such_key" }, "no_such_key", "no_such_key" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render(c.message, "de"), c.de) << c.message.key;
        EXPECT_EQ(render(c.message, "de-AT"), c.de) << c.message.key;
        EXPECT_EQ(render(c.message, "en"), c.en) << c.message.key;
    }
}

TEST(DurationText, HoursMinutesSecondsRoundedHalfToEven) {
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
