#include "presentation/shrink.hpp"

#include "localization/catalogue.hpp"
#include "platform/platform.hpp"
#include "runtime/text.hpp"
#include "workflow/workflow.hpp"

#include <stdexcept>
#include <system_error>

namespace tarnwell::presentation {

namespace fs = std::filesystem;

ShrinkTexts shrink_texts(std::string_view language) {
    auto text = [language](std::string_view key) { return localization::tr(language, key); };
    return {
        text("shrink_no_selection"),
        text("shrink_title"),
        text("shrink_heading"),
        text("shrink_note"),
        text("shrink_closing_tab"),
        text("shrink_start_tab"),
        text("shrink_copy_closing"),
        text("shrink_copy_start"),
        text("shrink_prepare_handoff"),
        text("shrink_open_workspace"),
    };
}

std::string prompt_copied_status(std::string_view action) {
    return std::string(action) + ": Text liegt in der Zwischenablage";
}

std::string closing_prompt_copied_label(std::string_view language) {
    return localization::tr(language, "shrink_closing_copied");
}

bool workspace_available(const model::TaskRecord& task) {
    if (task.workspace.empty())
        return false;
    std::error_code ec;
    return fs::is_directory(runtime::path_from_utf8(task.workspace), ec);
}

namespace {

// An existing entry: fine when it is a regular file (also through a link), else the error.
void require_regular(const fs::path& target) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(target, ec)))
        throw std::runtime_error(runtime::path_to_utf8(target) + " ist keine normale Datei");
}

} // namespace

HandoffFile ensure_handoff_file(const fs::path& workspace, std::string_view draft) {
    HandoffFile file { workspace / fs::path(std::string(workflow::HANDOFF_FILENAME)), false };
    std::error_code ec;
    const auto entry = fs::symlink_status(file.target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::system_error(ec, runtime::path_to_utf8(file.target));
    if (fs::exists(entry)) {
        require_regular(file.target);
        return file;
    }
    file.created = platform::create_new_file(file.target, draft);
    if (!file.created)
        require_regular(file.target); // it appeared since the test above
    return file;
}

std::string handoff_failed_text(std::string_view error) {
    return "Die Übergabedatei konnte nicht vorbereitet werden:\n\n" + std::string(error);
}

std::string handoff_action(bool created) {
    return created ? "angelegt und geöffnet" : "unverändert geöffnet";
}

std::string handoff_status_text(const HandoffFile& file) {
    return runtime::path_to_utf8(file.target) + " " + handoff_action(file.created)
        + "; Abschluss-Prompt kopiert";
}

std::string handoff_done_text(const HandoffFile& file) {
    return "Die Datei wurde " + handoff_action(file.created) + ":\n\n"
        + runtime::path_to_utf8(file.target)
        + "\n\nDer Abschluss-Prompt liegt zusätzlich in der Zwischenablage. Fügen Sie ihn jetzt "
          "in die alte Codex-Aufgabe ein.";
}

} // namespace tarnwell::presentation
