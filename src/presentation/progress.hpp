#pragma once
// The texts of the progress area, the metric and the status line after a scan.

#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace tarnwell::presentation {

// The percentage clamped to 0 … 100.
double clamp_percent(double percent);
// "42 %": rounded half to even, so 98.5 shows as 98.
std::string percent_text(double percent);

// `estimated_eta` once percent ≥ 1 and at least 0.2 s have passed, else `eta_pending`.
// now is the current local time; the finish time is now + remaining.
std::string eta_text(double percent, double elapsed_seconds, const runtime::DateTime& now,
    std::string_view language);
// `duration_end`: the elapsed time and the end as HH:MM:SS.
std::string duration_end_text(
    double elapsed_seconds, const runtime::DateTime& now, std::string_view language);
// `ended` with the time as HH:MM:SS.
std::string ended_text(const runtime::DateTime& now, std::string_view language);
// HH:MM:SS of a local time.
std::string clock_text(const runtime::DateTime& t);

// The two-line metric over all tasks of a result.
std::string stats_text(const scanner::ScanResult& result, std::string_view language);
// "Stand … · n geändert, m aus Zwischenspeicher" / "As of … · n changed, m from cache", then
// " · k Fehler" / " · k errors" when the scan met errors (files or folders it could not read).
std::string result_status_text(const scanner::ScanResult& result, std::string_view language);
// After a scan whose current exports or website data could not be written: the result's status
// line, then " · " and error_status_text.
std::string result_with_publish_error_text(
    const scanner::ScanResult& result, std::string_view error, std::string_view language);
// The status line of a failure: "Fehler: " and the error's text, in both languages.
std::string error_status_text(std::string_view error);
// The text of a failure: the exception's message, or "Unbekannter Fehler" / "Unknown error" when
// it carries none.
std::string failure_text(std::exception_ptr error, std::string_view language);
// The scan's error box text (German in both languages).
std::string scan_error_box_text(std::string_view error);

} // namespace tarnwell::presentation
