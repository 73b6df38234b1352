// The rate-limit texts: the report of tarnwell-cli limits and the window's limits line.
#include "localization/catalogue_parts.hpp"

namespace tarnwell::localization {

const std::vector<TextEntry>& limits_text_entries() {
    static const std::vector<TextEntry> entries {
        // Figures, window names and moments, as both the report and the line write them.
        { "limits_percent", "{percent} %", "{percent}%" },
        { "limits_week", "Woche", "Week" },
        { "limits_days", "{days} T", "{days} d" },
        { "limits_hours", "{hours} h", "{hours} h" },
        { "limits_minutes", "{minutes} min", "{minutes} min" },
        { "limits_left_days", "{days} T {hours} h {minutes} min",
            "{days} d {hours} h {minutes} min" },
        { "limits_left_hours", "{hours} h {minutes} min", "{hours} h {minutes} min" },
        { "limits_sunday_at", "So {time}", "Sun {time}" },
        { "limits_monday_at", "Mo {time}", "Mon {time}" },
        { "limits_tuesday_at", "Di {time}", "Tue {time}" },
        { "limits_wednesday_at", "Mi {time}", "Wed {time}" },
        { "limits_thursday_at", "Do {time}", "Thu {time}" },
        { "limits_friday_at", "Fr {time}", "Fri {time}" },
        { "limits_saturday_at", "Sa {time}", "Sat {time}" },
        { "limits_date_at", "{day}.{month}.{year} {time}", "{year}-{month}-{day} {time}" },
        // The window's limits line: "5 h: 42 % · bis 14:30 | Woche: 71 % · bis Di 11:00".
        { "limits_line_until", "bis {time}", "until {time}" },
        { "limits_line_blocked", "blockiert", "blocked" },
        { "limits_line_reset", "{percent} (zurückgesetzt)", "{percent} (reset)" },
        // The report of tarnwell-cli limits.
        { "limits_none",
            "Keine Rate-Limits in den Sitzungsdateien gefunden (Codex schreibt sie nur bei "
            "Anmeldung über ein ChatGPT-Abo).",
            "No rate limits found in the session files (Codex writes them only when signed in with "
            "a ChatGPT plan)." },
        { "limits_plan", "Plan {plan}", "plan {plan}" },
        { "limits_reset_since", "{percent} seit dem Reset um {time} (zuletzt {last} davor)",
            "{percent} since the reset at {time} (last seen {last} before it)" },
        { "limits_resets", "Reset {time} (noch {left})", "resets {time} (in {left})" },
        { "limits_pace_full", "bei diesem Tempo voll um {time}, vor dem Reset",
            "at this pace full at {time}, before the reset" },
        { "limits_pace_lasts", "bei diesem Tempo reicht es bis zum Reset",
            "at this pace it lasts until the reset" },
        { "limits_seen", "gesehen {time}", "seen {time}" },
        { "limits_blocked_until", "Blockiert: das Limit {window} ist ausgeschöpft bis {time}.",
            "Blocked: the {window} limit is used up until {time}." },
        { "limits_blocked", "Blockiert: das Limit {window} ist ausgeschöpft.",
            "Blocked: the {window} limit is used up." },
        { "limits_reached", "Codex meldet: Limit erreicht ({type})",
            "Codex reports: limit reached ({type})" },
        { "limits_credits_balance", "Credits: {balance}", "Credits: {balance}" },
        { "limits_credits_unlimited", "Credits: unbegrenzt", "Credits: unlimited" },
        { "limits_credits_available", "Credits: vorhanden", "Credits: available" },
        { "limits_credits_none", "Credits: keine", "Credits: none" },
        { "limits_by_task",
            "Verbrauch je Aufgabe (Prozentpunkte, aus ganzzahligen Schnappschüssen abgeleitet):",
            "Consumption by task (percentage points, derived from whole-percent snapshots):" },
        { "limits_by_project",
            "Verbrauch je Projekt (Prozentpunkte, aus ganzzahligen Schnappschüssen abgeleitet):",
            "Consumption by project (percentage points, derived from whole-percent snapshots):" },
        { "limits_by_day",
            "Verbrauch je Tag (Prozentpunkte, aus ganzzahligen Schnappschüssen abgeleitet):",
            "Consumption by day (percentage points, derived from whole-percent snapshots):" },
        { "limits_no_folder", "(ohne Arbeitsordner)", "(no working folder)" },
        { "limits_untitled", "(ohne Titel)", "(untitled)" },
        { "limits_ignored", "{count} unglaubwürdige Werte wurden übergangen.",
            "{count} implausible values were left out." },
    };
    return entries;
}

} // namespace tarnwell::localization
