#include "localization/catalogue.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace tarnwell::localization {

std::string normalize_language(std::string_view value) {
    if (value.size() >= 2 && (value[0] == 'd' || value[0] == 'D')
        && (value[1] == 'e' || value[1] == 'E'))
        return "de";
    return "en";
}

std::string detect_system_language() {
    if (const auto env = platform::environment_variable("TARNWELL_LANGUAGE"); env && !env->empty())
        return normalize_language(*env);
    if (auto name = platform::user_default_locale_name())
        return normalize_language(*name);
    if (auto name = platform::process_locale_name())
        return normalize_language(*name);
    return "en";
}

std::vector<Column> columns(std::string_view language) {
    const bool english = normalize_language(language) == "en";
    std::vector<Column> out;
    for (const auto& c : column_definitions())
        out.push_back(Column { c.name, english ? c.label_en : c.label_de, c.width,
            english ? c.description_en : c.description_de });
    return out;
}

namespace {
const TextEntry* find_entry(std::string_view key) {
    static const std::unordered_map<std::string_view, const TextEntry*> index = [] {
        std::unordered_map<std::string_view, const TextEntry*> m;
        for (const auto& e : text_entries())
            m.emplace(e.key, &e);
        return m;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}
} // namespace

std::string tr(std::string_view language, std::string_view key, const Values& values) {
    const std::string lang = normalize_language(language);
    std::string tmpl;
    if (const TextEntry* e = find_entry(key)) {
        const char* own = lang == "de" ? e->de : e->en;
        tmpl = (own && *own) ? own : (e->de && *e->de ? e->de : std::string(key));
    } else {
        tmpl = std::string(key);
    }
    if (values.empty())
        return tmpl;
    // One pass over the template, so a value containing "{x}" is never expanded again.
    std::string out;
    out.reserve(tmpl.size());
    for (std::size_t i = 0; i < tmpl.size();) {
        if (tmpl[i] == '{') {
            const auto close = tmpl.find('}', i + 1);
            if (close != std::string::npos) {
                auto it = values.find(tmpl.substr(i + 1, close - i - 1));
                if (it != values.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += tmpl[i++];
    }
    return out;
}

std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; (i = text.find('{', i)) != std::string_view::npos;) {
        const auto close = text.find('}', i + 1);
        if (close == std::string_view::npos)
            break;
        std::string name(text.substr(i + 1, close - i - 1));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        i = close + 1;
    }
    return names;
}

} // namespace tarnwell::localization
