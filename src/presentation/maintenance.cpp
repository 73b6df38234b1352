#include "presentation/maintenance.hpp"

#include "localization/catalogue.hpp"
#include "localization/duration_text.hpp"
#include "localization/message.hpp"
#include "presentation/progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnwell::presentation {

std::string select_one_active_text(std::string_view language) {
    return localization::tr(language, "select_one_active");
}

std::string select_one_text(std::string_view language) {
    return localization::tr(language, "select_one");
}

std::string wait_for_operation_text(std::string_view language) {
    return localization::tr(language, "wait_for_operation");
}

std::string same_archive_state_text(std::string_view language) {
    return localization::tr(language, "same_archive_state");
}

std::string compact_success_text(std::string_view language) {
    return localization::tr(language, "compact_success_reread");
}

std::string task_reread_failed_text(std::string_view language) {
    return localization::tr(language, "task_reread_failed");
}

std::string changed_task_reread_failed_text(std::string_view language) {
    return localization::tr(language, "changed_task_reread_failed");
}

std::string compaction_refresh_error_text(std::string_view error, std::string_view language) {
    return localization::tr(
        language, "compaction_refresh_failed", { { "error", std::string(error) } });
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // a CR LF pair is one line break
        out += (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    }
    return out;
}

std::string compaction_error_text(
    const compaction::CompactionError& error, std::string_view language) {
    return localization::render(error.message(), language);
}

std::string compaction_failure_detail(
    std::string_view error, bool compaction_error, std::string_view language) {
    if (!compaction_error)
        return localization::tr(language, "unexpected_error", { { "error", std::string(error) } });
    return std::string(error);
}

std::string compaction_failed_status(std::string_view detail, std::string_view language) {
    return localization::tr(
        language, "compaction_failed_status", { { "detail", std::string(detail) } });
}

std::string compaction_failed_box(std::string_view detail, std::string_view language) {
    return localization::tr(
        language, "compaction_failed_box", { { "detail", std::string(detail) } });
}

std::string archive_failed_status(std::string_view detail, std::string_view language) {
    return localization::tr(language, "archive_failed") + ": " + std::string(detail);
}

std::string archive_failed_box(std::string_view detail, std::string_view language) {
    return localization::tr(language, "archive_failed") + ":\n\n" + std::string(detail);
}

std::string publish_failed_text(std::string_view error, std::string_view language) {
    return localization::tr(language, "publish_failed", { { "error", std::string(error) } });
}

std::string estimated_eta_text(
    double eta_seconds, const runtime::DateTime& now, std::string_view language) {
    const double eta = std::max(0.0, eta_seconds);
    runtime::DateTime end = now;
    end.utc += std::chrono::microseconds(static_cast<std::int64_t>(std::llround(eta * 1e6)));
    return localization::tr(language, "estimated_eta",
        { { "eta", localization::duration_text(eta) }, { "end", clock_text(end) } });
}

CompactionView compaction_view(const compaction::CompactionProgress& progress,
    const runtime::DateTime& now, std::string_view language) {
    CompactionView view;
    view.value = std::clamp(progress.percent, 0.0, 96.0);
    if (std::isnan(view.value))
        view.value = 0;
    view.percent_text = percent_text(view.value);
    view.message = localization::render(progress.message, language);
    view.time_text = progress.eta_seconds ? estimated_eta_text(*progress.eta_seconds, now, language)
                                          : localization::tr(language, "eta_pending");
    return view;
}

std::vector<model::TaskRecord> replace_task(
    std::vector<model::TaskRecord> tasks, const model::TaskRecord& refreshed) {
    for (auto& task : tasks)
        if (task.task_id == refreshed.task_id) {
            task = refreshed;
            break;
        }
    std::stable_sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) {
        if (a.storage_bytes != b.storage_bytes)
            return a.storage_bytes > b.storage_bytes;
        return a.activity_at > b.activity_at;
    });
    return tasks;
}

scanner::ScanResult replaced_result(std::vector<model::TaskRecord> tasks,
    const scanner::ScanResult* previous, const runtime::DateTime& now) {
    scanner::ScanResult out;
    out.matched_tasks = static_cast<std::int64_t>(tasks.size());
    if (previous) {
        out.indexed_tasks = previous->indexed_tasks;
        out.session_files_seen = previous->session_files_seen;
        out.cached_files = std::max<std::int64_t>(previous->cached_files, 0);
        out.errors = previous->errors;
    } else {
        out.indexed_tasks = out.matched_tasks;
        for (const auto& task : tasks)
            out.session_files_seen += task.session_files;
        out.cached_files = 0;
    }
    out.scanned_files = 1;
    out.generated_at = now;
    out.tasks = std::move(tasks);
    return out;
}

} // namespace tarnwell::presentation
