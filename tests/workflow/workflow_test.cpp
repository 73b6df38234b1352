// The shrink workflow's texts: the prompts, the overview and the hand-off draft in both languages.

#include "support/test_support.hpp"
#include "workflow/workflow.hpp"

#include <gtest/gtest.h>

using namespace tarnwell;
using namespace tarnwell::workflow;

namespace {

// Figures chosen to show the formatting: 123456789 bytes / 1048576 ≈ 117.74 gives "117,7 MB", and
// 1234567 gives "1.234.567". The English overview below expects the same number format.
model::TaskRecord task(std::string workspace = "/home/ada/projekt") {
    model::TaskRecord t;
    t.task_id = "0199b000-0000-7000-8000-000000000001";
    t.title = "Brücke \"Nord\" planen";
    t.workspace = std::move(workspace);
    t.storage_bytes = 123456789;
    t.total_tokens = 1234567;
    t.context_tokens = 175000;
    t.context_window = 200000;
    t.context_percent = 87.5;
    return t;
}

// Splits on '\n' and keeps empty pieces: a text ending in '\n' yields a trailing empty element, a
// text without one yields a single element, and an empty text yields one empty element.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Builds a time from civil fields with a zero offset, so the value is given in UTC.
runtime::DateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return runtime::from_civil({ year, month, day, hour, minute, second, 0 }, 0);
}

} // namespace

TEST(Workflow, HandoffFileNameIsTheSameInBothLanguages) {
    // The hand-off file name is the same German name in both languages.
    EXPECT_EQ(HANDOFF_FILENAME, "WIEDEREINSTIEG-CODEX.md");
}

TEST(Workflow, PromptsFillTitleWorkspaceFileAndIdExactly) {
    const auto t = task();
    // The title sits inside „…“ quotes, and its own straight quotes are kept unchanged.
    EXPECT_EQ(closing_prompt(t, "de"),
        "Bereite die Aufgabe „Brücke \"Nord\" planen“ für einen sicheren Wechsel in eine neue "
        "Codex-Aufgabe vor. Arbeite im Ordner /home/ada/projekt. Erstelle oder aktualisiere dort "
        "die Datei WIEDEREINSTIEG-CODEX.md. Dokumentiere darin vollständig und konkret: Ziel und "
        "Entscheidungen, aktuellen Stand, geänderte und wichtige Dateien, laufende Prozesse oder "
        "lokale Server, ausgeführte Tests mit Ergebnis, bekannte Fehler und Risiken, offene "
        "Punkte sowie die nächsten sicheren Schritte. Nenne genaue Pfade und Befehle. Prüfe den "
        "realen Iststand vor dem Schreiben. Lösche, verschiebe, veröffentliche oder beende "
        "nichts allein für diese Übergabe. Antworte abschließend mit einer kompakten "
        "Zusammenfassung und dem vollständigen Pfad der Wiedereinstiegsdatei.");
    EXPECT_EQ(closing_prompt(t, "en"),
        "Prepare the task “Brücke \"Nord\" planen” for a safe hand-off to a new Codex task. Work "
        "in /home/ada/projekt. Create or update WIEDEREINSTIEG-CODEX.md there. Record the goal "
        "and decisions, current state, changed and important files, running processes or local "
        "servers, tests and results, known errors and risks, open items, and the next safe "
        "steps. Use exact paths and commands and verify the real state first. Do not delete, "
        "move, publish or stop anything solely for this hand-off. End with a compact summary and "
        "the full path of the hand-off file.");
    EXPECT_EQ(continuation_prompt(t, "de"),
        "Setze die frühere Codex-Aufgabe „Brücke \"Nord\" planen“ in einer neuen, kleinen "
        "Aufgabe fort. Wechsle zuerst nach /home/ada/projekt und lies WIEDEREINSTIEG-CODEX.md "
        "vollständig. Prüfe anschließend die dort genannten Dateien, Prozesse, Tests und offenen "
        "Punkte gegen den aktuellen lokalen Iststand. Fasse kurz zusammen, was bestätigt ist und "
        "was sich geändert hat, und arbeite danach am ersten noch offenen sicheren Schritt "
        "weiter. Die frühere Aufgaben-ID 0199b000-0000-7000-8000-000000000001 dient nur als "
        "Referenz. Lösche oder überschreibe keine Altdaten ohne ausdrücklichen Auftrag.");
    EXPECT_EQ(continuation_prompt(t, "en"),
        "Continue the previous Codex task “Brücke \"Nord\" planen” in a new, small task. First "
        "switch to /home/ada/projekt and read WIEDEREINSTIEG-CODEX.md completely. Verify the "
        "named files, processes, tests and open items against the current local state. Briefly "
        "summarize what is confirmed and what changed, then continue with the first open safe "
        "step. The previous task ID 0199b000-0000-7000-8000-000000000001 is for reference only. "
        "Do not delete or overwrite old data without explicit instruction.");
}

TEST(Workflow, WithoutWorkspaceThePromptsUseTheFallbackPhrases) {
    const auto t = task("");
    struct Case {
        std::string text, phrase;
    };
    // With no workspace, a fixed phrase takes the folder's place inside the same sentence.
    const Case cases[] = {
        { closing_prompt(t, "de"),
            "Arbeite im Ordner den tatsächlichen Arbeitsordner dieser "
            "Aufgabe. Erstelle" },
        { closing_prompt(t, "en"), "Work in the actual workspace for this task. Create" },
        { continuation_prompt(t, "de"),
            "Wechsle zuerst nach den in der Wiedereinstiegsdatei genannten Arbeitsordner und "
            "lies" },
        { continuation_prompt(t, "en"),
            "First switch to the workspace named in the hand-off file and read" },
    };
    for (const auto& c : cases)
        EXPECT_NE(c.text.find(c.phrase), std::string::npos) << c.text;
}

TEST(Workflow, AnyLanguageButEnglishIsGerman) {
    const auto t = task();
    // Only the exact "en" selects English; "EN", "en-US", empty and any other text fall back to
    // German.
    for (const char* language : { "de", "", "fr", "EN", "en-US" })
        EXPECT_EQ(closing_prompt(t, language), closing_prompt(t, "de")) << language;
}

TEST(Workflow, OverviewHasFiveLinesAnEmptyLineAndTheParagraph) {
    const auto de = lines_of(workflow_overview(task(), "de"));
    ASSERT_EQ(de.size(), 7u);
    EXPECT_EQ(de[0], "Ausgewählte Aufgabe: Brücke \"Nord\" planen");
    EXPECT_EQ(de[1], "Sitzungsgröße: 117,7 MB");
    EXPECT_EQ(de[2], "Tokens gesamt: 1.234.567");
    // German adds a level word and puts a space before %; the English line below has neither.
    EXPECT_EQ(de[3], "Letzter Kontext: 175.000 von 200.000 Tokens (87.5 %, hoch)");
    EXPECT_EQ(de[4], "Arbeitsordner: /home/ada/projekt");
    EXPECT_EQ(de[5], "");
    EXPECT_EQ(de[6],
        "Eine direkte Komprimierung fasst den aktiven Gesprächskontext derselben Aufgabe "
        "zusammen und schafft dort Platz. Sie verkleinert weder die Sitzungsdatei noch die "
        "kumulierten Tokenzähler. Für sehr große, unübersichtliche oder fachlich wechselnde "
        "Arbeiten bleibt der sicherste Weg eine kompakte Wiedereinstiegsdatei, eine neue Aufgabe "
        "im selben Arbeitsordner und erst nach erfolgreicher Prüfung das optionale Archivieren "
        "der alten Aufgabe.");

    const auto en = lines_of(workflow_overview(task(""), "en"));
    ASSERT_EQ(en.size(), 7u);
    EXPECT_EQ(en[0], "Selected task: Brücke \"Nord\" planen");
    EXPECT_EQ(en[1], "Session size: 117,7 MB");
    EXPECT_EQ(en[2], "Total tokens: 1.234.567");
    EXPECT_EQ(en[3], "Latest context: 175.000 of 200.000 tokens (87.5%)");
    EXPECT_EQ(en[4], "Workspace: not detected");
    EXPECT_EQ(en[6],
        "Direct compaction summarizes this task's active conversation context. It does not "
        "shrink the session file or cumulative token counters. For very large or confusing "
        "work, a verified hand-off file and a new task in the same workspace remains the safest "
        "path.");
    EXPECT_EQ(lines_of(workflow_overview(task(""), "de"))[4], "Arbeitsordner: nicht ermittelt");
}

TEST(Workflow, ContextPercentHasOneDecimalAndTheLevelWord) {
    struct Case {
        double percent;
        const char* text;
        const char* level;
    };
    // 49.96 prints as "50.0" but stays "niedrig", so the level compares the unrounded value. The
    // cases place the "erhöht" threshold above 49.96 and at most 74.94. Values above 100 are not
    // capped: 123.45 prints as "123.5".
    const Case cases[] = {
        { 0.0, "0.0", "niedrig" },
        { 49.96, "50.0", "niedrig" }, // the word follows the value, the figure its rounding
        { 74.94, "74.9", "erhöht" },
        { 87.5, "87.5", "hoch" },
        { 100.0, "100.0", "sehr hoch" },
        { 123.45, "123.5", "sehr hoch" },
    };
    for (const auto& c : cases) {
        auto t = task();
        t.context_percent = c.percent;
        EXPECT_EQ(percent_one_decimal(c.percent), c.text);
        EXPECT_EQ(lines_of(workflow_overview(t, "de"))[3],
            std::string("Letzter Kontext: 175.000 von 200.000 Tokens (") + c.text + " %, " + c.level
                + ")");
    }
}

TEST(Workflow, HandoffDraftGerman) {
    // 09:15:30 UTC must show as 10:15:30, so the test expects the local zone to be one hour ahead
    // of UTC at this time, with its standard-time name.
    const std::string draft = handoff_draft(task(), utc(2025, 3, 1, 9, 15, 30), "de");
    ASSERT_EQ(draft.back(), '\n');
    // The draft ends with exactly one '\n', which is cut off before splitting, so no trailing
    // empty line is compared.
    ASSERT_NE(draft.substr(draft.size() - 2), "\n\n");
    const auto lines = lines_of(draft.substr(0, draft.size() - 1));
    const std::vector<std::string> expected = {
        "# Wiedereinstieg Codex",
        "",
        "> Automatisch vorbereiteter Entwurf. Die alte Codex-Aufgabe soll die offenen Felder "
        "gegen den realen Iststand prüfen und vervollständigen.",
        "",
        "## Aufgabe",
        "",
        "- Titel: Brücke \"Nord\" planen",
        "- Aufgaben-ID: 0199b000-0000-7000-8000-000000000001",
        "- Arbeitsordner: `/home/ada/projekt`",
        "- Entwurf erstellt: 2025-03-01 10:15:30 " + tarnwell::testing::local_zone_name(false),
        "- Sitzungsgröße: 117,7 MB",
        "- Tokens gesamt: 1.234.567",
        "- Letzter Kontext: 175.000 von 200.000 Tokens (87.5 %, hoch)",
        "",
        "## Ziel und wichtige Entscheidungen",
        "",
        "- [ ] Von der alten Aufgabe vervollständigen lassen.",
        "",
        "## Aktueller, lokal geprüfter Stand",
        "",
        "- [ ] Geänderte und wichtige Dateien mit vollständigen Pfaden nennen.",
        "- [ ] Laufende Prozesse, GUI-Fenster und lokale Server nennen.",
        "- [ ] Zuletzt ausgeführte Tests und ihre Ergebnisse nennen.",
        "",
        "## Bekannte Fehler und Risiken",
        "",
        "- [ ] Von der alten Aufgabe vervollständigen lassen.",
        "",
        "## Offene Punkte und nächste sichere Schritte",
        "",
        "1. [ ] Von der alten Aufgabe vervollständigen lassen.",
        "",
        "## Prüfung für die neue Aufgabe",
        "",
        "- [ ] Diese Datei vollständig lesen.",
        "- [ ] Genannte Dateien und Prozesse gegen den aktuellen lokalen Iststand prüfen.",
        "- [ ] Abweichungen dokumentieren, bevor Änderungen fortgesetzt werden.",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Workflow, HandoffDraftEnglishWithoutWorkspaceInSummerTime) {
    // 22:05:09 UTC becomes 00:05:09 on the next day: the local zone must be two hours ahead in
    // summer, and the conversion must carry into the date.
    const std::string draft = handoff_draft(task(""), utc(2025, 7, 1, 22, 5, 9), "en");
    const auto lines = lines_of(draft.substr(0, draft.size() - 1));
    // 37 lines, the same layout as the German draft, including the placeholder for a missing
    // workspace.
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines[0], "# Resume Codex work");
    EXPECT_EQ(lines[2],
        "> Automatically prepared draft. The previous Codex task must verify and complete every "
        "open field against the real state.");
    EXPECT_EQ(lines[4], "## Task");
    EXPECT_EQ(lines[6], "- Title: Brücke \"Nord\" planen");
    EXPECT_EQ(lines[7], "- Task ID: 0199b000-0000-7000-8000-000000000001");
    EXPECT_EQ(lines[8], "- Workspace: `not detected`");
    EXPECT_EQ(lines[9], "- Draft created: 2025-07-02 00:05:09 " + tarnwell::testing::local_zone_name(true));
    EXPECT_EQ(lines[10], "- Session size: 117,7 MB");
    EXPECT_EQ(lines[11], "- Total tokens: 1.234.567");
    EXPECT_EQ(lines[12], "- Latest context: 175.000 of 200.000 tokens (87.5%)");
    EXPECT_EQ(lines[14], "## Goal and important decisions");
    EXPECT_EQ(lines[16], "- [ ] Complete in the previous task.");
    EXPECT_EQ(lines[18], "## Current locally verified state");
    EXPECT_EQ(lines[20], "- [ ] Name changed and important files with full paths.");
    EXPECT_EQ(lines[21], "- [ ] Name running processes, GUI windows and local servers.");
    EXPECT_EQ(lines[22], "- [ ] Name the latest tests and their results.");
    EXPECT_EQ(lines[24], "## Known errors and risks");
    EXPECT_EQ(lines[26], "- [ ] Complete in the previous task.");
    EXPECT_EQ(lines[28], "## Open items and next safe steps");
    EXPECT_EQ(lines[30], "1. [ ] Complete in the previous task.");
    EXPECT_EQ(lines[32], "## Checks for the new task");
    EXPECT_EQ(lines[34], "- [ ] Read this file completely.");
    EXPECT_EQ(lines[35], "- [ ] Verify named files and processes against the current local state.");
    EXPECT_EQ(lines[36], "- [ ] Record discrepancies before continuing changes.");
    // Empty lines separate each heading from its items and each section from the next.
    for (int empty : { 1, 3, 5, 13, 15, 17, 19, 23, 25, 27, 29, 31, 33 })
        EXPECT_EQ(lines[empty], "") << empty;
}

TEST(Workflow, HandoffDraftDefaultsToNow) {
    const auto before = runtime::now_utc();
    const auto lines = lines_of(handoff_draft(task(), std::nullopt, "de"));
    const auto after = runtime::now_utc();
    const std::string stamp = lines.at(9);
    // Both ends of the call, so a second boundary between them cannot fail the test.
    auto line_for
        = [](const runtime::DateTime& t) { return lines_of(handoff_draft(task(), t, "de")).at(9); };
    // Drafts built for the times just before and just after the call bracket it, so the stamp must
    // equal one of them.
    EXPECT_TRUE(stamp == line_for(before) || stamp == line_for(after)) << stamp;
}
