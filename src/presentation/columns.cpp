#include "presentation/columns.hpp"

#include "localization/catalogue.hpp"
#include "runtime/text.hpp"
#include "text_layout/text_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace tarnwell::presentation {

bool is_header_drag(int press_x, int release_x) {
    return std::abs(release_x - press_x) >= HEADER_DRAG_THRESHOLD;
}

std::optional<std::vector<std::string>> moved_columns(const std::vector<std::string>& displayed,
    const std::string& source, const std::string& target) {
    if (source == target)
        return std::nullopt;
    auto from = std::find(displayed.begin(), displayed.end(), source);
    if (from == displayed.end()
        || std::find(displayed.begin(), displayed.end(), target) == displayed.end())
        return std::nullopt;
    std::vector<std::string> out = displayed;
    out.erase(out.begin() + (from - displayed.begin()));
    out.insert(std::find(out.begin(), out.end(), target), source);
    return out;
}

void set_all_wrap_flags(
    std::map<std::string, bool>& wrap, const std::vector<std::string>& displayed, bool enable) {
    for (const auto& name : displayed)
        wrap[name] = enable && is_text_column(name);
    for (const auto& name : column_names())
        if (is_numeric_column(name))
            wrap[name] = false;
}

namespace {

// White space as a general text split sees it (Unicode spaces, line and paragraph separators).
bool is_space(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == 0x85
        || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029
        || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Pieces between white space, with "\" and "/" counted as white space, so a path is measured by
// its folder names.
void for_each_word(const std::string& text, const std::function<void(const std::string&)>& take) {
    const std::u32string wide = runtime::utf8_to_u32(text);
    std::u32string word;
    for (char32_t c : wide) {
        if (is_space(c) || c == U'\\' || c == U'/') {
            if (!word.empty())
                take(runtime::u32_to_utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        take(runtime::u32_to_utf8(word));
}

int text_cap(const std::string& column) {
    if (column == "title")
        return 390;
    if (column == "workspace")
        return 360;
    if (column == "activity")
        return 180;
    if (column == "status")
        return 110;
    return 240;
}

} // namespace

WidthPlan optimized_widths(const std::vector<std::string>& visible,
    const std::map<std::string, std::string>& labels, const std::vector<RowTexts>& rows,
    const MeasureText& measure, int available) {
    // The same texts recur a lot (dates, sizes, folder names): measure each once.
    std::unordered_map<std::string, int> measured;
    auto width_of = [&](const std::string& text) {
        auto it = measured.find(text);
        if (it != measured.end())
            return it->second;
        const int w = measure(text);
        measured.emplace(text, w);
        return w;
    };

    WidthPlan plan;
    for (const auto& column : visible) {
        const int index = column_index(column);
        if (index < 0)
            continue;
        const auto label_it = labels.find(column);
        const std::string label = label_it == labels.end() ? column : label_it->second;
        int widest_text = width_of(label);
        int widest_word = -1;
        auto take_word
            = [&](const std::string& word) { widest_word = std::max(widest_word, width_of(word)); };
        for_each_word(label, take_word);
        for (const auto& row : rows) {
            const std::string& text = row[static_cast<std::size_t>(index)];
            widest_text = std::max(widest_text, width_of(text));
            for_each_word(text, take_word);
        }
        const int natural = widest_text + 18;
        const int longest_word = widest_word < 0 ? 36 : widest_word + 18;
        int minimum = 0;
        int preferred = 0;
        if (is_numeric_column(column)) {
            minimum = std::max(58, std::min(105, width_of(label) + 14));
            preferred = std::min(175, std::max(minimum, natural));
        } else {
            minimum = std::max(72, std::min(155, longest_word));
            preferred = std::min(text_cap(column), std::max(minimum, natural));
        }
        plan.minimum[column] = minimum;
        plan.preferred[column] = preferred;
    }
    for (const auto& [column, width] :
        text_layout::fit_visible_widths(visible, plan.minimum, plan.preferred, available))
        plan.widths[column] = std::max(MIN_COLUMN_WIDTH, width);
    return plan;
}

std::string heading_text(const std::string& label, int width) {
    return text_layout::wrap_text(label, std::max(7, width / 8), {}, 2);
}

std::string current_column_wrap_label(const std::string& label, const std::string& language) {
    return localization::tr(language, "column_wrap_current", { { "label", label } });
}

std::string column_wrap_status(
    const std::string& label, bool enabled, const std::string& language) {
    return localization::tr(
        language, enabled ? "column_wrap_on" : "column_wrap_off", { { "label", label } });
}

std::string header_tooltip_text(const std::string& heading, const std::string& description,
    const std::string& column, const std::string& language) {
    std::string text = heading + "\n";
    text += description.empty() ? localization::tr(language, "column_tip_value") : description;
    text += "\n";
    text += localization::tr(
        language, column == "row_number" ? "column_tip_row_number" : "column_tip_sort");
    text += "\n";
    text += localization::tr(language, "column_tip_actions");
    return text;
}

} // namespace tarnwell::presentation
