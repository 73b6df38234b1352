#include "workflow/workflow.hpp"

#include <cstdio>

namespace tarnwell::workflow {

namespace {

bool english(std::string_view language) {
    return language == "en";
}

// The title between the language's typographic quotes, inserted as it is.
std::string quoted(const std::string& title, bool en) {
    return en ? "\u201c" + title + "\u201d" : "\u201e" + title + "\u201c";
}

std::string workspace_or(const model::TaskRecord& task, const char* fallback) {
    return task.workspace.empty() ? std::string(fallback) : task.workspace;
}

const std::string FILE_NAME(HANDOFF_FILENAME);

// "Letzter Kontext: … Tokens (87.5 %, hoch)" / "Latest context: … tokens (87.5%)"
std::string context_line(const model::TaskRecord& task, bool en) {
    const std::string context = model::human_number(task.context_tokens);
    const std::string window = model::human_number(task.context_window);
    const std::string percent = percent_one_decimal(task.context_percent);
    if (en)
        return "Latest context: " + context + " of " + window + " tokens (" + percent + "%)";
    return "Letzter Kontext: " + context + " von " + window + " Tokens (" + percent + " %, "
        + model::context_level(task.context_percent) + ")";
}

std::string created_text(const runtime::DateTime& created_at) {
    const auto local = runtime::to_local(created_at);
    const auto c = runtime::civil(local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
        c.hour, c.minute, c.second);
    return std::string(buffer) + " " + runtime::local_zone_name(local);
}

} // namespace

std::string percent_one_decimal(double percent) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", percent);
    return buffer;
}

std::string closing_prompt(const model::TaskRecord& task, std::string_view language) {
    if (english(language))
        return "Prepare the task " + quoted(task.title, true)
            + " for a safe hand-off to a new Codex task. Work in "
            + workspace_or(task, "the actual workspace for this task") + ". Create or update "
            + FILE_NAME
            + " there. Record the goal and decisions, current state, changed and important files, "
              "running processes or local servers, tests and results, known errors and risks, "
              "open items, and the next safe steps. Use exact paths and commands and verify the "
              "real state first. Do not delete, move, publish or stop anything solely for this "
              "hand-off. End with a compact summary and the full path of the hand-off file.";
    return "Bereite die Aufgabe " + quoted(task.title, false)
        + " für einen sicheren Wechsel in eine neue Codex-Aufgabe vor. Arbeite im Ordner "
        + workspace_or(task, "den tatsächlichen Arbeitsordner dieser Aufgabe")
        + ". Erstelle oder aktualisiere dort die Datei " + FILE_NAME
        + ". Dokumentiere darin vollständig und konkret: Ziel und Entscheidungen, aktuellen Stand, "
          "geänderte und wichtige Dateien, laufende Prozesse oder lokale Server, ausgeführte "
          "Tests mit Ergebnis, bekannte Fehler und Risiken, offene Punkte sowie die nächsten "
          "sicheren Schritte. Nenne genaue Pfade und Befehle. Prüfe den realen Iststand vor dem "
          "Schreiben. Lösche, verschiebe, veröffentliche oder beende nichts allein für diese "
          "Übergabe. Antworte abschließend mit einer kompakten Zusammenfassung und dem "
          "vollständigen Pfad der Wiedereinstiegsdatei.";
}

std::string continuation_prompt(const model::TaskRecord& task, std::string_view language) {
    if (english(language))
        return "Continue the previous Codex task " + quoted(task.title, true)
            + " in a new, small task. First switch to "
            + workspace_or(task, "the workspace named in the hand-off file") + " and read "
            + FILE_NAME
            + " completely. Verify the named files, processes, tests and open items against the "
              "current local state. Briefly summarize what is confirmed and what changed, then "
              "continue with the first open safe step. The previous task ID "
            + task.task_id
            + " is for reference only. Do not delete or overwrite old data without explicit "
              "instruction.";
    return "Setze die frühere Codex-Aufgabe " + quoted(task.title, false)
        + " in einer neuen, kleinen Aufgabe fort. Wechsle zuerst nach "
        + workspace_or(task, "den in der Wiedereinstiegsdatei genannten Arbeitsordner")
        + " und lies " + FILE_NAME
        + " vollständig. Prüfe anschließend die dort genannten Dateien, Prozesse, Tests und "
          "offenen Punkte gegen den aktuellen lokalen Iststand. Fasse kurz zusammen, was "
          "bestätigt ist und was sich geändert hat, und arbeite danach am ersten noch offenen "
          "sicheren Schritt weiter. Die frühere Aufgaben-ID "
        + task.task_id
        + " dient nur als Referenz. Lösche oder überschreibe keine Altdaten ohne ausdrücklichen "
          "Auftrag.";
}

std::string workflow_overview(const model::TaskRecord& task, std::string_view language) {
    const bool en = english(language);
    const std::string size = model::human_bytes(task.storage_bytes);
    const std::string total = model::human_number(task.total_tokens);
    if (en)
        return "Selected task: " + task.title + "\nSession size: " + size
            + "\nTotal tokens: " + total + "\n" + context_line(task, true)
            + "\nWorkspace: " + workspace_or(task, "not detected")
            + "\n\nDirect compaction summarizes this task's active conversation context. It does "
              "not shrink the session file or cumulative token counters. For very large or "
              "confusing work, a verified hand-off file and a new task in the same workspace "
              "remains the safest path.";
    return "Ausgewählte Aufgabe: " + task.title + "\nSitzungsgröße: " + size
        + "\nTokens gesamt: " + total + "\n" + context_line(task, false)
        + "\nArbeitsordner: " + workspace_or(task, "nicht ermittelt")
        + "\n\nEine direkte Komprimierung fasst den aktiven Gesprächskontext derselben Aufgabe "
          "zusammen und schafft dort Platz. Sie verkleinert weder die Sitzungsdatei noch die "
          "kumulierten Tokenzähler. Für sehr große, unübersichtliche oder fachlich wechselnde "
          "Arbeiten bleibt der sicherste Weg eine kompakte Wiedereinstiegsdatei, eine neue "
          "Aufgabe im selben Arbeitsordner und erst nach erfolgreicher Prüfung das optionale "
          "Archivieren der alten Aufgabe.";
}

std::string handoff_draft(const model::TaskRecord& task,
    const std::optional<runtime::DateTime>& created_at, std::string_view language) {
    const bool en = english(language);
    const std::string created = created_text(created_at ? *created_at : runtime::now_utc());
    const std::string size = model::human_bytes(task.storage_bytes);
    const std::string total = model::human_number(task.total_tokens);
    const std::string workspace
        = "`" + workspace_or(task, en ? "not detected" : "nicht ermittelt") + "`";
    const char* complete = en ? "Complete in the previous task."
                              : "Von der alten Aufgabe "
                                "vervollständigen lassen.";
    const std::string lines[] = {
        en ? "# Resume Codex work" : "# Wiedereinstieg Codex",
        "",
        en ? "> Automatically prepared draft. The previous Codex task must verify and complete "
             "every open field against the real state."
           : "> Automatisch vorbereiteter Entwurf. Die alte Codex-Aufgabe soll die offenen Felder "
             "gegen den realen Iststand prüfen und vervollständigen.",
        "",
        en ? "## Task" : "## Aufgabe",
        "",
        (en ? "- Title: " : "- Titel: ") + task.title,
        (en ? "- Task ID: " : "- Aufgaben-ID: ") + task.task_id,
        (en ? "- Workspace: " : "- Arbeitsordner: ") + workspace,
        (en ? "- Draft created: " : "- Entwurf erstellt: ") + created,
        (en ? "- Session size: " : "- Sitzungsgröße: ") + size,
        (en ? "- Total tokens: " : "- Tokens gesamt: ") + total,
        "- " + context_line(task, en),
        "",
        en ? "## Goal and important decisions" : "## Ziel und wichtige Entscheidungen",
        "",
        std::string("- [ ] ") + complete,
        "",
        en ? "## Current locally verified state" : "## Aktueller, lokal geprüfter Stand",
        "",
        en ? "- [ ] Name changed and important files with full paths."
           : "- [ ] Geänderte und wichtige Dateien mit vollständigen Pfaden nennen.",
        en ? "- [ ] Name running processes, GUI windows and local servers."
           : "- [ ] Laufende Prozesse, GUI-Fenster und lokale Server nennen.",
        en ? "- [ ] Name the latest tests and their results."
           : "- [ ] Zuletzt ausgeführte Tests und ihre Ergebnisse nennen.",
        "",
        en ? "## Known errors and risks" : "## Bekannte Fehler und Risiken",
        "",
        std::string("- [ ] ") + complete,
        "",
        en ? "## Open items and next safe steps" : "## Offene Punkte und nächste sichere Schritte",
        "",
        std::string("1. [ ] ") + complete,
        "",
        en ? "## Checks for the new task" : "## Prüfung für die neue Aufgabe",
        "",
        en ? "- [ ] Read this file completely." : "- [ ] Diese Datei vollständig lesen.",
        en ? "- [ ] Verify named files and processes against the current local state."
           : "- [ ] Genannte Dateien und Prozesse gegen den aktuellen lokalen Iststand prüfen.",
        en ? "- [ ] Record discrepancies before continuing changes."
           : "- [ ] Abweichungen dokumentieren, bevor Änderungen fortgesetzt werden.",
    };
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

} // namespace tarnwell::workflow
