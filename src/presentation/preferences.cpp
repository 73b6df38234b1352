#include "presentation/preferences.hpp"

#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"

#include "localization/catalogue.hpp"
#include "presentation/task_table.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

namespace tarnwell::presentation {

std::filesystem::path table_preferences_path() {
    return runtime::cache_folder() / "gui-table-layout.json";
}

nlohmann::json load_table_preferences(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return nlohmann::json::object();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nlohmann::json::object();
    std::ostringstream text;
    text << in.rdbuf();
    auto data = runtime::try_parse_json_document<nlohmann::json>(text.str());
    if (!data || !data->is_object())
        return nlohmann::json::object();
    return std::move(*data);
}

namespace {

std::optional<std::set<std::string>> name_list(const nlohmann::json& prefs, const char* key) {
    auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_array())
        return std::nullopt;
    std::set<std::string> names;
    for (const auto& v : *it)
        if (v.is_string())
            names.insert(v.get<std::string>());
    return names;
}

// int(value) of a JSON value, when it converts: integers, finite floats (cut toward zero),
// booleans and texts that hold an integer.
std::optional<long long> to_integer(const nlohmann::json& v) {
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer() || v.is_number_unsigned()) {
        if (v.is_number_unsigned()
            && v.get<unsigned long long>()
                > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::numeric_limits<long long>::max();
        return v.get<long long>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        if (d >= 9.2e18)
            return std::numeric_limits<long long>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        std::string s(runtime::trim_ascii(v.get_ref<const std::string&>()));
        if (s.empty())
            return std::nullopt;
        std::size_t pos = 0;
        if (s[0] == '+' || s[0] == '-')
            pos = 1;
        if (pos >= s.size())
            return std::nullopt;
        for (std::size_t i = pos; i < s.size(); ++i)
            if ((s[i] < '0' || s[i] > '9') && s[i] != '_')
                return std::nullopt;
        s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
        try {
            return std::stoll(s);
        } catch (...) {
            return s[0] == '-' ? std::numeric_limits<long long>::min()
                               : std::numeric_limits<long long>::max();
        }
    }
    return std::nullopt;
}

int clamp_to_int(long long v, int lo, int hi) {
    return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

} // namespace

TableLayout restore_table_layout(const nlohmann::json& prefs) {
    TableLayout layout;
    const auto& names = column_names();
    const std::set<std::string> all(names.begin(), names.end());

    if (auto it = prefs.find("language");
        it != prefs.end() && it->is_string() && !it->get<std::string>().empty())
        layout.language = localization::normalize_language(it->get<std::string>());

    layout.order.assign(names.begin(), names.end());
    if (auto it = prefs.find("order"); it != prefs.end() && it->is_array()) {
        std::vector<std::string> stored;
        bool texts = true;
        for (const auto& v : *it) {
            if (!v.is_string()) {
                texts = false;
                break;
            }
            stored.push_back(v.get<std::string>());
        }
        if (texts && std::set<std::string>(stored.begin(), stored.end()) == all
            && stored.size() == all.size())
            layout.order = stored;
    }
    layout.order.erase(std::find(layout.order.begin(), layout.order.end(), "status"));
    layout.order.insert(layout.order.begin() + 1, "status");

    const auto visible = name_list(prefs, "visible");
    const auto wrapped = name_list(prefs, "wrapped");
    for (const auto& name : names) {
        layout.visible[name] = !visible || visible->count(name) > 0;
        layout.wrapped[name] = wrapped && wrapped->count(name) > 0 && !is_numeric_column(name);
    }

    if (auto it = prefs.find("widths"); it != prefs.end() && it->is_object()) {
        for (const auto& [name, value] : it->items()) {
            // A value that does not convert is left out: the column gets its default width.
            if (auto n = to_integer(value))
                layout.widths[name] = clamp_to_int(*n, -1000000, 1000000);
        }
    }
    if (auto it = prefs.find("detail_sash"); it != prefs.end()) {
        if (auto n = to_integer(*it))
            layout.detail_sash = clamp_to_int(*n, -1000000, 1000000);
    }
    return layout;
}

int clamped_width(
    const std::map<std::string, int>& stored, const std::string& column, int default_width) {
    auto it = stored.find(column);
    const int width = it == stored.end() ? default_width : it->second;
    return std::clamp(width, MIN_STORED_WIDTH, MAX_STORED_WIDTH);
}

std::vector<std::string> displayed_columns(
    const std::vector<std::string>& order, const std::map<std::string, bool>& visible) {
    std::vector<std::string> out;
    for (const auto& name : order) {
        auto it = visible.find(name);
        if (it != visible.end() && it->second)
            out.push_back(name);
    }
    if (out.empty())
        out.push_back("title");
    return out;
}

std::vector<std::string> order_after_save(
    const std::vector<std::string>& displayed, const std::vector<std::string>& old_order) {
    std::vector<std::string> out = displayed;
    for (const auto& name : old_order)
        if (std::find(displayed.begin(), displayed.end(), name) == displayed.end())
            out.push_back(name);
    return out;
}

std::string table_preferences_text(const SavedLayout& layout) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["order"] = layout.order;
    doc["visible"] = layout.visible;
    nlohmann::ordered_json widths = nlohmann::ordered_json::object();
    for (const auto& name : column_names()) {
        auto it = layout.widths.find(name);
        if (it != layout.widths.end())
            widths[name] = it->second;
    }
    doc["widths"] = widths;
    nlohmann::ordered_json wrapped = nlohmann::ordered_json::array();
    for (const auto& name : column_names())
        if (layout.wrapped.count(name))
            wrapped.push_back(name);
    doc["wrapped"] = wrapped;
    doc["detail_sash"] = layout.detail_sash;
    doc["language"] = layout.language;
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void save_table_preferences(const std::filesystem::path& path, const SavedLayout& layout) {
    std::filesystem::create_directories(path.parent_path());
    const std::string text = table_preferences_text(layout);
    runtime::write_file_atomic(path, text);
}

} // namespace tarnwell::presentation
