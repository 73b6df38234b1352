#pragma once
// The operations that change a Codex task through the app server: compaction of its context and
// moving it into or out of the archive; finding the Codex executable; the duration history.

#include "compaction/app_server_session.hpp"
#include "compaction/compaction_error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarnwell::compaction {

struct CompactionResult {
    const std::string task_id;
    const double duration_seconds = 0;
};

struct ArchiveResult {
    const std::string task_id;
    const bool archived = false;
    const double duration_seconds = 0;
};

struct CompactionProgress {
    const double percent = 0;
    const localization::Message message;
    const std::optional<double> eta_seconds;
    const bool estimated = true;
};

using StatusCallback = std::function<void(const CompactionProgress&)>;

// The stages of a compaction, in order.
inline const localization::Message STAGE_CHECK { "compact_stage_check" };
inline const localization::Message STAGE_START { "compact_stage_start" };
inline const localization::Message STAGE_INITIALIZE { "compact_stage_initialize" };
inline const localization::Message STAGE_CROSS_CHECK { "compact_stage_cross_check" };
inline const localization::Message STAGE_LOAD { "compact_stage_load" };
inline const localization::Message STAGE_SEND { "compact_stage_send" };
inline const localization::Message STAGE_PREPARE { "compact_stage_prepare" };
inline const localization::Message STAGE_SUMMARIZE { "compact_stage_summarize" };
inline const localization::Message STAGE_FINISH { "compact_stage_finish" };
inline const localization::Message STAGE_DONE { "compact_success" };

inline constexpr double DEFAULT_DURATION_SECONDS = 90;
inline constexpr std::size_t ESTIMATE_RUNS = 20;
inline constexpr std::size_t KEPT_RUNS = 50;

// The absolute path (links resolved) of the Codex executable: TARNWELL_CODEX_EXE, then codex.exe
// or codex on PATH, then below LOCALAPPDATA. Throws CompactionError (codex_not_found) when none
// exists.
std::filesystem::path find_codex_executable();

// What to start for a found executable: npm's launch wrappers (codex.js, codex.cmd) are
// replaced by the native binary that they would start, where it lies beside them; anything else
// is started as it is.
std::filesystem::path _native_codex_binary(const std::filesystem::path& executable);

ArchiveResult set_task_archived(
    const std::string& task_id, bool archived, double timeout_seconds = 120);

CompactionResult compact_task(const std::string& task_id,
    const StatusCallback& status_callback = nullptr, double timeout_seconds = 900);

// True when the message is the notification `method` about a compaction item.
bool _is_context_compaction(const Json& message, const std::string& method);

std::filesystem::path _history_path();
double _estimated_duration_seconds();
void _remember_duration(const std::string& task_id, double duration_seconds);

// The expected work time of the compaction phase: T less the time spent before it, at least 15 s.
double _expected_work_seconds(double expected_total_seconds, double spent_seconds);

struct PhaseFigures {
    double percent;
    double eta_seconds;
};
// Estimated percentage and remaining time `elapsed` seconds into a compaction phase whose
// expected work time is `work`.
PhaseFigures _phase_figures(double elapsed, double work);

} // namespace tarnwell::compaction
