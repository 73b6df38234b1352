#include "platform/folder_watch.hpp"

namespace tarnwell::platform {

bool is_watched_codex_path(std::string_view relative) {
    if (relative == "session_index.jsonl")
        return true;
    const auto in = [&](std::string_view folder) {
        return relative.size() > folder.size() && relative.substr(0, folder.size()) == folder
            && (relative[folder.size()] == '/' || relative[folder.size()] == '\\');
    };
    if (!in("sessions") && !in("archived_sessions"))
        return false;
    // A folder made below them (a new day) may already hold files; a .jsonl file is read.
    constexpr std::string_view suffix = ".jsonl";
    if (relative.size() >= suffix.size() && relative.substr(relative.size() - suffix.size()) == suffix)
        return true;
    const auto last = relative.find_last_of("/\\");
    const std::string_view name = relative.substr(last + 1);
    return name.find('.') == std::string_view::npos; // a folder name such as 2026 or 12
}

} // namespace tarnwell::platform
