// The usage report's texts.
#include "localization/catalogue_parts.hpp"

namespace tarnwell::localization {

const std::vector<TextEntry>& usage_text_entries() {
    static const std::vector<TextEntry> entries {
        // The table's headings: the first column names what the rows are grouped by.
        { "usage_heading_day", "Tag", "Day" },
        { "usage_heading_week", "Woche", "Week" },
        { "usage_heading_month", "Monat", "Month" },
        { "usage_heading_project", "Projekt", "Project" },
        { "usage_heading_model", "Modell", "Model" },
        { "usage_heading_task", "Aufgabe", "Task" },
        { "usage_heading_input", "Eingabe", "Input" },
        { "usage_heading_cached", "davon Cache", "Cached" },
        { "usage_heading_output", "Ausgabe", "Output" },
        { "usage_heading_reasoning", "davon Reasoning", "Reasoning" },
        { "usage_heading_total", "Gesamt", "Total" },
        { "usage_heading_cost", "Kosten USD (geschätzt)", "Cost USD (estimate)" },
        { "usage_heading_unpriced", "ohne Preis", "Unpriced" },
        { "usage_heading_title", "Titel", "Title" },
        // Cells: a row without a key, a task the title index does not list, a cost.
        { "usage_no_folder", "(ohne Arbeitsordner)", "(no working folder)" },
        { "usage_unknown_model", "(unbekannt)", "(unknown)" },
        { "usage_no_time", "(ohne Zeit)", "(no time)" },
        { "usage_untitled", "(ohne Titel)", "(untitled)" },
        { "usage_no_price", "kein Preis", "no price" },
        { "usage_at_least", "≥ {cost}", "≥ {cost}" },
        { "usage_sum", "Summe", "Total" },
        // The lines below the table.
        { "usage_estimate_note",
            "Kosten sind eine Schätzung nach der Preistabelle vom {date} ({source}).",
            "Costs are an estimate from the price table of {date} ({source})." },
        { "usage_unpriced_note",
            "{tokens} Token ohne Preis (Modell nicht in der Preistabelle); die Summe der Kosten "
            "zählt nur die übrigen: {cost} USD.",
            "{tokens} tokens without a price (model not in the price table); the cost total counts "
            "only the rest: {cost} USD." },
        { "usage_unindexed_note",
            "{tokens} Token ({share} %) aus {tasks} Aufgaben ohne Eintrag im Titelverzeichnis "
            "(ohne Titel) sind mitgezählt.",
            "{tokens} tokens ({share} %) from {tasks} tasks that the title index does not list "
            "(untitled) are included." },
        { "usage_restarted_note",
            "Bei {tasks} Aufgaben begann die Zählung neu; gezählt ist jede Zählung.",
            "In {tasks} tasks the count began anew; every count is included." },
        { "usage_incomplete_note",
            "Unvollständig: {count} Dateien oder Ordner konnten nicht gelesen werden (siehe "
            "Fehlerausgabe).",
            "Incomplete: {count} files or folders could not be read (see standard error)." },
    };
    return entries;
}

} // namespace tarnwell::localization
