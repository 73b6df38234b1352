#pragma once
// The export commands and the daily report without the window: where they write, what they
// write, and the texts of their status line and boxes in the window's language. A write failure stops the command;
// the outcome then keeps the system's text and the files written before it, so the window can
// report a partial export instead of saying nothing.

#include "model/task_record.hpp"
#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::presentation {

// German in every language: the reports of all days lie side by side under one name.
inline constexpr std::string_view DAILY_REPORT_PREFIX = "codex-aufgaben-";

struct ExportOutcome {
    std::vector<std::filesystem::path> written; // in writing order
    // The failure that stopped the command: its own text, empty when it carried none.
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};

// Writes the formats one after another (write_exports for each), so a failure still tells which
// files were written before it. Never throws for a failed write.
ExportOutcome export_to_folder(const scanner::ScanResult& result,
    const std::filesystem::path& folder, const std::vector<std::string>& formats,
    std::string_view basename);

// data below the program folder: where the folder chooser starts.
std::filesystem::path export_start_folder();
// reports below the program folder.
std::filesystem::path reports_folder();
// reports/YYYY/MM for the local date of now.
std::filesystem::path daily_report_folder(
    const std::filesystem::path& reports, const runtime::DateTime& now);
// codex-aufgaben-YYYYMMDD for the local date of now.
std::string daily_report_basename(const runtime::DateTime& now);

struct DailyReport {
    std::filesystem::path folder;
    ExportOutcome outcome;
};
// All six formats into the month's folder; a second report on the same day replaces the first.
DailyReport create_daily_report(const scanner::ScanResult& result, const runtime::DateTime& now,
    const std::filesystem::path& reports = reports_folder());

// "{count} Exportdatei(en) unter {folder} gespeichert"
std::string export_status_text(
    std::size_t count, std::string_view folder, std::string_view language);
// "Erzeugt:", an empty line, one path per line, with the separators of the path style.
std::string export_done_text(const std::vector<std::filesystem::path>& written,
    std::string_view language, model::PathStyle style = model::native_path_style());
// "Tagesbericht mit {count} Dateien unter {folder} erzeugt"
std::string daily_status_text(
    std::size_t count, const std::filesystem::path& folder, std::string_view language);
// "Der lokale Tagesbericht liegt unter:", an empty line, the folder.
std::string daily_done_text(const std::filesystem::path& folder, std::string_view language);

// The error box of a failed export or report: the system's text, then the files written before
// the failure (or that none was).
std::string export_failed_text(const ExportOutcome& outcome, std::string_view language,
    model::PathStyle style = model::native_path_style());
std::string daily_failed_text(const ExportOutcome& outcome, const std::filesystem::path& folder,
    std::string_view language);
// The status line after a failure: how many files were written, and the system's text.
std::string export_failed_status(const ExportOutcome& outcome, std::string_view language);
std::string daily_failed_status(const ExportOutcome& outcome, std::string_view language);

} // namespace tarnwell::presentation
