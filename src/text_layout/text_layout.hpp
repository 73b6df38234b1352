#pragma once
// Pure layout helpers of the task table: wrapping at white space and fitting column widths.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::text_layout {

// Breaks text into at most max_lines lines of about width characters, only at blanks; words are
// never split, a shortened text ends in "…". language is accepted and ignored.
std::string wrap_text(
    std::string_view text, int width, std::string_view language = {}, int max_lines = 2);

// Widths for exactly the visible columns, between each minimum and preferred width, filling
// available.
std::map<std::string, int> fit_visible_widths(const std::vector<std::string>& visible,
    const std::map<std::string, int>& minimum, const std::map<std::string, int>& preferred,
    int available);

} // namespace tarnwell::text_layout
