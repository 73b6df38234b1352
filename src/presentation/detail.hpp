#pragma once
// The detail pane, the task buttons and the clipboard text of the selected rows.

#include "model/task_record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::presentation {

inline constexpr std::size_t MAX_DETAIL_BLOCKS = 20;

// The 15 lines of one task's block.
std::string detail_block(const model::TaskRecord& task, std::string_view language);
// The blocks of the first 20 tasks joined by an empty line, or `none_selected` without tasks.
std::string detail_text(
    const std::vector<const model::TaskRecord*>& selected, std::string_view language);

struct TaskButtons {
    bool shrink = false;
    bool compact = false;
    bool unarchive = false;
    bool archive = false;
    std::string compact_tip_key = "compact_tip";
};
// selected: the one selected task, or nothing when none or several rows are selected.
TaskButtons task_buttons(const model::TaskRecord* selected, bool busy);

// The heading line of labels and one line per row, joined by tabs and line feeds, no final feed.
std::string clipboard_text(
    const std::vector<std::string>& labels, const std::vector<std::vector<std::string>>& rows);
// "{n} Aufgabe(n) in die Zwischenablage kopiert" in both languages.
std::string copied_status_text(std::size_t rows);

} // namespace tarnwell::presentation
