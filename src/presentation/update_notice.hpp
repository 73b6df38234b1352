#pragma once
// The update notice in a language: the window asks it as a yes/no question, the command line
// prints it when the deadline refuses a command.

#include "updates/updates.hpp"

#include <string>
#include <string_view>

namespace tarnwell::presentation {

struct UpdateNotice {
    std::string title;
    std::string text;
};

// `update_required` once the status is mandatory, else `update_available`, with {version},
// {days} and {deadline} (YYYY-MM-DD) filled in; an absent value shows as "—".
UpdateNotice update_notice(const updates::UpdateStatus& status, std::string_view language);

// The notice for a terminal: the title, then the text without its closing question about the
// download page, then the address of that page.
std::string update_notice_for_terminal(
    const updates::UpdateStatus& status, std::string_view language);

} // namespace tarnwell::presentation
