// The window's maintenance decisions without the window: the replaced result, the failure
// details and the progress figures of a compaction.

#include "presentation/maintenance.hpp"
#include "presentation/progress.hpp"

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
