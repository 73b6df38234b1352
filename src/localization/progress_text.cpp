#include "localization/progress_text.hpp"

#include "localization/catalogue.hpp"
#include "runtime/numbers.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

namespace tarnwell::localization {

namespace {
const std::pair<const char*, const char*> replacements[] = {
    { "Codex-Aufgaben werden vorbereitet", "Preparing Codex tasks" },
    { "Titel aus dem lokalen Index gelesen", "titles read from the local index" },
    { "zugeordnete Sitzungsdateien werden ausgewertet",
        "associated session files are being analyzed" },
    { "Sitzungsdateien:", "Session files:" },
    { "Aufgabenwerte:", "Task values:" },
    { "Arbeitsordner:", "Workspaces:" },
    { "Keine Arbeitsordner zu messen", "No workspaces to measure" },
    { "Lokaler Zwischenspeicher wird geschrieben", "Writing local cache" },
    { "Aufgabenübersicht ist eingelesen", "Task overview has been loaded" },
    { "Nutzung: Sitzungsdateien werden gesucht", "Usage: looking for session files" },
    { "Nutzung wird gelesen:", "Reading usage:" },
    { "Nutzung ist eingelesen", "Usage has been read" },
    { "Webdaten werden vorbereitet", "Preparing website data" },
    { "Lokale Produktwebseite erhält den neuen Datenstand", "Updating the local product website" },
    { "Aktuelle Exportdateien werden geschrieben", "Writing current export files" },
    { "Lokaler Aufgabenstatus wird geprüft", "Checking local task status" },
    { "Lokale Codex-Schnittstelle wird gestartet", "Starting the local Codex interface" },
    { "Codex-Schnittstelle wird initialisiert", "Initializing the Codex interface" },
    { "Laufstatus wird über Codex gegengeprüft", "Cross-checking runtime status with Codex" },
    { "Laufstatus wird direkt über Codex geprüft", "Checking runtime status directly with Codex" },
    { "Ausgewählte Codex-Aufgabe wird geladen", "Loading the selected Codex task" },
    { "Komprimierung wird direkt an Codex übergeben", "Sending compaction directly to Codex" },
    { "Codex bereitet die Zusammenfassung vor", "Codex is preparing the summary" },
    { "Codex fasst den bisherigen Gesprächskontext zusammen",
        "Codex is summarizing the conversation context" },
    { "Zusammenfassung fertig · Codex schließt den Vorgang ab",
        "Summary ready · Codex is finishing the operation" },
    { "Kontext erfolgreich komprimiert", "Context compacted successfully" },
    { " von ", " of " },
};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    bool any = false;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
         pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
        any = true;
    }
    if (any) {
        out.append(text, pos);
        text = std::move(out);
    }
}
} // namespace

std::string scan_message(std::string_view message, std::string_view language) {
    std::string text(message);
    if (normalize_language(language) == "de")
        return text;
    for (const auto& [from, to] : replacements)
        replace_all(text, from, to);
    return text;
}

std::string duration_text(double seconds) {
    double total = runtime::round_half_even(seconds);
    if (!(total > 0))
        total = 0;
    const auto t = static_cast<long long>(total);
    char b[48];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
    return b;
}

} // namespace tarnwell::localization
