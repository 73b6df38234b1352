#include "presentation/shrink.hpp"

#include "platform/platform.hpp"
#include "presentation/maintenance.hpp"
#include "runtime/text.hpp"
#include "workflow/workflow.hpp"

#include <stdexcept>
#include <system_error>

namespace tarnwell::presentation {

namespace fs = std::filesystem;

ShrinkTexts shrink_texts(std::string_view language) {
    auto pick = [language](std::string_view de, std::string_view en) {
        return in_language(language, de, en);
    };
    return {
        pick("Bitte markieren Sie genau eine Aufgabe. Der Assistent erzeugt dann zwei sichere, "
             "auf diese Aufgabe zugeschnittene Prompts.",
            "Select exactly one task. The assistant will create two safe prompts tailored to "
            "it."),
        pick("Aufgabe sicher verkleinern", "Safely reduce task"),
        pick("Kontrollierter Wechsel in eine kleine Aufgabe", "Controlled move to a small task"),
        pick("Die Übergabefunktion kann eine strukturierte Wiedereinstiegsdatei anlegen und "
             "öffnen, überschreibt aber keine vorhandene Datei. Sie erstellt oder archiviert keine "
             "Codex-Aufgabe und löscht nichts. Nur die separaten Schaltflächen Archivieren und "
             "Entarchivieren ändern den Codex-Archivstatus der gewählten Aufgabe.",
            "The hand-off function can create and open a structured hand-off file but never "
            "overwrites an existing file. It does not create or archive Codex tasks and deletes "
            "nothing. The separate Archive and Unarchive buttons change only the selected task's "
            "Codex archive status."),
        pick("1. Alte Aufgabe abschließen", "1. Finish previous task"),
        pick("2. Neue Aufgabe starten", "2. Start new task"),
        pick("Abschluss-Prompt kopieren", "Copy closing prompt"),
        pick("Start-Prompt kopieren", "Copy start prompt"),
        pick("Übergabe vorbereiten", "Prepare hand-off"),
        pick("Arbeitsordner öffnen", "Open workspace"),
    };
}

std::string prompt_copied_status(std::string_view action) {
    return std::string(action) + ": Text liegt in der Zwischenablage";
}

std::string closing_prompt_copied_label(std::string_view language) {
    return in_language(language, "Abschluss-Prompt kopiert", "Closing prompt copied");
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
