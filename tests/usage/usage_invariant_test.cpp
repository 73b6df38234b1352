// The usage summed over all days against the token counters of the task table, on a generated
// Codex folder (the benchmark generator: many files, large lines, compactions, counts without
// figures, tasks with two files, archived files).

#include "codex_generator.hpp"
#include "runtime/text.hpp"
#include "scanner/scanner.hpp"
#include "support/test_support.hpp"
#include "usage/usage_update.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unordered_set>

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
    std::unordered_set<std::string> ids;
    for (const auto& t : result.tasks)
        ids.insert(t.task_id);
    const UsageData data = update_usage(generated.codex_root, dir / "cache" / "usage_cache.json",
        [&](std::string_view id) { return ids.contains(std::string(id)); });
    ASSERT_TRUE(data.errors.empty());

    std::map<std::string, std::vector<const FileUsage*>> files_of;
    for (const auto& file : data.files) {
        files_of[file.task_id].push_back(&file);
        EXPECT_EQ(file.restarts, 0) << file.path;
    }
    int tasks_compared = 0, files_compared = 0, multi_file_tasks = 0;
    for (const auto& task : result.tasks) {
        SCOPED_TRACE(task.task_id);
        const auto& files = files_of[task.task_id];
        ASSERT_EQ(static_cast<std::int64_t>(files.size()), task.session_files);
        Counters task_usage;
        bool table_sees_all = files.size() == 1;
        multi_file_tasks += files.size() > 1;
        for (const FileUsage* file : files) {
            const fs::path path = runtime::path_from_utf8(file->path);
            task_usage += sum_of(*file);
            // Each file against the scanner's own reading of it.
            std::error_code ec;
            const auto status = scanner::real_file_system().status(path, true, ec);
            ASSERT_FALSE(ec);
            const auto summary
                = scanner::file_summary(path, status, generated.codex_root / "archived_sessions");
            if (last_count_without_figures(path)) {
                EXPECT_TRUE(counters_of(summary) == Counters {});
                table_sees_all = false;
                continue;
            }
            EXPECT_EQ(sum_of(*file), counters_of(summary)) << file->path;
            ++files_compared;
        }
        if (table_sees_all) {
            EXPECT_EQ(task_usage, counters_of(task));
            ++tasks_compared;
        }
    }
    // The folder has the cases the comparison is about.
    EXPECT_GT(tasks_compared, 100);
    EXPECT_GT(multi_file_tasks, 0);
    EXPECT_GT(files_compared, tasks_compared);
}

} // namespace
} // namespace tarnwell::usage
