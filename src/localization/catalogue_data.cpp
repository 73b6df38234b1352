// Generated from the catalogue tables; edit with care: texts are exact, quotes and "…" included.
#include "localization/catalogue.hpp"
#include "localization/catalogue_parts.hpp"

namespace tarnwell::localization {

const std::vector<TextEntry>& text_entries() {
    static const std::vector<TextEntry> entries = [] {
        std::vector<TextEntry> all = window_text_entries();
        for (const auto* part : { &usage_text_entries(), &limits_text_entries() })
            all.insert(all.end(), part->begin(), part->end());
        return all;
    }();
    return entries;
}

const std::vector<TextEntry>& window_text_entries() {
    static const std::vector<TextEntry> entries {
        { "app_title", "Tarnwell", "Tarnwell" },
        { "subtitle", "Lokale Auswertung · Codex-Komprimierung nur nach ausdrücklicher Bestätigung",
            "Local analysis · Codex compaction only after explicit confirmation" },
        { "ready", "Bereit", "Ready" },
        // First start without Codex data: where was read, how to point elsewhere, the sample.
        { "no_data_title", "Keine Codex-Daten gefunden", "No Codex data found" },
        { "no_data_text",
            "Tarnwell hat den Codex-Ordner {folder} gelesen und darin keine Aufgaben gefunden. "
            "Liegen Ihre Codex-Daten an einem anderen Ort, nennen Sie diesen Ordner in der "
            "Umgebungsvariablen TARNWELL_CODEX_ROOT oder CODEX_HOME (TARNWELL_CODEX_ROOT hat "
            "Vorrang) und starten Sie Tarnwell neu; tarnwell-cli nimmt ihn auch mit der Option "
            "--codex-root entgegen. Zum Ausprobieren können Sie einen Beispielordner öffnen.",
            "Tarnwell read the Codex folder {folder} and found no tasks in it. If your Codex data "
            "lies elsewhere, name that folder in the environment variable TARNWELL_CODEX_ROOT or "
            "CODEX_HOME (TARNWELL_CODEX_ROOT takes precedence) and start Tarnwell again; "
            "tarnwell-cli also takes it with the option --codex-root. To try the program, you can "
            "open a sample folder." },
        { "open_sample", "Beispielordner öffnen", "Open sample folder" },
        // The export formats a command may name.
        { "export_unknown_format", "Unbekanntes Exportformat: {format}",
            "Unknown export format: {format}" },
        { "sample_marker", "Beispieldaten", "Sample data" },
        { "sample_failed", "Der Beispielordner konnte nicht angelegt werden: {reason}",
            "The sample folder could not be written: {reason}" },
        // Rate limits and Live: additions of this program's own beside the fixed texts.
        { "open_limits", "Rate-Limits im Browser öffnen", "Open rate limits in the browser" },
        { "open_usage", "Nutzung und Kosten im Browser öffnen",
            "Open usage and cost in the browser" },
        { "live", "Live", "Live" },
        { "live_on", "Live: Änderungen im Codex-Ordner werden sofort übernommen",
            "Live: changes in the Codex folder are taken over at once" },
        { "live_off", "Live ist aus", "Live is off" },
        { "live_failed", "Live nicht möglich: {folder} kann nicht beobachtet werden ({reason})",
            "Live not possible: {folder} cannot be watched ({reason})" },
        { "limit_warning_title", "Codex-Limit zu {percent} % genutzt",
            "Codex limit {percent} % used" },
        { "limit_reached_title", "Codex-Limit erreicht", "Codex limit reached" },
        { "limits_detail", "Rate-Limit-Verbrauch (abgeleitet): {consumed}",
            "Rate-limit consumption (derived): {consumed}" },
        { "data_preparing", "Daten werden vorbereitet …", "Preparing data …" },
        { "first_load", "Erster lokaler Datenstand wird geladen",
            "Loading the first local data snapshot" },
        { "eta_pending", "ETA wird berechnet · Endzeit wird berechnet",
            "Calculating ETA · Calculating finish time" },
        { "scan_status", "Codex-Aufgaben werden lokal eingelesen …",
            "Reading local Codex tasks …" },
        { "scan_complete", "Aktualisierung abgeschlossen", "Refresh completed" },
        { "scan_failed", "Aktualisierung fehlgeschlagen", "Refresh failed" },
        { "ended", "Beendet {time}", "Ended {time}" },
        { "estimated_eta", "ETA ca. {eta} · Ende ca. {end}",
            "ETA approx. {eta} · Finish approx. {end}" },
        { "duration_end", "Dauer {duration} · Ende {end}", "Duration {duration} · Finished {end}" },
        { "visible_status",
            "{visible} von {total} Aufgaben sichtbar · {folders} Hauptordner; {duplicates} "
            "Dubletten und {subfolders} Unterordner nicht doppelt summiert",
            "{visible} of {total} tasks visible · {folders} root folders; {duplicates} duplicates "
            "and {subfolders} subfolders not counted twice" },
        { "file", "Datei", "File" },
        { "refresh", "Aktualisieren", "Refresh" },
        { "export_all", "Alle Formate exportieren", "Export all formats" },
        { "shrink_selected", "Ausgewählte Aufgabe verkleinern", "Reduce selected task" },
        { "compact_selected", "Ausgewählten Kontext direkt komprimieren",
            "Compact selected context directly" },
        { "open_site", "Lokale Produktwebseite öffnen", "Open local product website" },
        { "exit", "Beenden", "Exit" },
        { "view", "Ansicht", "View" },
        { "wrap_detail", "Detailtext umbrechen", "Wrap detail text" },
        { "optimize_widths", "Spaltenbreiten optimieren", "Optimize column widths" },
        { "wrap_all", "Umbruch aller Spalten", "Wrap all columns" },
        { "wrap_on", "Umbruch einschalten", "Enable wrapping" },
        { "wrap_off", "Umbruch ausschalten", "Disable wrapping" },
        { "reset_columns", "Spalten zurücksetzen", "Reset columns" },
        { "language", "Sprache", "Language" },
        { "german", "Deutsch", "German" },
        { "english", "Englisch", "English" },
        { "help", "Hilfe", "Help" },
        { "shrink", "Aufgabe verkleinern", "Reduce task" },
        { "about", "Programminfo", "About" },
        { "site", "Produktwebseite", "Product website" },
        { "search", "Suchen:", "Search:" },
        { "refresh_tip",
            "Codex-Titelindex, Sitzungsdateien und Arbeitsordner neu messen; der Fortschritt zeigt "
            "Prozent, ETA und Endzeit.",
            "Remeasure the Codex title index, session files and workspaces; progress includes "
            "percentage, ETA and finish time." },
        { "export", "Export", "Export" },
        { "export_tip",
            "Alle angezeigten Aufgaben als CSV, TXT, JSON, XML, ODS oder XLS exportieren.",
            "Export all displayed tasks as CSV, TXT, JSON, XML, ODS or XLS." },
        { "daily_report", "Tagesbericht", "Daily report" },
        { "daily_tip",
            "Den vollständigen lokalen Tagesbericht in allen sechs Exportformaten erzeugen.",
            "Create the complete local daily report in all six export formats." },
        { "shrink_tip",
            "Für genau eine markierte Aufgabe sichere Übergabe-Prompts für eine neue, kleine "
            "Codex-Aufgabe erzeugen.",
            "Create safe hand-off prompts for one selected task and a new, smaller Codex task." },
        { "compact", "Kontext komprimieren", "Compact context" },
        { "compact_tip",
            "Den Kontext genau einer aktiven Aufgabe direkt durch Codex zusammenfassen lassen. Der "
            "Laufstatus wird vorher geprüft.",
            "Ask Codex to summarize the context of exactly one idle task. The runtime status is "
            "checked first." },
        { "compact_archived_tip",
            "Diese Aufgabe ist archiviert. Sie muss zuerst mit „Entarchivieren“ auf Live gesetzt "
            "werden; erst danach kann Codex ihren Kontext komprimieren.",
            "This task is archived. Set it back to Live with “Unarchive” first; only then can "
            "Codex compact its context." },
        { "unarchive", "Entarchivieren", "Unarchive" },
        { "unarchive_tip",
            "Die markierte archivierte Aufgabe über die offizielle Codex-Schnittstelle wieder auf "
            "Live setzen.",
            "Set the selected archived task back to Live through the official Codex interface." },
        { "archive_action", "Archivieren", "Archive" },
        { "archive_action_tip",
            "Die markierte Live-Aufgabe über die offizielle Codex-Schnittstelle archivieren. Der "
            "Laufstatus wird vorher geprüft.",
            "Archive the selected Live task through the official Codex interface. Runtime status "
            "is checked first." },
        { "columns", "Spalten", "Columns" },
        { "columns_tip", "Sichtbare Tabellenspalten auswählen.", "Choose visible table columns." },
        { "optimize", "Breiten optimieren", "Optimize widths" },
        { "optimize_tip",
            "Nur eingeschaltete Spalten auf die verfügbare Breite verteilen und Textumbruch "
            "ausschließlich an Zwischenräumen aktivieren; Zahlen bleiben immer einzeilig.",
            "Fit enabled columns only to the available width and wrap text exclusively at "
            "whitespace; numbers always stay on one line." },
        { "reset", "Spalten-Reset", "Column reset" },
        { "reset_tip",
            "Reihenfolge, Sichtbarkeit, Breiten und Umbruch aller Tabellenspalten auf den "
            "Ausgangszustand zurücksetzen.",
            "Reset column order, visibility, widths and wrapping to their defaults." },
        { "site_tip", "Die lokale Produktwebseite auf localhost öffnen.",
            "Open the local product website on localhost." },
        { "progress_tip",
            "Fortschritt des Ladens oder der Komprimierung. Bei Komprimierung sind "
            "Zwischenprozente, ETA und Endzeit Schätzwerte, weil Codex nur Start und Abschluss "
            "meldet.",
            "Progress for loading or compaction. During compaction, intermediate percentage, ETA "
            "and finish time are estimates because Codex reports only start and completion." },
        { "summary_tip",
            "Feststehende Summenzeile der sichtbaren Aufgaben: Tokenarten werden getrennt addiert, "
            "Kontext % wird gemittelt; exakte Arbeitsordner-Dubletten und enthaltene Unterordner "
            "werden nicht doppelt summiert.",
            "Pinned total row for visible tasks: token types are added separately, context % is "
            "averaged, and duplicate workspaces or contained subfolders are not counted twice." },
        { "active", "Live", "Live" },
        { "archive", "Archiv", "Archive" },
        { "not_recorded", "nicht protokolliert", "not recorded" },
        { "not_available", "nicht verfügbar", "not available" },
        { "none_selected", "Keine Aufgabe ausgewählt.", "No task selected." },
        { "details", "Details zur Auswahl · Trennlinie darüber ziehen",
            "Selection details · Drag the divider above" },
        { "details_tip",
            "Die waagerechte Trennlinie oberhalb dieses Bereichs nach unten ziehen, um mehr Platz "
            "für die Tabelle zu schaffen.",
            "Drag the horizontal divider above this area downward to give the table more room." },
        { "wrap", "Umbruch", "Wrap" },
        { "wrap_tip", "Lange Detailtexte an Wörtern umbrechen oder als durchgehende Zeilen zeigen.",
            "Wrap long detail text at word boundaries or show continuous lines." },
        { "all_columns", "Alle Spalten", "All columns" },
        { "optimal_distribution", "Optimale Verteilung aller sichtbaren Spalten",
            "Optimize distribution of all visible columns" },
        { "select_columns", "Spalten auswählen", "Select columns" },
        { "visible_columns", "Sichtbare Tabellenspalten", "Visible table columns" },
        { "close", "Schließen", "Close" },
        { "wrap_all_on",
            "Umbruch aller sichtbaren Textspalten wurde eingeschaltet; Zahlen bleiben einzeilig",
            "Wrapping enabled for all visible text columns; numbers stay on one line" },
        { "wrap_all_off", "Umbruch aller sichtbaren Spalten wurde ausgeschaltet",
            "Wrapping disabled for all visible columns" },
        { "numbers_no_wrap", "Zahlenspalten werden grundsätzlich nicht umgebrochen",
            "Numeric columns are never wrapped" },
        { "columns_reset_done",
            "Spaltenreihenfolge, Sichtbarkeit, Breiten und Umbruch wurden zurückgesetzt",
            "Column order, visibility, widths and wrapping were reset" },
        { "widths_done",
            "Nur eingeschaltete Spalten wurden auf die Tabellenbreite optimiert; Text bricht nur "
            "an Zwischenräumen um, Zahlen nie",
            "Enabled columns only were fitted to the table; text wraps only at whitespace and "
            "numbers never wrap" },
        { "task_running",
            "Diese Aufgabe arbeitet gerade. Warten Sie auf den Abschluss der laufenden Antwort.",
            "This task is currently running. Wait for the active response to finish." },
        { "close_blocked_title", "Vorgang noch nicht beendet", "Operation still in progress" },
        { "close_blocked_compaction",
            "Das Fenster kann nicht geschlossen werden, solange die Kontextkomprimierung noch "
            "läuft. Warten Sie bitte bis zum vollständigen Abschluss.",
            "The window cannot be closed while context compaction is still running. Please wait "
            "until it has fully completed." },
        { "close_blocked_archive",
            "Das Fenster kann nicht geschlossen werden, solange das Archivieren oder "
            "Entarchivieren noch läuft. Warten Sie bitte bis zum vollständigen Abschluss.",
            "The window cannot be closed while archiving or unarchiving is still running. Please "
            "wait until it has fully completed." },
        { "compact_preflight", "Laufstatus der ausgewählten Aufgabe wird geprüft",
            "Checking the selected task's runtime status" },
        { "compact_archived",
            "Diese Aufgabe ist archiviert. Entarchivieren Sie sie zuerst mit „Entarchivieren“ und "
            "starten Sie danach die Kontextkomprimierung.",
            "This task is archived. Unarchive it first with “Unarchive”, then start context "
            "compaction." },
        { "archive_confirm_title", "Aufgabe archivieren", "Archive task" },
        { "archive_confirm",
            "Soll die Aufgabe „{title}“ jetzt archiviert werden?\n\nDie App prüft vorher, ob die "
            "Aufgabe gerade läuft. Das Archivieren verändert oder komprimiert den Gesprächskontext "
            "nicht.",
            "Archive task “{title}” now?\n\nThe app checks whether the task is running first. "
            "Archiving does not change or compact the conversation context." },
        { "unarchive_confirm_title", "Aufgabe entarchivieren", "Unarchive task" },
        { "unarchive_confirm",
            "Soll die Aufgabe „{title}“ jetzt entarchiviert und wieder auf Live gesetzt werden?",
            "Unarchive task “{title}” now and set it back to Live?" },
        { "archive_running", "Archivstatus von „{title}“ wird geändert …",
            "Changing archive status for “{title}” …" },
        { "archive_done", "„{title}“ wurde archiviert und sofort aktualisiert",
            "“{title}” was archived and refreshed immediately" },
        { "unarchive_done", "„{title}“ wurde entarchiviert und sofort aktualisiert",
            "“{title}” was unarchived and refreshed immediately" },
        { "archive_failed", "Der Archivstatus konnte nicht geändert werden",
            "The archive status could not be changed" },
        { "compact_confirm_title", "Kontext direkt komprimieren", "Compact context directly" },
        { "compact_confirm",
            "Codex soll den Gesprächskontext der Aufgabe „{title}“ jetzt direkt "
            "zusammenfassen.\n\nDas schafft Platz im aktiven Kontext. Die Sitzungsdatei und die "
            "kumulierten Tokenzähler werden dadurch nicht kleiner. Der Laufstatus wird vor und "
            "unmittelbar nach der Bestätigung geprüft.\n\nKomprimierung jetzt anstoßen?",
            "Codex will summarize the conversation context of “{title}” now.\n\nThis frees space "
            "in the active context. The session file and cumulative token counters do not become "
            "smaller. Runtime status is checked before and immediately after "
            "confirmation.\n\nStart compaction now?" },
        { "compact_running", "Kontextkomprimierung für „{title}“ läuft …",
            "Compacting context for “{title}” …" },
        { "compact_success", "Kontext erfolgreich komprimiert", "Context compacted successfully" },
        { "compact_refresh", "Komprimierung abgeschlossen · genau diese Aufgabe wird aktualisiert",
            "Compaction completed · refreshing exactly this task" },
        { "compact_done_status",
            "Kontext von „{title}“ wurde komprimiert und die Aufgabe sofort aktualisiert",
            "Context for “{title}” was compacted and the task was refreshed immediately" },
        { "compact_failed", "Komprimierung nicht abgeschlossen", "Compaction did not complete" },
        { "compact_stage_check", "Laufstatus wird direkt über Codex geprüft",
            "Checking runtime status directly with Codex" },
        { "compact_stage_start", "Lokale Codex-Schnittstelle wird gestartet",
            "Starting the local Codex interface" },
        { "compact_stage_initialize", "Codex-Schnittstelle wird initialisiert",
            "Initializing the Codex interface" },
        { "compact_stage_cross_check", "Laufstatus wird über Codex gegengeprüft",
            "Cross-checking runtime status with Codex" },
        { "compact_stage_load", "Ausgewählte Codex-Aufgabe wird geladen",
            "Loading the selected Codex task" },
        { "compact_stage_send", "Komprimierung wird direkt an Codex übergeben",
            "Sending compaction directly to Codex" },
        { "compact_stage_prepare", "Codex bereitet die Zusammenfassung vor",
            "Codex is preparing the summary" },
        { "compact_stage_summarize", "Codex fasst den bisherigen Gesprächskontext zusammen",
            "Codex is summarizing the conversation context" },
        { "compact_stage_finish", "Zusammenfassung fertig · Codex schließt den Vorgang ab",
            "Summary ready · Codex is finishing the operation" },
        { "compaction_codex_not_found",
            "Die lokale Codex-Befehlszeile wurde nicht gefunden. Installieren oder aktualisieren "
            "Sie Codex und starten Sie die Übersicht danach neu.",
            "The local Codex command line was not found. Install or update Codex and then restart "
            "the overview." },
        { "compaction_task_running",
            "Die Aufgabe arbeitet gerade. Warten Sie auf das Ende der laufenden Antwort und "
            "versuchen Sie es erneut.",
            "This task is currently running. Wait for the active response to finish." },
        { "compaction_time_limit", "Die Codex-Komprimierung hat das Zeitlimit überschritten.",
            "The Codex compaction exceeded its time limit." },
        { "compaction_not_completed", "Codex hat die Komprimierung nicht abgeschlossen.",
            "Codex did not complete the compaction." },
        { "compaction_codex_error", "{message}", "{message}" },
        { "compaction_interface_closed", "Die lokale Codex-Schnittstelle wurde unerwartet beendet.",
            "The local Codex interface ended unexpectedly." },
        { "compaction_interface_closed_output",
            "Die lokale Codex-Schnittstelle wurde unerwartet beendet.\n\n{output}",
            "The local Codex interface ended unexpectedly.\n\n{output}" },
        { "compaction_line_too_long",
            "Die lokale Codex-Schnittstelle hat eine Zeile von mehr als 64 MiB gesendet; der "
            "Vorgang wurde abgebrochen.",
            "The local Codex interface sent a line of more than 64 MiB; the operation was "
            "cancelled." },
        { "compaction_message_too_deep",
            "Die lokale Codex-Schnittstelle hat eine zu tief verschachtelte Nachricht gesendet; "
            "der Vorgang wurde abgebrochen.",
            "The local Codex interface sent a message nested too deeply; the operation was "
            "cancelled." },
        { "compaction_request_timeout", "Zeitüberschreitung bei {method}.",
            "Timed out waiting for {method}." },
        { "unknown_error", "Unbekannter Fehler", "Unknown error" },
        { "progress_preparing", "Codex-Aufgaben werden vorbereitet", "Preparing Codex tasks" },
        { "progress_titles", "{count} Titel aus dem lokalen Index gelesen",
            "{count} titles read from the local index" },
        { "progress_assigned", "{count} zugeordnete Sitzungsdateien werden ausgewertet",
            "{count} associated session files are being analyzed" },
        { "progress_session_files", "Sitzungsdateien: {done} von {total}",
            "Session files: {done} of {total}" },
        { "progress_task_values", "Aufgabenwerte: {done} von {total}",
            "Task values: {done} of {total}" },
        { "progress_workspaces", "Arbeitsordner: {done} von {total} · {folder}",
            "Workspaces: {done} of {total} · {folder}" },
        { "progress_no_workspaces", "Keine Arbeitsordner zu messen", "No workspaces to measure" },
        { "progress_writing_cache", "Lokaler Zwischenspeicher wird geschrieben",
            "Writing local cache" },
        { "progress_tasks_read", "Aufgabenübersicht ist eingelesen",
            "Task overview has been loaded" },
        { "progress_usage_searching", "Nutzung: Sitzungsdateien werden gesucht",
            "Usage: looking for session files" },
        { "progress_usage_reading", "Nutzung wird gelesen: {done} von {total}",
            "Reading usage: {done} of {total}" },
        { "progress_usage_read", "Nutzung ist eingelesen", "Usage has been read" },
        { "progress_website_data", "Webdaten werden vorbereitet", "Preparing website data" },
        { "progress_website_update", "Lokale Produktwebseite erhält den neuen Datenstand",
            "Updating the local product website" },
        { "progress_current_exports", "Aktuelle Exportdateien werden geschrieben",
            "Writing current export files" },
        { "export_all_formats", "Alle Formate", "All formats" },
        { "export_folder_title", "Exportordner wählen", "Choose export folder" },
        { "export_done_title", "Export abgeschlossen", "Export completed" },
        { "export_failed_title", "Export fehlgeschlagen", "Export failed" },
        { "daily_done_title", "Tagesbericht erzeugt", "Daily report created" },
        { "daily_failed_title", "Tagesbericht fehlgeschlagen", "Daily report failed" },
        { "export_status", "{count} Exportdatei(en) unter {folder} gespeichert",
            "{count} export file(s) saved in {folder}" },
        { "export_done", "Erzeugt:\n{paths}", "Created:\n{paths}" },
        { "daily_status", "Tagesbericht mit {count} Dateien unter {folder} erzeugt",
            "Daily report with {count} files created in {folder}" },
        { "daily_done", "Der lokale Tagesbericht liegt unter:\n\n{folder}",
            "The local daily report is in:\n\n{folder}" },
        { "export_failed", "Der Export wurde abgebrochen:\n\n{error}\n\n{written}",
            "The export was stopped:\n\n{error}\n\n{written}" },
        { "daily_failed",
            "Der Tagesbericht unter {folder} wurde abgebrochen:\n\n{error}\n\n{written}",
            "The daily report in {folder} was stopped:\n\n{error}\n\n{written}" },
        { "export_none_written", "Es wurde keine Datei geschrieben.", "No file was written." },
        { "export_written_before", "Vor dem Fehler geschrieben:{paths}",
            "Written before the failure:{paths}" },
        { "export_unchanged_kept", "Nicht neu geschriebene Dateien blieben unverändert.",
            "Files that were not written again were left unchanged." },
        { "export_failed_status", "Export abgebrochen nach {count} Datei(en): {error}",
            "Export stopped after {count} file(s): {error}" },
        { "daily_failed_status", "Tagesbericht abgebrochen nach {count} Datei(en): {error}",
            "Daily report stopped after {count} file(s): {error}" },
        { "export_unknown_error", "unbekannter Fehler", "unknown error" },
        { "help_title", "Hilfe – Tarnwell", "Help – Tarnwell" },
        { "detailed_help", "Ausführliche Hilfe", "Detailed help" },
        { "help_columns", "Spalten", "Columns" },
        { "help_relations", "Zusammenhänge & Summen", "Relationships & totals" },
        { "help_shrink", "Aufgabe verkleinern", "Reduce task" },
        { "help_operation", "Bedienung", "Operation" },
        { "about_privacy",
            "Aufgabendaten bleiben lokal. Die tägliche Versionsprüfung überträgt nur eine "
            "zufällige Installations-UUID. Die App liest keine SQLite-Datenbank und verwendet kein "
            "SQLite-WAL.",
            "Task data remains local. The daily version check sends only a random installation "
            "UUID. The app does not read a SQLite database and does not use SQLite WAL." },
        // The About window's version and contact lines and the licences window: additions of
        // this program's own beside the fixed texts.
        { "about_version", "Version {version}", "Version {version}" },
        { "about_contact", "Kontakt: {address}", "Contact: {address}" },
        { "licences", "Lizenzen", "Licences" },
        { "licences_heading", "Lizenzen der enthaltenen Software",
            "Licences of the included software" },
        { "licences_missing",
            "Die Lizenztexte (THIRD-PARTY-NOTICES) wurden nicht gefunden. Sie liegen neben dem "
            "Programm (Windows) oder in share/doc/tarnwell der Installation (Linux).",
            "The licence texts (THIRD-PARTY-NOTICES) were not found. They lie beside the program "
            "(Windows) or in share/doc/tarnwell of the installation (Linux)." },
        { "local_site_open", "Lokale Produktwebseite geöffnet: {url}",
            "Local product website opened: {url}" },
        { "update_available_title", "Aktualisierung verfügbar", "Update available" },
        { "update_available",
            "Version {version} ist verfügbar. Die Aktualisierung muss innerhalb von {days} Tagen, "
            "spätestens bis {deadline}, installiert werden.\n\nDownloadseite jetzt öffnen?",
            "Version {version} is available. Install it within {days} days, no later than "
            "{deadline}.\n\nOpen the download page now?" },
        { "update_required_title", "Aktualisierung erforderlich", "Update required" },
        { "update_required",
            "Die Frist für Version {version} ist am {deadline} abgelaufen. Vor einer neuen Messung "
            "muss die aktuelle Version installiert werden.\n\nDownloadseite jetzt öffnen?",
            "The deadline for version {version} expired on {deadline}. Install the current version "
            "before starting a new scan.\n\nOpen the download page now?" },
        // Archive and compaction in the window and the command line: selection rules, rereads,
        // failures.
        { "select_one_active", "Bitte markieren Sie genau eine aktive Codex-Aufgabe.",
            "Select exactly one active Codex task." },
        { "select_one", "Bitte markieren Sie genau eine Codex-Aufgabe.",
            "Select exactly one Codex task." },
        { "wait_for_operation", "Bitte warten Sie, bis der laufende Vorgang abgeschlossen ist.",
            "Wait until the current operation has finished." },
        { "same_archive_state", "Diese Aufgabe hat den gewählten Archivstatus bereits.",
            "This task already has the selected archive status." },
        { "compact_success_reread",
            "Codex hat den aktiven Gesprächskontext zusammengefasst. Genau diese Aufgabe wurde "
            "sofort neu eingelesen.",
            "Codex compacted the active conversation context. Exactly this task was reread "
            "immediately." },
        { "task_reread_failed", "Die Aufgabe konnte nicht neu eingelesen werden.",
            "The task could not be reread." },
        { "changed_task_reread_failed", "Die geänderte Aufgabe konnte nicht neu eingelesen werden.",
            "The changed task could not be reread." },
        { "compaction_refresh_failed",
            "Die Komprimierung wurde abgeschlossen, aber die sofortige Aktualisierung dieser "
            "Aufgabe ist fehlgeschlagen:\n\n{error}",
            "Compaction completed, but the immediate refresh of this task failed:\n\n{error}" },
        { "unexpected_error", "Unerwarteter Fehler: {error}", "Unexpected error: {error}" },
        { "compaction_failed_status", "Komprimierung fehlgeschlagen: {detail}",
            "Compaction failed: {detail}" },
        { "compaction_failed_box", "Codex konnte den Kontext nicht komprimieren:\n\n{detail}",
            "Codex could not compact the context:\n\n{detail}" },
        { "publish_failed",
            "Die Tabelle zeigt den neuen Stand der Aufgabe, aber der Snapshot oder die aktuellen "
            "Exportdateien konnten nicht geschrieben werden:\n\n{error}",
            "The table shows the task's new state, but the snapshot or the current export files "
            "could not be written:\n\n{error}" },
        { "task_archived", "Aufgabe {task} archiviert ({duration})",
            "Task {task} archived ({duration})" },
        { "task_unarchived", "Aufgabe {task} entarchiviert ({duration})",
            "Task {task} unarchived ({duration})" },
        // The shrink dialog: its window, tabs and buttons.
        { "shrink_no_selection",
            "Bitte markieren Sie genau eine Aufgabe. Der Assistent erzeugt dann zwei sichere, auf "
            "diese Aufgabe zugeschnittene Prompts.",
            "Select exactly one task. The assistant will create two safe prompts tailored to it." },
        { "shrink_title", "Aufgabe sicher verkleinern", "Safely reduce task" },
        { "shrink_heading", "Kontrollierter Wechsel in eine kleine Aufgabe",
            "Controlled move to a small task" },
        { "shrink_note",
            "Die Übergabefunktion kann eine strukturierte Wiedereinstiegsdatei anlegen und öffnen, "
            "überschreibt aber keine vorhandene Datei. Sie erstellt oder archiviert keine "
            "Codex-Aufgabe und löscht nichts. Nur die separaten Schaltflächen Archivieren und "
            "Entarchivieren ändern den Codex-Archivstatus der gewählten Aufgabe.",
            "The hand-off function can create and open a structured hand-off file but never "
            "overwrites an existing file. It does not create or archive Codex tasks and deletes "
            "nothing. The separate Archive and Unarchive buttons change only the selected task's "
            "Codex archive status." },
        { "shrink_closing_tab", "1. Alte Aufgabe abschließen", "1. Finish previous task" },
        { "shrink_start_tab", "2. Neue Aufgabe starten", "2. Start new task" },
        { "shrink_copy_closing", "Abschluss-Prompt kopieren", "Copy closing prompt" },
        { "shrink_copy_start", "Start-Prompt kopieren", "Copy start prompt" },
        { "shrink_prepare_handoff", "Übergabe vorbereiten", "Prepare hand-off" },
        { "shrink_open_workspace", "Arbeitsordner öffnen", "Open workspace" },
        { "shrink_closing_copied", "Abschluss-Prompt kopiert", "Closing prompt copied" },
        // The detail pane: the block of one selected task.
        { "detail_block",
            "Aufgabe: {title}\nID: {id}\nGröße: {size} ({bytes} Bytes)\nTokens gesamt: "
            "{total_tokens}\nEingabe-Tokens: {input_tokens}\nCache-Tokens: {cache_tokens}\n"
            "Ausgabe-Tokens: {output_tokens}\nReasoning-Tokens: {reasoning_tokens}\nLetzter "
            "Kontext: {context_tokens} von {context_window} Tokens ({percent} %, {level})\nLetzte "
            "Aktivität: {activity}\nArbeitsordner: {workspace}\nOrdnergröße: {folder_size}\n"
            "Dateien im Arbeitsordner: {folder_files}\nSitzungsdateien: {session_files}\nStatus: "
            "{status}",
            "Task: {title}\nID: {id}\nSize: {size} ({bytes} bytes)\nTotal tokens: {total_tokens}\n"
            "Input tokens: {input_tokens}\nCache tokens: {cache_tokens}\nOutput tokens: "
            "{output_tokens}\nReasoning tokens: {reasoning_tokens}\nLatest context: "
            "{context_tokens} of {context_window} tokens ({percent}%, {level})\nLast activity: "
            "{activity}\nWorkspace: {workspace}\nFolder size: {folder_size}\nFiles in workspace: "
            "{folder_files}\nSession files: {session_files}\nStatus: {status}" },
        // The column heading's menu entry, the status line and the heading's tooltip.
        { "column_wrap_current", "Umbruch der aktuellen Spalte \"{label}\"",
            "Wrap current column “{label}”" },
        { "column_wrap_on", "Umbruch der Spalte \"{label}\" wurde eingeschaltet",
            "Wrapping for column “{label}” was enabled" },
        { "column_wrap_off", "Umbruch der Spalte \"{label}\" wurde ausgeschaltet",
            "Wrapping for column “{label}” was disabled" },
        { "column_tip_value", "Diese Spalte zeigt einen Aufgabenwert.",
            "This column shows a task value." },
        { "column_tip_row_number",
            "Die laufende Nummer folgt immer der aktuellen Filterung und Sortierung.",
            "The sequential number always follows the current filtering and sorting." },
        { "column_tip_sort", "Klicken: nach dieser Spalte sortieren.",
            "Click: sort by this column." },
        { "column_tip_actions",
            "Ziehen: Spalte verschieben. Rand ziehen: Breite ändern. Rechtsklick: Spaltenmenü.",
            "Drag: move column. Drag edge: resize. Right-click: column menu." },
        // The metric and the status line after a scan.
        { "scan_metric", "{tasks} Aufgaben\n{size} · {tokens} Tokens",
            "{tasks} tasks\n{size} · {tokens} tokens" },
        { "scan_result", "Stand {time} · {changed} geändert, {cached} aus Zwischenspeicher",
            "As of {time} · {changed} changed, {cached} from cache" },
        { "scan_result_errors",
            "Stand {time} · {changed} geändert, {cached} aus Zwischenspeicher · {errors} Fehler",
            "As of {time} · {changed} changed, {cached} from cache · {errors} errors" },
        // The table's context cells and its pinned totals row.
        { "context_percent_level", "{percent} % · {level}", "{percent}% · {level}" },
        { "context_average_level", "Ø {percent} % · {level}", "Ø {percent}% · {level}" },
        { "totals_states", "Live {active} · Archiv {archived}",
            "Live {active} · Archive {archived}" },
        { "totals_tasks", "Σ {count} Aufgaben", "Σ {count} tasks" },
        { "totals_folders", "Σ {count} Hauptordner", "Σ {count} root folders" },
    };
    return entries;
}

const std::vector<ColumnDefinition>& column_definitions() {
    static const std::vector<ColumnDefinition> definitions {
        { "row_number", "Nr.", "No.", 58,
            "Laufende Nummer der aktuell sichtbaren und sortierten Tabellenzeile",
            "Sequential number of the currently visible and sorted row" },
        { "status", "Status", "Status", 85,
            "Live oder im Codex-Archiv; das Archivieren komprimiert den Kontext nicht",
            "Live or in the Codex archive; archiving does not compact context" },
        { "title", "Aufgabe", "Task", 310, "Titel der Codex-Aufgabe", "Title of the Codex task" },
        { "storage", "Größe", "Size", 90, "Speicherumfang der zugehörigen Sitzungsdateien",
            "Storage used by the associated session files" },
        { "tokens", "Tokens gesamt", "Total tokens", 125,
            "Kumulierte ChatGPT-/Codex-Tokens der Aufgabe",
            "Cumulative ChatGPT/Codex tokens for this task" },
        { "input_tokens", "Eingabe", "Input", 105,
            "Kumulierte Eingabe-Tokens, die dem Modell übergeben wurden",
            "Cumulative input tokens sent to the model" },
        { "cache_tokens", "Cache", "Cache", 105,
            "Kumulierte wiederverwendete Eingabe-Tokens aus dem Prompt-Cache",
            "Cumulative reused input tokens from the prompt cache" },
        { "output_tokens", "Ausgabe", "Output", 105,
            "Kumulierte vom Modell erzeugte Ausgabe-Tokens",
            "Cumulative output tokens generated by the model" },
        { "reasoning_tokens", "Reasoning", "Reasoning", 110,
            "Kumulierte intern protokollierte Reasoning-Tokens",
            "Cumulative internally recorded reasoning tokens" },
        { "context", "Letzter Kontext", "Latest context", 130,
            "Tokenzahl des zuletzt protokollierten Kontextes",
            "Token count of the latest recorded context" },
        { "percent", "Kontext %", "Context %", 145,
            "Kontextstufe: niedrig unter 50 %, erhöht ab 50 %, hoch ab 75 %, sehr hoch ab 90 %",
            "Context level: low below 50%, elevated from 50%, high from 75%, very high from 90%" },
        { "activity", "Letzte Aktivität", "Last activity", 155,
            "Letzter protokollierter Zeitpunkt der Aufgabe",
            "Most recent recorded time for the task" },
        { "workspace", "Arbeitsordner", "Workspace", 250,
            "Zuletzt tatsächlich verwendeter Befehls-Arbeitsordner",
            "Most recently used command working directory" },
        { "workspace_size", "Ordnergröße", "Folder size", 110,
            "Belegter Speicher aller Dateien im Arbeitsordner",
            "Storage used by all files in the workspace" },
        { "workspace_files", "Dateien", "Files", 90, "Anzahl aller Dateien im Arbeitsordner",
            "Number of all files in the workspace" },
    };
    return definitions;
}

} // namespace tarnwell::localization
