#include "presentation/task_table.hpp"

#include "localization/catalogue.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "text_layout/text_layout.hpp"

#include <algorithm>

namespace tarnwell::presentation {
namespace {

enum Col : std::size_t {
    row_number,
    status,
    title,
    storage,
    tokens,
    input_tokens,
    cache_tokens,
    output_tokens,
    reasoning_tokens,
    context,
    percent,
    activity,
    workspace,
    workspace_size,
    workspace_files
};

bool german(std::string_view language) {
    return localization::normalize_language(language) == "de";
}

// "80,0 % · hoch" / "80.0% · high"; key is `context_percent_level` or `context_average_level`.
std::string percent_with_level(std::string_view key, double value, std::string_view language) {
    std::string number = runtime::format_fixed(value, 1);
    if (german(language))
        std::replace(number.begin(), number.end(), '.', ',');
    return localization::tr(
        language, key, { { "percent", number }, { "level", context_level_text(value, language) } });
}

} // namespace

const std::array<std::string, COLUMN_COUNT>& column_names() {
    static const std::array<std::string, COLUMN_COUNT> names = [] {
        std::array<std::string, COLUMN_COUNT> out;
        const auto& defs = localization::column_definitions();
        for (std::size_t i = 0; i < COLUMN_COUNT && i < defs.size(); ++i)
            out[i] = defs[i].name;
        return out;
    }();
    return names;
}

int column_index(std::string_view name) {
    const auto& names = column_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

bool is_text_column(std::string_view name) {
    return name == "status" || name == "title" || name == "activity" || name == "workspace";
}

bool is_numeric_column(std::string_view name) {
    return column_index(name) >= 0 && !is_text_column(name);
}

std::string context_level_text(double value, std::string_view language) {
    std::string level = model::context_level(value);
    return german(language) ? level : model::context_level_english(level);
}

std::string task_cell_text(
    const TaskRecord& task, std::size_t row, std::size_t column, std::string_view language) {
    using model::human_bytes;
    using model::human_number;
    const std::string lang(language);
    switch (column) {
    case row_number:
        return human_number(static_cast<std::int64_t>(row));
    case status:
        return localization::tr(lang, task.archived ? "archive" : "active");
    case title:
        return task.title;
    case storage:
        return human_bytes(task.storage_bytes);
    case tokens:
        return human_number(task.total_tokens);
    case input_tokens:
        return human_number(task.input_tokens);
    case cache_tokens:
        return human_number(task.cached_input_tokens);
    case output_tokens:
        return human_number(task.output_tokens);
    case reasoning_tokens:
        return human_number(task.reasoning_tokens);
    case context:
        return human_number(task.context_tokens);
    case percent:
        return percent_with_level("context_percent_level", task.context_percent, language);
    case activity:
        return runtime::display_datetime(task.activity_at, lang);
    case workspace:
        return task.workspace;
    case workspace_size:
        return task.workspace_bytes ? human_bytes(*task.workspace_bytes) : "—";
    case workspace_files:
        return task.workspace_files ? human_number(*task.workspace_files) : "—";
    default:
        return {};
    }
}

RowTexts task_row_values(const TaskRecord& task, std::size_t row, std::string_view language) {
    RowTexts out;
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
        out[c] = task_cell_text(task, row, c, language);
    return out;
}

RowTexts summary_row_values(const model::TableSummary& s, std::string_view language) {
    using model::human_bytes;
    using model::human_number;
    RowTexts out;
    out[row_number] = "—";
    out[status] = localization::tr(language, "totals_states",
        { { "active", std::to_string(s.active_count) },
            { "archived", std::to_string(s.archived_count) } });
    out[title]
        = localization::tr(language, "totals_tasks", { { "count", std::to_string(s.task_count) } });
    out[storage] = human_bytes(s.storage_bytes);
    out[tokens] = human_number(s.total_tokens);
    out[input_tokens] = human_number(s.input_tokens);
    out[cache_tokens] = human_number(s.cached_input_tokens);
    out[output_tokens] = human_number(s.output_tokens);
    out[reasoning_tokens] = human_number(s.reasoning_tokens);
    out[context] = human_number(s.context_tokens);
    out[percent] = percent_with_level("context_average_level", s.average_context_percent, language);
    out[activity] = "—";
    out[workspace] = localization::tr(
        language, "totals_folders", { { "count", std::to_string(s.workspace_count) } });
    out[workspace_size] = human_bytes(s.workspace_bytes);
    out[workspace_files] = human_number(s.workspace_files);
    return out;
}

std::string normalized_query(std::string_view search_text) {
    return runtime::unicode_casefold(runtime::trim_unicode(search_text));
}

std::vector<TaskKeys> task_keys(const std::vector<TaskRecord>& tasks) {
    std::vector<TaskKeys> keys;
    keys.reserve(tasks.size());
    for (const auto& t : tasks)
        keys.push_back({ runtime::unicode_casefold(t.title), runtime::unicode_casefold(t.workspace),
            t.workspace.empty() ? std::string() : model::normalize_workspace(t.workspace) });
    return keys;
}

model::TableSummary summarize_positions(const std::vector<TaskRecord>& tasks,
    const std::vector<TaskKeys>& keys, const std::vector<std::size_t>& positions) {
    std::vector<const TaskRecord*> records;
    std::vector<const std::string*> workspace_keys;
    records.reserve(positions.size());
    workspace_keys.reserve(positions.size());
    for (std::size_t i : positions) {
        records.push_back(&tasks[i]);
        workspace_keys.push_back(&keys[i].workspace_key);
    }
    return model::summarize_tasks(records, workspace_keys);
}

std::vector<std::size_t> filter_tasks(const std::vector<TaskKeys>& keys, std::string_view query) {
    std::vector<std::size_t> out;
    out.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (query.empty() || keys[i].title.find(query) != std::string::npos
            || keys[i].workspace.find(query) != std::string::npos)
            out.push_back(i);
    }
    return out;
}

bool default_sort_reverse(std::string_view column) {
    return !(column == "title" || column == "status" || column == "workspace");
}

void sort_tasks(std::vector<std::size_t>& order, const std::vector<TaskRecord>& tasks,
    const std::vector<TaskKeys>& keys, std::string_view column, bool reverse) {
    const int c = column_index(column);
    if (c <= 0)
        return;
    auto sort_by = [&](auto key) {
        // Comparing with the operands swapped keeps ties in place in both directions.
        if (reverse)
            std::stable_sort(order.begin(), order.end(),
                [&](std::size_t a, std::size_t b) { return key(b) < key(a); });
        else
            std::stable_sort(order.begin(), order.end(),
                [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    };
    auto measured
        = [](const std::optional<std::int64_t>& v) -> std::int64_t { return v ? *v : -1; };
    switch (static_cast<Col>(c)) {
    // Byte-wise comparison of UTF-8 orders by code point.
    case title:
        sort_by([&](std::size_t i) -> const std::string& { return keys[i].title; });
        break;
    case workspace:
        sort_by([&](std::size_t i) -> const std::string& { return keys[i].workspace; });
        break;
    case status:
        sort_by([&](std::size_t i) { return tasks[i].archived; });
        break;
    case storage:
        sort_by([&](std::size_t i) { return tasks[i].storage_bytes; });
        break;
    case tokens:
        sort_by([&](std::size_t i) { return tasks[i].total_tokens; });
        break;
    case input_tokens:
        sort_by([&](std::size_t i) { return tasks[i].input_tokens; });
        break;
    case cache_tokens:
        sort_by([&](std::size_t i) { return tasks[i].cached_input_tokens; });
        break;
    case output_tokens:
        sort_by([&](std::size_t i) { return tasks[i].output_tokens; });
        break;
    case reasoning_tokens:
        sort_by([&](std::size_t i) { return tasks[i].reasoning_tokens; });
        break;
    case context:
        sort_by([&](std::size_t i) { return tasks[i].context_tokens; });
        break;
    case percent:
        sort_by([&](std::size_t i) { return tasks[i].context_percent; });
        break;
    case activity:
        sort_by([&](std::size_t i) { return tasks[i].activity_at.utc; });
        break;
    case workspace_size:
        sort_by([&](std::size_t i) { return measured(tasks[i].workspace_bytes); });
        break;
    case workspace_files:
        sort_by([&](std::size_t i) { return measured(tasks[i].workspace_files); });
        break;
    default:
        break;
    }
}

bool RowLayout::is_displayed(const std::string& name) const {
    return displayed.empty() || displayed.count(name) > 0;
}

bool RowLayout::wrapping_active() const {
    for (const char* name : { "status", "title", "activity", "workspace" })
        if (wrapped.count(name) && is_displayed(name))
            return true;
    return false;
}

std::string table_cell(std::string_view text, std::size_t column, const RowLayout& layout,
    bool wrapping_active, std::string_view language) {
    const std::string& name = column_names()[column];
    std::string out;
    if (is_text_column(name) && layout.wrapped.count(name) && layout.is_displayed(name)) {
        auto w = layout.widths.find(name);
        const int pixels = w == layout.widths.end() ? 0 : w->second;
        out = text_layout::wrap_text(text, std::max(8, pixels / 7), language, 2);
    } else {
        out = std::string(text);
    }
    if (wrapping_active && out.find('\n') == std::string::npos)
        out += '\n';
    return out;
}

RowTexts table_values(const RowTexts& values, const RowLayout& layout, std::string_view language) {
    const bool active = layout.wrapping_active();
    RowTexts out;
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c)
        out[c] = table_cell(values[c], c, layout, active, language);
    return out;
}

std::string visible_status_text(std::size_t visible, std::size_t total,
    const model::TableSummary& summary, std::string_view language) {
    return localization::tr(std::string(language), "visible_status",
        { { "visible", std::to_string(visible) }, { "total", std::to_string(total) },
            { "folders", std::to_string(summary.workspace_count) },
            { "duplicates", std::to_string(summary.workspace_duplicate_count) },
            { "subfolders", std::to_string(summary.workspace_subfolder_count) } });
}

} // namespace tarnwell::presentation
