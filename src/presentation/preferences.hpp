#pragma once
// The table preferences file: what is read at start-up, how it restores the table's layout, and
// its exact text when written.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwell::presentation {

inline constexpr int MIN_STORED_WIDTH = 60;
inline constexpr int MAX_STORED_WIDTH = 520;
inline constexpr int DEFAULT_DETAIL_SASH = 470;

// .cache/gui-table-layout.json below the program folder.
std::filesystem::path table_preferences_path();

// The file's object; missing, unreadable, invalid or not an object gives an empty object.
nlohmann::json load_table_preferences(const std::filesystem::path& path);

// The table's layout as the window starts with it.
struct TableLayout {
    std::optional<std::string> language; // normalized, when the file names a non-empty one
    std::vector<std::string> order; // all 15, status second
    std::map<std::string, bool> visible;
    std::map<std::string, bool> wrapped; // numeric columns never
    std::map<std::string, int> widths; // stored widths as found (before clamping)
    int detail_sash = DEFAULT_DETAIL_SASH;
};
TableLayout restore_table_layout(const nlohmann::json& preferences);

// A stored width for the table: integer value clamped to 60 … 520, else the default width.
int clamped_width(
    const std::map<std::string, int>& stored, const std::string& column, int default_width);

// The displayed columns: order without hidden ones; when none is left, title alone (and the
// caller turns its flag on).
std::vector<std::string> displayed_columns(
    const std::vector<std::string>& order, const std::map<std::string, bool>& visible);

// order = displayed followed by the columns of the old order that are not displayed.
std::vector<std::string> order_after_save(
    const std::vector<std::string>& displayed, const std::vector<std::string>& old_order);

struct SavedLayout {
    std::vector<std::string> order;
    std::vector<std::string> visible;
    std::map<std::string, int> widths;
    std::set<std::string> wrapped;
    int detail_sash = DEFAULT_DETAIL_SASH;
    std::string language;
};
// The file's text: keys in order, two-blank indent, UTF-8 as it is, final line feed.
std::string table_preferences_text(const SavedLayout& layout);
// Writes the text in place, creating the folder.
void save_table_preferences(const std::filesystem::path& path, const SavedLayout& layout);

} // namespace tarnwell::presentation
