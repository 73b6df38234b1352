#pragma once
// Archive, unarchive and compaction in the window without the toolkit: the texts of its boxes and
// status line (from the catalogue), the progress figures of a compaction, and the result after one
// task was replaced.

#include "compaction/operations.hpp"
#include "model/task_record.hpp"
#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::presentation {

std::string select_one_active_text(std::string_view language);
std::string select_one_text(std::string_view language);
std::string wait_for_operation_text(std::string_view language);
std::string same_archive_state_text(std::string_view language);
std::string compact_success_text(std::string_view language);
// Failure texts of the rereads (the reread runs on a worker, so the language of that moment).
std::string task_reread_failed_text(std::string_view language);
std::string changed_task_reread_failed_text(std::string_view language);

// `compaction_refresh_failed`: the sentence, an empty line and the error.
std::string compaction_refresh_error_text(std::string_view error, std::string_view language);
// A box text for the status line: every line break becomes a space.
std::string one_line(std::string_view text);

// A CompactionError's text in language, chosen by its kind; what Codex itself said (its error
// message, its last error output, a method name) is inserted as it is.
std::string compaction_error_text(
    const compaction::CompactionError& error, std::string_view language);

// The detail of a failed operation: a CompactionError's text as it is (already in the
// language), `unexpected_error` for anything else. The window's archive failures carry no prefix;
// the command line uses this for both operations.
std::string compaction_failure_detail(
    std::string_view error, bool compaction_error, std::string_view language);
std::string compaction_failed_status(std::string_view detail, std::string_view language);
std::string compaction_failed_box(std::string_view detail, std::string_view language);
std::string archive_failed_status(std::string_view detail, std::string_view language);
std::string archive_failed_box(std::string_view detail, std::string_view language);

// Writing the snapshot or the current exports failed after the task was replaced: the table
// already shows the new record.
std::string publish_failed_text(std::string_view error, std::string_view language);

// The progress area during a compaction.
struct CompactionView {
    double value; // 0 … 96: the bar never passes 96 % before the receipt
    std::string percent_text;
    std::string message; // in the interface's language
    std::string time_text;
};
CompactionView compaction_view(const compaction::CompactionProgress& progress,
    const runtime::DateTime& now, std::string_view language);
// `estimated_eta` with the ETA as HH:MM:SS and the local time ETA seconds after now.
std::string estimated_eta_text(
    double eta_seconds, const runtime::DateTime& now, std::string_view language);

// The task list with the refreshed record in place of the one with its id, sorted by size
// (largest first), ties by last activity (latest first).
std::vector<model::TaskRecord> replace_task(
    std::vector<model::TaskRecord> tasks, const model::TaskRecord& refreshed);
// The result after one task was replaced: counts from the previous result where there is one.
scanner::ScanResult replaced_result(std::vector<model::TaskRecord> tasks,
    const scanner::ScanResult* previous, const runtime::DateTime& now);

} // namespace tarnwell::presentation
