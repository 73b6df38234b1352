#include "presentation/detail.hpp"

#include "localization/catalogue.hpp"
#include "presentation/task_table.hpp"
#include "runtime/numbers.hpp"
#include "runtime/time.hpp"

#include <algorithm>

namespace tarnwell::presentation {

std::string detail_block(const model::TaskRecord& t, std::string_view language) {
    using model::human_bytes;
    using model::human_number;
    const std::string lang(language);
    const std::string na = localization::tr(lang, "not_available");
    return localization::tr(lang, "detail_block",
        { { "title", t.title }, { "id", t.task_id }, { "size", human_bytes(t.storage_bytes) },
            { "bytes", std::to_string(t.storage_bytes) },
            { "total_tokens", human_number(t.total_tokens) },
            { "input_tokens", human_number(t.input_tokens) },
            { "cache_tokens", human_number(t.cached_input_tokens) },
            { "output_tokens", human_number(t.output_tokens) },
            { "reasoning_tokens", human_number(t.reasoning_tokens) },
            { "context_tokens", human_number(t.context_tokens) },
            { "context_window", human_number(t.context_window) },
            { "percent", runtime::format_fixed(t.context_percent, 1) },
            { "level", context_level_text(t.context_percent, language) },
            { "activity",
                runtime::display_datetime(t.activity_at, lang) + " "
                    + runtime::local_zone_name(t.activity_at) },
            { "workspace",
                t.workspace.empty() ? localization::tr(lang, "not_recorded") : t.workspace },
            { "folder_size", t.workspace_bytes ? human_bytes(*t.workspace_bytes) : na },
            { "folder_files", t.workspace_files ? human_number(*t.workspace_files) : na },
            { "session_files", std::to_string(t.session_files) },
            { "status", localization::tr(lang, t.archived ? "archive" : "active") } });
}

std::string detail_text(
    const std::vector<const model::TaskRecord*>& selected, std::string_view language) {
    if (selected.empty())
        return localization::tr(language, "none_selected");
    // The first 20 identifiers; those that name no task (nullptr) are skipped.
    std::string out;
    const std::size_t count = std::min(selected.size(), MAX_DETAIL_BLOCKS);
    for (std::size_t i = 0; i < count; ++i) {
        if (!selected[i])
            continue;
        if (!out.empty())
            out += "\n\n";
        out += detail_block(*selected[i], language);
    }
    return out;
}

TaskButtons task_buttons(const model::TaskRecord* selected, bool busy) {
    TaskButtons b;
    const bool usable = selected && !busy;
    b.shrink = usable;
    b.compact = usable;
    b.unarchive = usable && selected->archived;
    b.archive = usable && !selected->archived;
    b.compact_tip_key = selected && selected->archived ? "compact_archived_tip" : "compact_tip";
    return b;
}

std::string clipboard_text(
    const std::vector<std::string>& labels, const std::vector<std::vector<std::string>>& rows) {
    auto join = [](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i)
                line += '\t';
            line += cells[i];
        }
        return line;
    };
    std::string out = join(labels);
    for (const auto& row : rows)
        out += '\n' + join(row);
    return out;
}

std::string copied_status_text(std::size_t rows) {
    return std::to_string(rows) + " Aufgabe(n) in die Zwischenablage kopiert";
}

} // namespace tarnwell::presentation
