// The duration history of past compactions and the expected duration taken from it.

#include "compaction/operations.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/json_text.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::compaction {

namespace {

std::optional<Json> read_history() {
    // Anything but a plain file there counts as no history: a folder would read as an endless
    // size, a pipe would block.
    std::error_code ec;
    if (!fs::is_regular_file(_history_path(), ec))
        return std::nullopt;
    std::optional<std::string> text;
    try {
        text = runtime::read_file(_history_path());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    // Damaged, or nested so deep that carrying a run over into the next file would overflow the
    // stack: either way no history.
    auto value = runtime::try_parse_json_document<Json>(*text);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

// A number, or a text that reads wholly as a finite number.
std::optional<double> duration_value(const Json& value) {
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    const std::string trimmed(runtime::trim_ascii(value.get_ref<const std::string&>()));
    if (trimmed.empty())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const double d = std::stod(trimmed, &used);
        if (used != trimmed.size() || !std::isfinite(d))
            return std::nullopt;
        return d;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

fs::path _history_path() {
    return runtime::cache_folder() / "compaction-history.json";
}

double _estimated_duration_seconds() {
    const auto history = read_history();
    if (!history)
        return DEFAULT_DURATION_SECONDS;
    auto runs = history->find("runs");
    if (runs == history->end())
        return DEFAULT_DURATION_SECONDS;
    if (!runs->is_array())
        return DEFAULT_DURATION_SECONDS;
    std::vector<double> values;
    for (const auto& run : *runs) {
        if (!run.is_object())
            return DEFAULT_DURATION_SECONDS;
        auto duration = run.find("duration_seconds");
        if (duration == run.end())
            return DEFAULT_DURATION_SECONDS;
        auto value = duration_value(*duration);
        if (!value)
            return DEFAULT_DURATION_SECONDS;
        values.push_back(*value);
    }
    if (values.size() > ESTIMATE_RUNS)
        values.erase(values.begin(), values.end() - ESTIMATE_RUNS);
    std::erase_if(values, [](double v) { return v < 5 || v > 3600; });
    if (values.empty())
        return DEFAULT_DURATION_SECONDS;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2;
}

void _remember_duration(const std::string& task_id, double duration_seconds) {
    Json kept = Json::array();
    if (const auto history = read_history()) {
        auto runs = history->find("runs");
        if (runs != history->end() && runs->is_array()) {
            for (const auto& run : *runs)
                if (run.is_object())
                    kept.push_back(run);
        }
    }
    const std::size_t keep = KEPT_RUNS - 1;
    if (kept.size() > keep)
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - keep));

    Json run = Json::object();
    run["task_id"] = task_id;
    run["duration_seconds"] = std::stod(runtime::format_fixed(duration_seconds, 3));
    run["completed_at"] = runtime::iso_seconds(runtime::DateTime { runtime::now_utc().utc, 0 });
    kept.push_back(std::move(run));

    Json document = Json::object();
    document["version"] = 1;
    document["runs"] = std::move(kept);
    const fs::path target = _history_path();
    fs::create_directories(target.parent_path());
    runtime::write_file_atomic(target, runtime::dump_state(document));
}

} // namespace tarnwell::compaction
