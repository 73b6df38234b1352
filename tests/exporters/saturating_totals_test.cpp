// The snapshot's totals (the JSON export's meta) hold at the largest value instead of wrapping.

#include "exporters/snapshot.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace tarnwell::exporters {
namespace {

TEST(SnapshotTotals, HoldAtTheLargestValue) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    scanner::ScanResult result;
    result.tasks.resize(3);
    for (auto& t : result.tasks) {
        t.total_tokens = max - 5;
        t.storage_bytes = max / 2;
    }
    const auto meta = snapshot_meta(result);
    EXPECT_EQ(meta["total_tokens"].get<std::int64_t>(), max);
    EXPECT_EQ(meta["storage_bytes"].get<std::int64_t>(), max);
}

} // namespace
} // namespace tarnwell::exporters
