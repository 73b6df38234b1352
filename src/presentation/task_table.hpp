#pragma once
// What the task table shows: the filter, the sort, the 15 cell texts of a row, the totals row and
// the wrapping of cells. Toolkit-free, so the window only displays what these functions decide.

#include "model/task_record.hpp"

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::presentation {

using model::TaskRecord;

inline constexpr std::size_t COLUMN_COUNT = 15;

// The catalogue's column names in catalogue order.
const std::array<std::string, COLUMN_COUNT>& column_names();
// Position of a name in catalogue order, or -1.
int column_index(std::string_view name);

// The 11 columns that hold numbers: right-aligned, never wrapped.
bool is_numeric_column(std::string_view name);
// status, title, activity, workspace.
bool is_text_column(std::string_view name);

using RowTexts = std::array<std::string, COLUMN_COUNT>;

// The language's rendering of a German context level name.
std::string context_level_text(double percent, std::string_view language);

// The text of one cell of a task's row, unwrapped (column by catalogue position).
std::string task_cell_text(
    const TaskRecord& task, std::size_t row_number, std::size_t column, std::string_view language);
// All 15 texts of a task's row, unwrapped.
RowTexts task_row_values(const TaskRecord& task, std::size_t row_number, std::string_view language);
// The totals row over the given (visible) tasks.
RowTexts summary_row_values(const model::TableSummary& summary, std::string_view language);

// The search text as it is compared: without surrounding white space, case-folded.
std::string normalized_query(std::string_view search_text);

// Case-folded title and working folder of a task, computed once per result so that every
// keystroke only compares.
struct TaskKeys {
    std::string title;
    std::string workspace;
    std::string workspace_key; // normalize_workspace of the folder, for the totals
};
std::vector<TaskKeys> task_keys(const std::vector<TaskRecord>& tasks);

// The totals over tasks[positions], with the prepared workspace keys.
model::TableSummary summarize_positions(const std::vector<TaskRecord>& tasks,
    const std::vector<TaskKeys>& keys, const std::vector<std::size_t>& positions);

// The positions of the tasks that pass the query (already normalized), in the order of tasks.
std::vector<std::size_t> filter_tasks(const std::vector<TaskKeys>& keys, std::string_view query);

// Stable sort of positions into tasks (keys aligned with tasks) by a column; descending does not
// reverse ties. row_number (or an unknown name) leaves the order as it is.
void sort_tasks(std::vector<std::size_t>& order, const std::vector<TaskRecord>& tasks,
    const std::vector<TaskKeys>& keys, std::string_view column, bool reverse);

// The direction of the first click on a heading: ascending for title, status and workspace.
bool default_sort_reverse(std::string_view column);

// Row heights of the task table and the totals table until the first refill.
inline constexpr int START_ROW_HEIGHT = 26;
inline constexpr int START_SUMMARY_ROW_HEIGHT = 30;

// What rendering a row needs: which columns are displayed, which wrap, how wide they are.
struct RowLayout {
    std::set<std::string> displayed; // all 15 when empty
    std::set<std::string> wrapped;
    std::map<std::string, int> widths; // pixels

    bool is_displayed(const std::string& name) const;
    // At least one displayed text column wraps: rows are 42 px and every cell has two lines.
    bool wrapping_active() const;
    int row_height() const { return wrapping_active() ? 42 : 24; }
};

// A cell text as placed into the table (wrapped where the layout says so).
std::string table_cell(std::string_view text, std::size_t column, const RowLayout& layout,
    bool wrapping_active, std::string_view language);
RowTexts table_values(const RowTexts& values, const RowLayout& layout, std::string_view language);

// The status line after a refill.
std::string visible_status_text(std::size_t visible, std::size_t total,
    const model::TableSummary& summary, std::string_view language);

} // namespace tarnwell::presentation
