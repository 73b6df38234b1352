#pragma once
// The four help texts per language shown in the help window's tabs, and the contact address of
// the About window.

#include <array>
#include <string>
#include <string_view>

namespace tarnwell::help_content {

// German.
extern const std::string_view COLUMN_HELP;
extern const std::string_view RELATION_HELP;
extern const std::string_view SHRINK_HELP;
extern const std::string_view OPERATION_HELP;
// English: shorter, not line-for-line.
extern const std::string_view COLUMN_HELP_EN;
extern const std::string_view RELATION_HELP_EN;
extern const std::string_view SHRINK_HELP_EN;
extern const std::string_view OPERATION_HELP_EN;

// Columns, relations, shrink, operation: English for exactly "en", German for anything else.
std::array<std::string_view, 4> help_sections(std::string_view language);

// TARNWELL_CONTACT_ADDRESS when set and not empty, else the address chosen at build time.
std::string contact_address();

} // namespace tarnwell::help_content
