#include "presentation/export_commands.hpp"

#include "exporters/exports.hpp"
#include "localization/catalogue.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace tarnwell::presentation {

namespace fs = std::filesystem;

ExportOutcome export_to_folder(const scanner::ScanResult& result, const fs::path& folder,
    const std::vector<std::string>& formats, std::string_view basename) {
    ExportOutcome outcome;
    try {
        if (formats.empty())
            fs::create_directories(folder);
        for (const auto& format : formats) {
            const auto paths = exporters::write_exports(result, folder, { format }, basename);
            outcome.written.insert(outcome.written.end(), paths.begin(), paths.end());
        }
    } catch (const std::exception& e) {
        outcome.error = e.what();
    } catch (...) {
        outcome.error = std::string(); // named in the language of whoever shows it
    }
    return outcome;
}

fs::path export_start_folder() {
    return runtime::data_folder();
}

fs::path reports_folder() {
    return runtime::reports_folder();
}

namespace {

runtime::CivilTime local_civil(const runtime::DateTime& now) {
    return runtime::civil(runtime::to_local(now));
}

std::string digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// The folder chooser answers with "/" on Windows too, and a file name joined to it adds "\":
// shown paths use the system's own separator throughout.
std::string path_text(const fs::path& path, model::PathStyle style = model::native_path_style()) {
    std::string text = runtime::path_to_utf8(path);
    if (style == model::PathStyle::windows)
        std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string path_lines(const std::vector<fs::path>& paths, model::PathStyle style) {
    std::string text;
    for (const auto& path : paths)
        text += "\n" + path_text(path, style);
    return text;
}

// Every file is written beside its name and renamed over it, so a failure leaves whatever stood
// at the names that were not written as it was.
std::string written_before_text(
    const ExportOutcome& outcome, std::string_view language, model::PathStyle style) {
    const std::string kept = "\n\n" + localization::tr(language, "export_unchanged_kept");
    if (outcome.written.empty())
        return localization::tr(language, "export_none_written") + kept;
    return localization::tr(language, "export_written_before",
               { { "paths", path_lines(outcome.written, style) } })
        + kept;
}

std::string error_text(const ExportOutcome& outcome, std::string_view language) {
    const std::string error = outcome.error.value_or("");
    return error.empty() ? localization::tr(language, "export_unknown_error") : error;
}

} // namespace

fs::path daily_report_folder(const fs::path& reports, const runtime::DateTime& now) {
    const auto c = local_civil(now);
    return reports / digits(c.year, 4) / digits(c.month, 2);
}

std::string daily_report_basename(const runtime::DateTime& now) {
    const auto c = local_civil(now);
    return std::string(DAILY_REPORT_PREFIX) + digits(c.year, 4) + digits(c.month, 2)
        + digits(c.day, 2);
}

DailyReport create_daily_report(
    const scanner::ScanResult& result, const runtime::DateTime& now, const fs::path& reports) {
    DailyReport report;
    report.folder = daily_report_folder(reports, now);
    report.outcome = export_to_folder(
        result, report.folder, exporters::all_formats(), daily_report_basename(now));
    return report;
}

std::string export_status_text(
    std::size_t count, std::string_view folder, std::string_view language) {
    return localization::tr(language, "export_status",
        { { "count", std::to_string(count) }, { "folder", std::string(folder) } });
}

std::string export_done_text(
    const std::vector<fs::path>& written, std::string_view language, model::PathStyle style) {
    return localization::tr(language, "export_done", { { "paths", path_lines(written, style) } });
}

std::string daily_status_text(
    std::size_t count, const fs::path& folder, std::string_view language) {
    return localization::tr(language, "daily_status",
        { { "count", std::to_string(count) }, { "folder", path_text(folder) } });
}

std::string daily_done_text(const fs::path& folder, std::string_view language) {
    return localization::tr(language, "daily_done", { { "folder", path_text(folder) } });
}

std::string export_failed_text(
    const ExportOutcome& outcome, std::string_view language, model::PathStyle style) {
    return localization::tr(language, "export_failed",
        { { "error", error_text(outcome, language) },
            { "written", written_before_text(outcome, language, style) } });
}

std::string daily_failed_text(
    const ExportOutcome& outcome, const fs::path& folder, std::string_view language) {
    return localization::tr(language, "daily_failed",
        { { "folder", path_text(folder) }, { "error", error_text(outcome, language) },
            { "written",
                written_before_text(outcome, language, model::native_path_style()) } });
}

std::string export_failed_status(const ExportOutcome& outcome, std::string_view language) {
    return localization::tr(language, "export_failed_status",
        { { "count", std::to_string(outcome.written.size()) },
            { "error", error_text(outcome, language) } });
}

std::string daily_failed_status(const ExportOutcome& outcome, std::string_view language) {
    return localization::tr(language, "daily_failed_status",
        { { "count", std::to_string(outcome.written.size()) },
            { "error", error_text(outcome, language) } });
}

} // namespace tarnwell::presentation
