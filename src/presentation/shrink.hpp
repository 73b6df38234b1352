#pragma once
// The shrink dialog and the hand-off preparation without the toolkit: the dialog's texts (from the
// catalogue), the hand-off file (created only when no entry of that name exists) and the German
// texts of the preparation's boxes and status line, which are German in both interface languages.

#include "model/task_record.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwell::presentation {

struct ShrinkTexts {
    std::string no_selection, window_title, heading, note;
    std::string closing_tab, start_tab, copy_closing, copy_start;
    std::string prepare_handoff, open_workspace;
};
ShrinkTexts shrink_texts(std::string_view language);

// The action label followed by ": Text liegt in der Zwischenablage" (German in both languages).
std::string prompt_copied_status(std::string_view action);
// The label _prepare_handoff copies the closing prompt under.
std::string closing_prompt_copied_label(std::string_view language);

// The task's working folder when it is set and is an existing folder.
bool workspace_available(const model::TaskRecord& task);

inline constexpr std::string_view HANDOFF_TITLE = "Übergabe vorbereiten";
inline constexpr std::string_view HANDOFF_DONE_TITLE = "Übergabe vorbereitet";
inline constexpr std::string_view WORKSPACE_UNAVAILABLE_TEXT
    = "Der Arbeitsordner ist nicht verfügbar. Die App hat keine Datei angelegt.";

struct HandoffFile {
    std::filesystem::path target;
    bool created = false;
};
// The hand-off file in the working folder: created with the draft when no entry of that name
// exists (exclusively, so a file that appears meanwhile is left alone), else left unchanged.
// Throws std::runtime_error "{target} ist keine normale Datei" for an entry that is not a
// regular file, and the system's error when creating or writing fails.
HandoffFile ensure_handoff_file(const std::filesystem::path& workspace, std::string_view draft);

// "Die Übergabedatei konnte nicht vorbereitet werden:", an empty line and the failure.
std::string handoff_failed_text(std::string_view error);
// "angelegt und geöffnet" or "unverändert geöffnet".
std::string handoff_action(bool created);
// The full path, the action and "; Abschluss-Prompt kopiert".
std::string handoff_status_text(const HandoffFile& file);
// "Die Datei wurde {action}:", the path and the request to paste the closing prompt.
std::string handoff_done_text(const HandoffFile& file);

} // namespace tarnwell::presentation
