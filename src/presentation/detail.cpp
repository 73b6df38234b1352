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
    const bool de = language == "de";
    const std::string lang(language);
    const std::string percent = runtime::format_fixed(t.context_percent, 1);
    const std::string level = context_level_text(t.context_percent, language);
    const std::string when = runtime::display_datetime(t.activity_at, lang) + " "
        + runtime::local_zone_name(t.activity_at);
    const std::string folder
        = t.workspace.empty() ? localization::tr(lang, "not_recorded") : t.workspace;
    const std::string na = localization::tr(lang, "not_available");
    const std::string folder_size = t.workspace_bytes ? human_bytes(*t.workspace_bytes) : na;
    const std::string folder_files = t.workspace_files ? human_number(*t.workspace_files) : na;
    const std::string state = localization::tr(lang, t.archived ? "archive" : "active");
    std::string out;
    auto line = [&out](const std::string& text) {
        if (!out.empty())
            out += '\n';
        out += text;
    };
    if (de) {
        line("Aufgabe: " + t.title);
        line("ID: " + t.task_id);
        line("Größe: " + human_bytes(t.storage_bytes) + " (" + std::to_string(t.storage_bytes)
            + " Bytes)");
        line("Tokens gesamt: " + human_number(t.total_tokens));
        line("Eingabe-Tokens: " + human_number(t.input_tokens));
        line("Cache-Tokens: " + human_number(t.cached_input_tokens));
        line("Ausgabe-Tokens: " + human_number(t.output_tokens));
        line("Reasoning-Tokens: " + human_number(t.reasoning_tokens));
        line("Letzter Kontext: " + human_number(t.context_tokens) + " von "
            + human_number(t.context_window) + " Tokens (" + percent + " %, " + level + ")");
        line("Letzte Aktivität: " + when);
        line("Arbeitsordner: " + folder);
        line("Ordnergröße: " + folder_size);
        line("Dateien im Arbeitsordner: " + folder_files);
        line("Sitzungsdateien: " + std::to_string(t.session_files));
    } else {
        line("Task: " + t.title);
        line("ID: " + t.task_id);
        line("Size: " + human_bytes(t.storage_bytes) + " (" + std::to_string(t.storage_bytes)
            + " bytes)");
        line("Total tokens: " + human_number(t.total_tokens));
        line("Input tokens: " + human_number(t.input_tokens));
        line("Cache tokens: " + human_number(t.cached_input_tokens));
        line("Output tokens: " + human_number(t.output_tokens));
        line("Reasoning tokens: " + human_number(t.reasoning_tokens));
        line("Latest context: " + human_number(t.context_tokens) + " of "
            + human_number(t.context_window) + " tokens (" + percent + "%, " + level + ")");
        line("Last activity: " + when);
        line("Workspace: " + folder);
        line("Folder size: " + folder_size);
        line("Files in workspace: " + folder_files);
        line("Session files: " + std::to_string(t.session_files));
    }
    line("Status: " + state);
    return out;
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
