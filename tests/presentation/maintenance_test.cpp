// The window's maintenance decisions without the window: the replaced result, the texts of its
// boxes and status line, the failure details and the progress figures of a compaction.

#include "presentation/maintenance.hpp"
#include "presentation/progress.hpp"

#include <functional>
#include <gtest/gtest.h>

using namespace tarnwell;
using namespace tarnwell::presentation;

namespace {

model::TaskRecord record(std::string id, std::int64_t bytes, int day, std::int64_t files = 1) {
    model::TaskRecord t;
    t.task_id = std::move(id);
    t.storage_bytes = bytes;
    t.activity_at = runtime::from_civil({ 2025, 3, day, 10, 0, 0, 0 }, 0);
    t.session_files = files;
    return t;
}

std::vector<std::string> ids(const std::vector<model::TaskRecord>& tasks) {
    std::vector<std::string> out;
    for (const auto& t : tasks)
        out.push_back(t.task_id);
    return out;
}

} // namespace

TEST(MaintenanceResult, ReplacesOneRecordAndSortsBySizeThenActivity) {
    const std::vector<model::TaskRecord> tasks
        = { record("a", 300, 1), record("b", 200, 2), record("c", 100, 3) };
    auto grown = record("c", 200, 3);
    grown.title = "new";
    const auto replaced = replace_task(tasks, grown);
    // c and b have the same size now: the later activity comes first.
    EXPECT_EQ(ids(replaced), (std::vector<std::string> { "a", "c", "b" }));
    EXPECT_EQ(replaced[1].title, "new");
    // An id that is not in the list changes nothing but the order.
    EXPECT_EQ(ids(replace_task(tasks, record("x", 999, 1))),
        (std::vector<std::string> { "a", "b", "c" }));
}

TEST(MaintenanceResult, CountsComeFromThePreviousResultWhereThereIsOne) {
    const std::vector<model::TaskRecord> tasks = { record("a", 300, 1, 2), record("b", 200, 2, 3) };
    const auto now = runtime::from_civil({ 2025, 3, 9, 12, 0, 0, 0 }, 3600);

    scanner::ScanResult previous;
    previous.indexed_tasks = 7;
    previous.matched_tasks = 5;
    previous.session_files_seen = 11;
    previous.scanned_files = 4;
    previous.cached_files = -3;
    previous.errors = { "kaputt" };
    const auto after = replaced_result(tasks, &previous, now);
    EXPECT_EQ(after.indexed_tasks, 7);
    EXPECT_EQ(after.matched_tasks, 2);
    EXPECT_EQ(after.session_files_seen, 11);
    EXPECT_EQ(after.scanned_files, 1);
    EXPECT_EQ(after.cached_files, 0);
    EXPECT_EQ(after.errors, std::vector<std::string> { "kaputt" });
    EXPECT_EQ(after.generated_at, now);
    EXPECT_EQ(after.tasks, tasks);

    const auto first = replaced_result(tasks, nullptr, now);
    EXPECT_EQ(first.indexed_tasks, 2);
    EXPECT_EQ(first.session_files_seen, 5);
    EXPECT_EQ(first.cached_files, 0);
    EXPECT_TRUE(first.errors.empty());
}

TEST(MaintenanceTexts, CompactionErrorsSayTheirKindInTheLanguage) {
    using compaction::CompactionError;
    using Kind = compaction::CompactionErrorKind;
    struct Case {
        Kind kind;
        std::string detail, de, en;
    };
    const Case cases[] = {
        { Kind::task_running, "",
            "Die Aufgabe arbeitet gerade. Warten Sie auf das Ende der laufenden Antwort und "
            "versuchen Sie es erneut.",
            "This task is currently running. Wait for the active response to finish." },
        { Kind::codex_not_found, "",
            "Die lokale Codex-Befehlszeile wurde nicht gefunden. Installieren oder aktualisieren "
            "Sie Codex und starten Sie die Übersicht danach neu.",
            "The local Codex command line was not found. Install or update Codex and then "
            "restart the overview." },
        { Kind::time_limit, "", "Die Codex-Komprimierung hat das Zeitlimit überschritten.",
            "The Codex compaction exceeded its time limit." },
        { Kind::not_completed, "", "Codex hat die Komprimierung nicht abgeschlossen.",
            "Codex did not complete the compaction." },
        // Codex's own words are not translated, German ones included.
        { Kind::codex_error, "Die Aufgabe arbeitet gerade", "Die Aufgabe arbeitet gerade",
            "Die Aufgabe arbeitet gerade" },
        { Kind::interface_closed, "", "Die lokale Codex-Schnittstelle wurde unerwartet beendet.",
            "The local Codex interface ended unexpectedly." },
        { Kind::interface_closed, "panic: {message}",
            "Die lokale Codex-Schnittstelle wurde unerwartet beendet.\n\npanic: {message}",
            "The local Codex interface ended unexpectedly.\n\npanic: {message}" },
        { Kind::line_too_long, "",
            "Die lokale Codex-Schnittstelle hat eine Zeile von mehr als 64 MiB gesendet; der "
            "Vorgang wurde abgebrochen.",
            "The local Codex interface sent a line of more than 64 MiB; the operation was "
            "cancelled." },
        { Kind::message_too_deep, "",
            "Die lokale Codex-Schnittstelle hat eine zu tief verschachtelte Nachricht gesendet; "
            "der Vorgang wurde abgebrochen.",
            "The local Codex interface sent a message nested too deeply; the operation was "
            "cancelled." },
        { Kind::request_timeout, "thread/read", "Zeitüberschreitung bei thread/read.",
            "Timed out waiting for thread/read." },
    };
    for (const auto& c : cases) {
        const CompactionError error(c.kind, c.detail);
        EXPECT_EQ(error.what(), c.de) << c.en;
        EXPECT_EQ(compaction_error_text(error, "de"), c.de);
        EXPECT_EQ(compaction_error_text(error, "en"), c.en);
    }
}

TEST(MaintenanceTexts, FailureDetails) {
    struct Case {
        std::string error;
        bool compaction_error;
        std::string language, compaction;
    };
    const Case cases[] = {
        { "Codex sagt nein", true, "de", "Codex sagt nein" },
        { "Codex says no", true, "en", "Codex says no" },
        { "disk full", false, "de", "Unerwarteter Fehler: disk full" },
        { "disk full", false, "en", "Unexpected error: disk full" },
        // Only the kind of a CompactionError makes a refusal; words in another failure do not.
        { "x arbeitet gerade", false, "en", "Unexpected error: x arbeitet gerade" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compaction_failure_detail(c.error, c.compaction_error, c.language), c.compaction)
            << c.error;
    EXPECT_EQ(compaction_failed_status("d", "de"), "Komprimierung fehlgeschlagen: d");
    EXPECT_EQ(compaction_failed_box("d", "en"), "Codex could not compact the context:\n\nd");
    EXPECT_EQ(archive_failed_status("d", "de"), "Der Archivstatus konnte nicht geändert werden: d");
    EXPECT_EQ(archive_failed_box("d", "en"), "The archive status could not be changed:\n\nd");
}

// Each function says its own sentence in each language; one that took a neighbour's key would
// still read well, so every one is pinned.
TEST(MaintenanceTexts, EachBoxAndStatusTextInBothLanguages) {
    struct Case {
        std::function<std::string(std::string_view language)> text;
        std::string de, en;
    };
    const Case cases[] = {
        { select_one_active_text, "Bitte markieren Sie genau eine aktive Codex-Aufgabe.",
            "Select exactly one active Codex task." },
        { select_one_text, "Bitte markieren Sie genau eine Codex-Aufgabe.",
            "Select exactly one Codex task." },
        { wait_for_operation_text, "Bitte warten Sie, bis der laufende Vorgang abgeschlossen ist.",
            "Wait until the current operation has finished." },
        { same_archive_state_text, "Diese Aufgabe hat den gewählten Archivstatus bereits.",
            "This task already has the selected archive status." },
        { compact_success_text,
            "Codex hat den aktiven Gesprächskontext zusammengefasst. Genau diese Aufgabe wurde "
            "sofort neu eingelesen.",
            "Codex compacted the active conversation context. Exactly this task was reread "
            "immediately." },
        { task_reread_failed_text, "Die Aufgabe konnte nicht neu eingelesen werden.",
            "The task could not be reread." },
        { changed_task_reread_failed_text,
            "Die geänderte Aufgabe konnte nicht neu eingelesen werden.",
            "The changed task could not be reread." },
        { [](std::string_view l) { return compaction_refresh_error_text("e", l); },
            "Die Komprimierung wurde abgeschlossen, aber die sofortige Aktualisierung dieser "
            "Aufgabe ist fehlgeschlagen:\n\ne",
            "Compaction completed, but the immediate refresh of this task failed:\n\ne" },
        { [](std::string_view l) { return compaction_failed_status("d", l); },
            "Komprimierung fehlgeschlagen: d", "Compaction failed: d" },
        { [](std::string_view l) { return compaction_failed_box("d", l); },
            "Codex konnte den Kontext nicht komprimieren:\n\nd",
            "Codex could not compact the context:\n\nd" },
        { [](std::string_view l) { return publish_failed_text("e", l); },
            "Die Tabelle zeigt den neuen Stand der Aufgabe, aber der Snapshot oder die aktuellen "
            "Exportdateien konnten nicht geschrieben werden:\n\ne",
            "The table shows the task's new state, but the snapshot or the current export files "
            "could not be written:\n\ne" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text("de"), c.de);
        EXPECT_EQ(c.text("en"), c.en);
    }
}

// An error or detail comes from outside (a file system, Codex): braces that look like the
// sentence's own placeholders and line breaks reach the box as they are.
TEST(MaintenanceTexts, InsertedErrorsStayAsTheyAre) {
    const std::string odd = "{error} {detail}\nin /tmp/{x}";
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        { compaction_failure_detail(odd, false, "de"), "Unerwarteter Fehler: " + odd },
        { compaction_failure_detail(odd, true, "en"), odd },
        { compaction_failed_status(odd, "en"), "Compaction failed: " + odd },
        { compaction_failed_box(odd, "de"),
            "Codex konnte den Kontext nicht komprimieren:\n\n" + odd },
        { compaction_refresh_error_text(odd, "en"),
            "Compaction completed, but the immediate refresh of this task failed:\n\n" + odd },
        { archive_failed_status(odd, "en"), "The archive status could not be changed: " + odd },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST(MaintenanceTexts, OneLineReplacesEveryLineBreak) {
    EXPECT_EQ(one_line("a:\n\nb\r\nc\rd"), "a:  b c d");
    EXPECT_EQ(one_line(compaction_refresh_error_text("kaputt", "en")),
        "Compaction completed, but the immediate refresh of this task failed:  kaputt");
}

TEST(MaintenanceProgress, CompactionViewClampsTranslatesAndEstimates) {
    const auto now = runtime::from_civil({ 2025, 3, 1, 9, 59, 0, 0 }, 0); // 10:59:00 in Berlin
    struct Case {
        double percent;
        std::optional<double> eta;
        std::string language;
        double value;
        std::string percent_text, message, time;
    };
    const Case cases[] = {
        { 100, 0.0, "de", 96, "96 %", "Kontext erfolgreich komprimiert",
            "ETA ca. 00:00:00 · Ende ca. 10:59:00" },
        { -5, std::nullopt, "de", 0, "0 %", "Kontext erfolgreich komprimiert",
            "ETA wird berechnet · Endzeit wird berechnet" },
        { 67.5, 75.0, "de", 67.5, "68 %", "Kontext erfolgreich komprimiert",
            "ETA ca. 00:01:15 · Ende ca. 11:00:15" },
        { 45, 3661.0, "en", 45, "45 %", "Context compacted successfully",
            "ETA approx. 01:01:01 · Finish approx. 12:00:01" },
    };
    for (const auto& c : cases) {
        const auto view = compaction_view(
            compaction::CompactionProgress { c.percent, compaction::STAGE_DONE, c.eta }, now,
            c.language);
        EXPECT_EQ(view.value, c.value);
        EXPECT_EQ(view.percent_text, c.percent_text);
        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.time_text, c.time);
    }
    EXPECT_EQ(compaction_view({ 30, compaction::STAGE_SUMMARIZE, 1.0 }, now, "en").message,
        "Codex is summarizing the conversation context");
    EXPECT_EQ(compaction_view({ 30, compaction::STAGE_SUMMARIZE, 1.0 }, now, "de").message,
        "Codex fasst den bisherigen Gesprächskontext zusammen");
}
