// The help texts: choice of language, headings, the fixed sentences each tab must carry, and the
// layout rules (capital headings, "• " bullets, label lines) that the help window relies on.

#include "help_content/help_content.hpp"
#include "runtime/text.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <sstream>

using namespace tarnwell;
using namespace tarnwell::help_content;

namespace {

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::istringstream in { std::string(text) };
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool is_heading(const std::string& line) {
    bool letter = false;
    for (char32_t c : runtime::utf8_to_u32(line)) {
        if ((c >= U'a' && c <= U'z') || c == U'ä' || c == U'ö' || c == U'ü' || c == U'ß')
            return false;
        if ((c >= U'A' && c <= U'Z') || c == U'Ä' || c == U'Ö' || c == U'Ü')
            letter = true;
    }
    return letter;
}

std::vector<std::string> headings(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(text))
        if (is_heading(line))
            out.push_back(line);
    return out;
}

struct Section {
    const char* name;
    std::string_view text;
    std::vector<std::string> headings;
    std::vector<std::string> sentences;
};

std::vector<Section> sections() {
    return {
        { "COLUMN_HELP", COLUMN_HELP, { "SPALTEN UND HERKUNFT" },
            { "Die Grenzen sind Entscheidungshilfen, keine technische Sperre.", "E:\\codex",
                "„Live“ oder „Archiv“" } },
        { "COLUMN_HELP_EN", COLUMN_HELP_EN, { "COLUMNS AND SOURCES" },
            { "Depending on the Codex log, these can be part of input and must not be blindly "
              "added to total tokens.",
                "Low is below 50%, elevated 50–<75%, high 75–<90%, and very high from 90%.",
                "it does not prove completion",
                "Archiving does not shrink context or session data and does not reset token "
                "counters." } },
        { "RELATION_HELP", RELATION_HELP,
            { "ZUSAMMENHÄNGE RICHTIG LESEN", "FESTSTEHENDE SUMMENZEILE" },
            { "als Durchschnitt", "Ordneranzahl, Ordnergröße und Dateianzahl" } },
        { "RELATION_HELP_EN", RELATION_HELP_EN, { "READING THE RELATIONSHIPS", "PINNED TOTAL ROW" },
            { "the most important signal for compaction or a clean hand-off",
                "since adding percentages would mislead" } },
        { "SHRINK_HELP", SHRINK_HELP,
            { "EINE SEHR GROSSE AUFGABE SICHER VERKLEINERN", "DIREKT KOMPRIMIEREN",
                "KONTROLLIERT IN EINE NEUE AUFGABE WECHSELN", "WIRKUNG" },
            { "„Entarchivieren“", "WIEDEREINSTIEG-CODEX.md", "„Übergabe vorbereiten“",
                "Codex-Aufgaben werden weder erstellt noch gelöscht." } },
        { "SHRINK_HELP_EN", SHRINK_HELP_EN,
            { "SAFELY REDUCE A VERY LARGE TASK", "COMPACT DIRECTLY",
                "MOVE TO A NEW TASK WITH A VERIFIED HAND-OFF" },
            { "Unarchive", "WIEDEREINSTIEG-CODEX.md", "never overwritten" } },
        { "OPERATION_HELP", OPERATION_HELP, { "BEDIENUNG", "DATEN UND DATENSCHUTZ" },
            { "Ohne erzwungene Aktualisierung werden vollständige Ordnerwerte höchstens 15 Minuten "
              "wiederverwendet.",
                "Export: vollständige Daten in CSV, TXT, JSON, XML, ODS oder XLS schreiben.",
                "F1: diese ausführliche Hilfe öffnen.",
                "Die tägliche Versionsprüfung überträgt ausschließlich eine zufällige UUID4 an die "
                "öffentliche Versionsdatei; Aufgaben, Pfade, Größen und Tokenwerte werden nicht "
                "gesendet.",
                "Codex-Aufgaben werden weder erstellt noch gelöscht.", "„Datei → Beenden“" } },
        { "OPERATION_HELP_EN", OPERATION_HELP_EN, { "OPERATION" },
            { "The interface starts in German only when Windows reports German; otherwise it "
              "starts in English. The Language menu changes the saved choice.",
                "At startup, the app checks the public versions.json at most once per calendar "
                "day. Only the random installation UUID is sent; task names, paths, sizes and "
                "token values remain local. A 90-day deadline starts only after a newer version "
                "was successfully detected. A failed request alone never starts the deadline.",
                "right-aligned", "File → Exit" } },
    };
}

} // namespace

TEST(HelpSections, EnglishOnlyForExactlyEn) {
    const auto en = help_sections("en");
    EXPECT_EQ(en[0], COLUMN_HELP_EN);
    EXPECT_EQ(en[1], RELATION_HELP_EN);
    EXPECT_EQ(en[2], SHRINK_HELP_EN);
    EXPECT_EQ(en[3], OPERATION_HELP_EN);
    for (const char* other : { "de", "", "EN", "en-US", "fr" }) {
        const auto de = help_sections(other);
        EXPECT_EQ(de[0], COLUMN_HELP) << other;
        EXPECT_EQ(de[1], RELATION_HELP) << other;
        EXPECT_EQ(de[2], SHRINK_HELP) << other;
        EXPECT_EQ(de[3], OPERATION_HELP) << other;
    }
}

TEST(HelpTexts, HeadingsSentencesAndLayout) {
    for (const auto& s : sections()) {
        SCOPED_TRACE(s.name);
        const auto lines = lines_of(s.text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], s.headings.front());
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(headings(s.text), s.headings);
        // A section heading stands alone between empty lines.
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (is_heading(lines[i])) {
                EXPECT_EQ(lines[i - 1], "") << lines[i];
                EXPECT_EQ(lines[i + 1], "") << lines[i];
            }
        for (const auto& sentence : s.sentences)
            EXPECT_NE(s.text.find(sentence), std::string_view::npos) << sentence;
        for (const auto& line : lines) {
            EXPECT_EQ(line.find_first_of("\t\r"), std::string::npos) << line;
            EXPECT_NE(line.back(), ' ') << line;
            if (line.rfind("•", 0) == 0) {
                EXPECT_EQ(line.rfind("• ", 0), 0u) << line;
            }
        }
        EXPECT_NE(s.text.back(), '\n');
    }
}

TEST(HelpTexts, EnglishIsShorterThanGerman) {
    const auto de = help_sections("de");
    const auto en = help_sections("en");
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LT(runtime::utf8_length(en[i]) * 10, runtime::utf8_length(de[i]) * 9) << i;
}

TEST(HelpTexts, ColumnEntriesInTableOrder) {
    // German: a label line, then its paragraph, entries separated by empty lines.
    const std::vector<std::string> german { "Nr.", "Aufgabe", "Größe", "Tokens gesamt",
        "Eingabe, Cache, Ausgabe, Reasoning", "Letzter Kontext", "Kontext %", "Letzte Aktivität",
        "Arbeitsordner", "Ordnergröße / Dateien", "Status" };
    const auto lines = lines_of(COLUMN_HELP);
    std::vector<std::string> labels;
    for (std::size_t i = 4; i + 1 < lines.size(); ++i)
        if (lines[i - 1].empty() && !lines[i].empty() && !lines[i + 1].empty()) {
            labels.push_back(lines[i]);
            EXPECT_TRUE(i + 2 >= lines.size() || lines[i + 2].empty()) << lines[i];
        }
    EXPECT_EQ(labels, german);

    // English: one line per column, "Label: explanation".
    const std::vector<std::string> english { "No.", "Task", "Size", "Total tokens", "Input",
        "Cache", "Output", "Reasoning", "Latest context", "Context %", "Last activity", "Workspace",
        "Folder size / files", "Status" };
    std::vector<std::string> english_labels;
    for (const auto& line : lines_of(COLUMN_HELP_EN)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos && colon < 24)
            english_labels.push_back(line.substr(0, colon));
    }
    EXPECT_EQ(english_labels, english);
}

TEST(ContactAddress, SettingWinsOverTheBuiltInAddress) {
    std::string built_in;
    {
        tarnwell::testing::ScopedEnv unset("TARNWELL_CONTACT_ADDRESS", std::nullopt);
        built_in = contact_address();
        EXPECT_NE(built_in.find('@'), std::string::npos);
    }
    {
        tarnwell::testing::ScopedEnv set("TARNWELL_CONTACT_ADDRESS", "hilfe@example.org");
        EXPECT_EQ(contact_address(), "hilfe@example.org");
    }
    tarnwell::testing::ScopedEnv empty("TARNWELL_CONTACT_ADDRESS", "");
    EXPECT_EQ(contact_address(), built_in);
}
