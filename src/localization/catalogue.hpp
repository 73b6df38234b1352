#pragma once
// The text catalogue (German and English) and the column catalogue of the task table.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::localization {

inline const std::vector<std::string> SUPPORTED_LANGUAGES { "de", "en" };

struct TextEntry {
    const char* key;
    const char* de;
    const char* en;
};

struct ColumnDefinition {
    const char* name;
    const char* label_de;
    const char* label_en;
    int width;
    const char* description_de;
    const char* description_en;
};

// All keys in catalogue order, each with both texts.
const std::vector<TextEntry>& text_entries();
// The 15 table columns in their default order.
const std::vector<ColumnDefinition>& column_definitions();

struct Column {
    std::string name;
    std::string label;
    int width;
    std::string description;
};

// "de" for any value beginning with "de" (case ignored), else "en".
std::string normalize_language(std::string_view value);
inline std::string normalize_language() {
    return "en";
}

// TARNWELL_LANGUAGE, then the Windows user locale, then the process locale; English otherwise.
std::string detect_system_language();

std::vector<Column> columns(std::string_view language);

using Values = std::map<std::string, std::string>;

// Text of key in language, else German, else the key itself; {name} placeholders filled from
// values.
std::string tr(std::string_view language, std::string_view key, const Values& values = {});

// The placeholder names of a template in order of appearance, each once.
std::vector<std::string> placeholders(std::string_view text);

} // namespace tarnwell::localization
