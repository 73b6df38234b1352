#include "presentation/progress.hpp"

#include "localization/catalogue.hpp"
#include "localization/duration_text.hpp"
#include "model/task_record.hpp"
#include "runtime/numbers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tarnwell::presentation {

double clamp_percent(double percent) {
    if (std::isnan(percent))
        return 0.0;
    return std::clamp(percent, 0.0, 100.0);
}

std::string percent_text(double percent) {
    const double rounded = runtime::round_half_even(clamp_percent(percent));
    return std::to_string(static_cast<int>(rounded)) + " %";
}

std::string clock_text(const runtime::DateTime& t) {
    const auto c = runtime::civil(runtime::to_local(t));
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    return buffer;
}

std::string eta_text(
    double percent, double elapsed, const runtime::DateTime& now, std::string_view language) {
    percent = clamp_percent(percent);
    elapsed = std::max(0.0, elapsed);
    if (percent < 1.0 || elapsed < 0.2)
        return localization::tr(language, "eta_pending");
    const double remaining = elapsed * (100.0 - percent) / percent;
    runtime::DateTime end = now;
    end.utc += std::chrono::microseconds(static_cast<std::int64_t>(std::llround(remaining * 1e6)));
    return localization::tr(language, "estimated_eta",
        { { "eta", localization::duration_text(remaining) }, { "end", clock_text(end) } });
}

std::string duration_end_text(
    double elapsed, const runtime::DateTime& now, std::string_view language) {
    return localization::tr(language, "duration_end",
        { { "duration", localization::duration_text(std::max(0.0, elapsed)) },
            { "end", clock_text(now) } });
}

std::string ended_text(const runtime::DateTime& now, std::string_view language) {
    return localization::tr(language, "ended", { { "time", clock_text(now) } });
}

std::string stats_text(const scanner::ScanResult& result, std::string_view language) {
    std::int64_t bytes = 0, tokens = 0;
    // Sums saturate instead of wrapping round.
    auto add = [](std::int64_t& sum, std::int64_t v) {
        if (v > 0 && sum > INT64_MAX - v)
            sum = INT64_MAX;
        else if (v < 0 && sum < INT64_MIN - v)
            sum = INT64_MIN;
        else
            sum += v;
    };
    for (const auto& t : result.tasks) {
        add(bytes, t.storage_bytes);
        add(tokens, t.total_tokens);
    }
    return localization::tr(language, "scan_metric",
        { { "tasks", std::to_string(result.tasks.size()) }, { "size", model::human_bytes(bytes) },
            { "tokens", model::human_number(tokens) } });
}

std::string result_status_text(const scanner::ScanResult& result, std::string_view language) {
    return localization::tr(language, result.errors.empty() ? "scan_result" : "scan_result_errors",
        { { "time", runtime::display_datetime(result.generated_at, std::string(language)) },
            { "changed", std::to_string(result.scanned_files) },
            { "cached", std::to_string(result.cached_files) },
            { "errors", std::to_string(result.errors.size()) } });
}

std::string result_with_publish_error_text(
    const scanner::ScanResult& result, std::string_view error, std::string_view language) {
    return result_status_text(result, language) + " · " + error_status_text(error);
}

std::string error_status_text(std::string_view error) {
    return "Fehler: " + std::string(error);
}

std::string failure_text(std::exception_ptr error, std::string_view language) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) { }
    return localization::tr(language, "unknown_error");
}

std::string scan_error_box_text(std::string_view error) {
    return "Die lokalen Daten konnten nicht eingelesen werden:\n\n" + std::string(error);
}

} // namespace tarnwell::presentation
