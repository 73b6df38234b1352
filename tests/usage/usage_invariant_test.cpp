// The usage summed over all days against the token counters of the task table and against the
// session files read here on their own, on a generated Codex folder (the benchmark generator: many
// files, large lines, compactions, counts without figures, tasks with two files, archived files,
// sessions the title index does not list).

#include "runtime/text.hpp"
#include "sample/codex_generator.hpp"
#include "scanner/scanner.hpp"
#include "scanner/session_line.hpp"
#include "support/test_support.hpp"
#include "usage/task_usage.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
// How a failed comparison shows the counters (found by GoogleTest through the type's namespace:
// the usage's counters are the scanner's).
[[maybe_unused]] static void PrintTo(const TokenTotals& c, std::ostream* out) {
    *out << c.input_tokens << "/" << c.cached_input_tokens << "/" << c.output_tokens << "/"
         << c.reasoning_output_tokens << "/" << c.total_tokens;
}
} // namespace tarnwell::scanner

namespace tarnwell::usage {

namespace {

using tarnwell::testing::TempDir;

Counters sum_of(const FileUsage& file) {
    Counters sum;
    for (const auto& day : file.days)
        sum += day.tokens;
    return sum;
}

Counters counters_of(const scanner::TailSummary& s) {
    return { s.input_tokens, s.cached_input_tokens, s.output_tokens, s.reasoning_tokens,
        s.total_tokens };
}

Counters counters_of(const model::TaskRecord& r) {
    return { r.input_tokens, r.cached_input_tokens, r.output_tokens, r.reasoning_tokens,
        r.total_tokens };
}

// The token counts of one session file as this test reads them, with a JSON parser of its own.
struct FileCounts {
    bool counted = false; // whether a count carried figures
    Counters first; // the first count with figures
    std::string first_time; // its timestamp (the generator writes one form, so texts order)
    Counters last; // the last count with figures
    std::string latest_time; // of the last count, with figures or without
    bool ends_without_figures = false; // the last count has none (info null)
};

FileCounts read_counts(const fs::path& file) {
    FileCounts out;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"token_count\"") == std::string::npos)
            continue;
        const auto doc = nlohmann::json::parse(line, nullptr, false);
        if (!doc.is_object() || doc.value("type", "") != "event_msg" || !doc.contains("payload"))
            continue;
        const auto& payload = doc.at("payload");
        if (!payload.is_object() || payload.value("type", "") != "token_count")
            continue;
        const std::string time = doc.value("timestamp", "");
        out.latest_time = time;
        const auto info = payload.find("info");
        out.ends_without_figures = info == payload.end() || !info->is_object()
            || !info->contains("total_token_usage") || !info->at("total_token_usage").is_object();
        if (out.ends_without_figures)
            continue;
        const auto& t = info->at("total_token_usage");
        const auto n = [&](const char* key) { return t.value(key, std::int64_t { 0 }); };
        const Counters now { n("input_tokens"), n("cached_input_tokens"), n("output_tokens"),
            n("reasoning_output_tokens"), n("total_tokens") };
        if (!out.counted) {
            out.first = now;
            out.first_time = time;
            out.counted = true;
        }
        out.last = now;
    }
    return out;
}

// The last counters of every count of a task, in time order: a file whose first counters are all
// at or above the previous file's last goes on with that count, one with any counter below it
// begins a new one.
std::vector<Counters> ends_of_counts(std::vector<const FileCounts*> files) {
    std::erase_if(files, [](const FileCounts* f) { return !f->counted; });
    std::stable_sort(files.begin(), files.end(),
        [](const FileCounts* a, const FileCounts* b) { return a->first_time < b->first_time; });
    const auto below = [](const Counters& a, const Counters& b) {
        return a.input_tokens < b.input_tokens || a.cached_input_tokens < b.cached_input_tokens
            || a.output_tokens < b.output_tokens
            || a.reasoning_output_tokens < b.reasoning_output_tokens
            || a.total_tokens < b.total_tokens;
    };
    std::vector<Counters> ends;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0 && below(files[i]->first, files[i - 1]->last))
            ends.push_back(files[i - 1]->last);
        if (i + 1 == files.size())
            ends.push_back(files[i]->last);
    }
    return ends;
}

// Ends every eighth task on a count without figures, as a turn cut off before its first answer
// leaves it, at a time after every other line: its latest count then carries none.
int end_some_tasks_without_figures(const fs::path& codex_root) {
    // rollout-YYYY-MM-DDThh-mm-ss-<id>[_<rollout>].jsonl; a task's later file has the suffix.
    constexpr std::size_t id_at = 28, id_size = 36;
    std::map<std::string, std::vector<fs::path>> files_of;
    for (const auto& entry : fs::recursive_directory_iterator(codex_root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with("rollout-")
            && name.size() > id_at + id_size)
            files_of[name.substr(id_at, id_size)].push_back(entry.path());
    }
    int ended = 0, k = 0;
    for (const auto& [id, paths] : files_of) {
        if (k++ % 8 != 0)
            continue;
        const fs::path latest = *std::max_element(
            paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
                return a.filename().string().size() < b.filename().string().size();
            });
        std::ofstream(latest, std::ios::binary | std::ios::app)
            << "{\"timestamp\":\"2029-12-31T12:00:00.000Z\",\"type\":\"event_msg\",\"payload\":{"
               "\"type\":\"token_count\",\"info\":null,\"rate_limits\":null}}\n";
        ++ended;
    }
    return ended;
}

TEST(UsageInvariant, UsageOverAllDaysEqualsTheTableOnAGeneratedFolder) {
    TempDir dir;
    bench::GeneratorOptions options;
    options.base = dir / "generated";
    options.tasks = 150;
    options.size_factor = 0.6;
    options.projects = 6;
    options.files_per_project = 4;
    const auto generated = bench::generate_codex_folder(options);
    ASSERT_GT(end_some_tasks_without_figures(generated.codex_root), 0);

    const auto result = scanner::scan_tasks(generated.codex_root, dir / "cache" / "summaries.json");
    ASSERT_GT(result.tasks.size(), 100u);
    // Every session file, indexed or not.
    const UsageData data
        = update_usage(generated.codex_root, dir / "cache" / "usage_cache.json", {});
    ASSERT_TRUE(data.errors.empty());

    std::map<std::string, std::vector<const FileUsage*>> files_of;
    std::map<std::string, std::vector<const FileCounts*>> counts_of;
    std::map<const FileUsage*, FileCounts> counts;
    for (const auto& file : data.files) {
        SCOPED_TRACE(file.path);
        files_of[file.task_id].push_back(&file);
        EXPECT_EQ(file.restarts, 0);
        const fs::path path = runtime::path_from_utf8(file.path);
        const FileCounts& read = counts[&file] = read_counts(path);
        counts_of[file.task_id].push_back(&read);
        // Each file counted from zero to its last counters with figures.
        EXPECT_EQ(sum_of(file), read.last);
        // And against the scanner's own reading of it, which shows 0 after a count without figures.
        std::error_code ec;
        const auto status = scanner::real_file_system().status(path, true, ec);
        ASSERT_FALSE(ec);
        const auto summary
            = scanner::file_summary(path, status, generated.codex_root / "archived_sessions");
        EXPECT_EQ(counters_of(summary), read.ends_without_figures ? Counters {} : read.last);
    }

    std::map<std::string, const model::TaskRecord*> record_of;
    for (const auto& task : result.tasks) {
        record_of[task.task_id] = &task;
        EXPECT_EQ(static_cast<std::int64_t>(files_of[task.task_id].size()), task.session_files)
            << task.task_id;
    }
    int compared = 0, continued = 0, begun_anew = 0, without_figures = 0;
    std::int64_t unindexed_tasks = 0, unindexed_tokens = 0;
    const std::vector<TaskUsage> usages = task_usage(data.files);
    std::set<std::string> with_usage;
    for (const TaskUsage& usage : usages) {
        SCOPED_TRACE(usage.task_id);
        with_usage.insert(usage.task_id);
        Counters over_days;
        for (const auto& day : usage.days)
            over_days += day.tokens;
        const auto& files = counts_of[usage.task_id];
        const std::vector<Counters> ends = ends_of_counts(files);
        EXPECT_EQ(usage.restarts, ends.empty() ? 0 : static_cast<std::int64_t>(ends.size()) - 1);
        Counters all_counts;
        for (const auto& end : ends)
            all_counts += end;
        const auto record = record_of.find(usage.task_id);
        if (record == record_of.end()) {
            // A session the title index does not list: every count of its files.
            EXPECT_EQ(over_days, all_counts);
            if (over_days.total_tokens > 0) {
                ++unindexed_tasks;
                unindexed_tokens += over_days.total_tokens;
            }
            continue;
        }
        ASSERT_FALSE(files.empty());
        const FileCounts* latest = *std::max_element(
            files.begin(), files.end(), [](const FileCounts* a, const FileCounts* b) {
                return a->latest_time < b->latest_time;
            });
        if (latest->ends_without_figures) {
            // The table shows 0 for that file; the usage keeps every count made before.
            EXPECT_EQ(counters_of(*record->second), Counters {});
            EXPECT_EQ(over_days, all_counts);
            ++without_figures;
            continue;
        }
        // The table shows the latest count; a count that began anew left its last counters
        // before it, and those count too.
        Counters expected = counters_of(*record->second);
        for (std::size_t i = 0; i + 1 < ends.size(); ++i)
            expected += ends[i];
        EXPECT_EQ(over_days, expected);
        continued += files.size() > 1 && ends.size() == 1;
        begun_anew += ends.size() > 1;
        ++compared;
    }
    for (const auto& task : result.tasks)
        EXPECT_TRUE(with_usage.contains(task.task_id)) << task.task_id;
    // The folder has the cases the comparison is about.
    EXPECT_GT(compared + without_figures, 120);
    EXPECT_GT(continued, 0);
    EXPECT_GT(begun_anew, 0);
    EXPECT_GT(without_figures, 0);
    EXPECT_GT(unindexed_tasks, 0);

    // Sessions that the title index does not list are real use and count in the totals.
    const UsageReport report = build_report(data.files, result.tasks, PriceTable {}, Grouping::day);
    EXPECT_EQ(report.unindexed_tasks, unindexed_tasks);
    EXPECT_EQ(report.unindexed_tokens, unindexed_tokens);
}

} // namespace
} // namespace tarnwell::usage
