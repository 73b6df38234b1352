// The usage summed over all days against the token counters of the task table, on a generated
// Codex folder (the benchmark generator: many files, large lines, compactions, counts without
// figures, tasks with two files, archived files).

#include "runtime/text.hpp"
#include "sample/codex_generator.hpp"
#include "scanner/scanner.hpp"
#include "support/test_support.hpp"
#include "usage/task_usage.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace tarnwell::usage {

// How a failed comparison shows the counters (found by GoogleTest through the type's namespace).
static void PrintTo(const Counters& c, std::ostream* out) {
    *out << c.input_tokens << "/" << c.cached_input_tokens << "/" << c.output_tokens << "/"
         << c.reasoning_output_tokens << "/" << c.total_tokens;
}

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

// Whether the file's last token count carries no figures (info null): the table then shows 0
// for the file, while its usage keeps what was counted before.
bool last_count_without_figures(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find("\"token_count\"") != std::string::npos)
            last = line;
    return last.find("\"info\":null") != std::string::npos;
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

    const auto result = scanner::scan_tasks(generated.codex_root, dir / "cache" / "summaries.json");
    ASSERT_GT(result.tasks.size(), 100u);
    // Every session file, indexed or not.
    const UsageData data
        = update_usage(generated.codex_root, dir / "cache" / "usage_cache.json", {});
    ASSERT_TRUE(data.errors.empty());

    std::map<std::string, std::vector<const FileUsage*>> files_of;
    for (const auto& file : data.files) {
        files_of[file.task_id].push_back(&file);
        EXPECT_EQ(file.restarts, 0) << file.path;
        // Each file against the scanner's own reading of it.
        const fs::path path = runtime::path_from_utf8(file.path);
        std::error_code ec;
        const auto status = scanner::real_file_system().status(path, true, ec);
        ASSERT_FALSE(ec);
        const auto summary
            = scanner::file_summary(path, status, generated.codex_root / "archived_sessions");
        if (!last_count_without_figures(path))
            EXPECT_EQ(sum_of(file), counters_of(summary)) << file.path;
    }
    std::map<std::string, const TaskUsage*> usage_of;
    const std::vector<TaskUsage> usages = task_usage(data.files);
    for (const auto& u : usages)
        usage_of[u.task_id] = &u;

    int tasks_compared = 0, continued = 0, begun_anew = 0;
    for (const auto& task : result.tasks) {
        SCOPED_TRACE(task.task_id);
        const auto& files = files_of[task.task_id];
        ASSERT_EQ(static_cast<std::int64_t>(files.size()), task.session_files);
        ASSERT_TRUE(usage_of.contains(task.task_id));
        const TaskUsage& usage = *usage_of[task.task_id];
        Counters over_days;
        for (const auto& day : usage.days)
            over_days += day.tokens;
        // The table shows 0 for a latest file whose last count has no figures; the usage keeps
        // what was counted. Nothing else may differ.
        const FileUsage* latest = files.front();
        for (const FileUsage* f : files)
            if (f->last_at_us > latest->last_at_us)
                latest = f;
        if (last_count_without_figures(runtime::path_from_utf8(latest->path)))
            continue;
        if (usage.restarts == 0) {
            EXPECT_EQ(over_days, counters_of(task));
            continued += files.size() > 1;
        } else {
            // A count that began anew in a later file: each file's count is counted whole.
            Counters whole;
            for (const FileUsage* f : files)
                whole += sum_of(*f);
            EXPECT_EQ(over_days, whole);
            ++begun_anew;
        }
        ++tasks_compared;
    }
    // The folder has the cases the comparison is about.
    EXPECT_GT(tasks_compared, 120);
    EXPECT_GT(continued, 0);
    EXPECT_GT(begun_anew, 0);

    // Sessions that the title index does not list are real use and count too.
    const UsageReport report = build_report(data.files, result.tasks, PriceTable {}, Grouping::day);
    EXPECT_GT(report.unindexed_tasks, 0);
    EXPECT_GT(report.unindexed_tokens, 0);
}

} // namespace
} // namespace tarnwell::usage
