#include "compaction/compaction_error.hpp"

namespace tarnwell::compaction {

namespace {

localization::Message message_of(CompactionErrorKind kind, const std::string& detail) {
    switch (kind) {
    case CompactionErrorKind::codex_not_found:
        return { "compaction_codex_not_found" };
    case CompactionErrorKind::task_running:
        return { "compaction_task_running" };
    case CompactionErrorKind::time_limit:
        return { "compaction_time_limit" };
    case CompactionErrorKind::not_completed:
        return { "compaction_not_completed" };
    case CompactionErrorKind::codex_error:
        return { "compaction_codex_error", { { "message", detail } } };
    case CompactionErrorKind::interface_closed:
        if (detail.empty())
            return { "compaction_interface_closed" };
        return { "compaction_interface_closed_output", { { "output", detail } } };
    case CompactionErrorKind::line_too_long:
        return { "compaction_line_too_long" };
    case CompactionErrorKind::message_too_deep:
        return { "compaction_message_too_deep" };
    case CompactionErrorKind::request_timeout:
        return { "compaction_request_timeout", { { "method", detail } } };
    }
    return { "compaction_codex_error", { { "message", detail } } };
}

} // namespace

CompactionError::CompactionError(CompactionErrorKind kind, std::string detail)
    : std::runtime_error(localization::render(message_of(kind, detail), "de"))
    , kind_(kind)
    , detail_(std::move(detail)) { }

localization::Message CompactionError::message() const {
    return message_of(kind_, detail_);
}

} // namespace tarnwell::compaction
