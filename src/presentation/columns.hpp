#pragma once
// Decisions of the column management that need no toolkit: moving a column by its heading, wrap
// flags, the width plan of the "optimise" command, heading texts, and the texts of the header
// menu, the status line and the heading tooltip.

#include "presentation/task_table.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::presentation {

// A left press and release on a heading this far apart (or more) is a drag, not a click.
inline constexpr int HEADER_DRAG_THRESHOLD = 12;
// No column is ever set narrower than this by the program or by the user.
inline constexpr int MIN_COLUMN_WIDTH = 54;

bool is_header_drag(int press_x, int release_x);

// The displayed list after dropping source onto target: source is taken out and inserted right
// before target. None when either is not displayed or both are the same column.
std::optional<std::vector<std::string>> moved_columns(const std::vector<std::string>& displayed,
    const std::string& source, const std::string& target);

// Wrap all on or off: every displayed text column follows enable, numeric columns are cleared,
// hidden text columns keep their flags.
void set_all_wrap_flags(
    std::map<std::string, bool>& wrap, const std::vector<std::string>& displayed, bool enable);

// Text width in pixels in the measuring font.
using MeasureText = std::function<int(const std::string&)>;

struct WidthPlan {
    std::map<std::string, int> minimum, preferred;
    std::map<std::string, int> widths; // fitted, exactly the visible columns, at least 54
};

// The widths of the visible columns fitted to available pixels. labels: column name to label;
// rows: the unwrapped cell texts of every row in catalogue order.
WidthPlan optimized_widths(const std::vector<std::string>& visible,
    const std::map<std::string, std::string>& labels, const std::vector<RowTexts>& rows,
    const MeasureText& measure, int available);

// The heading of a column of this width: the label wrapped to max(7, width / 8) characters on at
// most two lines.
std::string heading_text(const std::string& label, int width);
inline constexpr int HEADING_PADDING = 3;
inline constexpr int TWO_LINE_HEADING_BOTTOM_PADDING = 18;

// The header menu's entry that toggles wrapping of the column it was opened on.
std::string current_column_wrap_label(const std::string& label, const std::string& language);
// The status line after toggling wrapping of one column.
std::string column_wrap_status(const std::string& label, bool enabled, const std::string& language);

// The four lines of the heading tooltip.
std::string header_tooltip_text(const std::string& heading, const std::string& description,
    const std::string& column, const std::string& language);

} // namespace tarnwell::presentation
