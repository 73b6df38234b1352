// Totals of counters near the 64-bit maximum hold at the maximum instead of wrapping round.

#include "model/task_record.hpp"

#include <gtest/gtest.h>
#include <limits>

using namespace tarnwell::model;

namespace {

constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();

TEST(SaturatingTotals, SumsHoldAtTheLargestValue) {
    std::vector<TaskRecord> tasks(3);
    for (int i = 0; i < 3; ++i) {
        auto& t = tasks[static_cast<std::size_t>(i)];
        t.task_id = "0000000" + std::to_string(i) + "-0000-0000-0000-000000000000";
        t.total_tokens = t.input_tokens = t.cached_input_tokens = t.output_tokens
            = t.reasoning_tokens = t.context_tokens = t.storage_bytes = max - 10;
        // Three separate folders, each measured near the maximum.
        t.workspace = "/w" + std::to_string(i);
        t.workspace_bytes = max - 1;
        t.workspace_files = max - 1;
    }
    const TableSummary s = summarize_tasks(tasks, PathStyle::posix, "/");
    const std::pair<const char*, std::int64_t> sums[] = {
        { "total_tokens", s.total_tokens },
        { "input_tokens", s.input_tokens },
        { "cached_input_tokens", s.cached_input_tokens },
        { "output_tokens", s.output_tokens },
        { "reasoning_tokens", s.reasoning_tokens },
        { "context_tokens", s.context_tokens },
        { "storage_bytes", s.storage_bytes },
        { "workspace_bytes", s.workspace_bytes },
        { "workspace_files", s.workspace_files },
    };
    for (const auto& [name, value] : sums)
        EXPECT_EQ(value, max) << name;
    EXPECT_EQ(human_number(s.total_tokens), "9.223.372.036.854.775.807");
}

} // namespace
