#include "exporters/snapshot.hpp"
#include "exporters/text_forms.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/time.hpp"
#include "support/test_support.hpp"
#include "website/data_mirror.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
namespace web = tarnwell::website;
using Json = nlohmann::ordered_json;
using tarnwell::model::TaskRecord;
using tarnwell::runtime::CivilTime;
using tarnwell::runtime::from_civil;
using tarnwell::scanner::ScanResult;
using namespace tarnwell::testing;

namespace {

ScanResult sample_result(const std::string& first_title = "Plan; \"v2\"") {
    ScanResult r;
    r.generated_at = from_civil(CivilTime { 2025, 3, 2, 9, 15, 30, 0 }, 0);
    TaskRecord a;
    a.task_id = "0195a3c4-1111-7aaa-8bbb-0123456789ab";
    a.title = first_title;
    a.activity_at = from_civil(CivilTime { 2025, 3, 1, 13, 5, 9, 0 }, 0);
    a.storage_bytes = 4096;
    a.total_tokens = 1500;
    a.context_tokens = 750;
    a.context_window = 1000;
    a.context_percent = 75.0;
    a.workspace = "/w/a";
    a.workspace_bytes = 10;
    a.workspace_files = 1;
    a.session_files = 1;
    TaskRecord b;
    b.task_id = "0195a3c4-2222-7aaa-8bbb-0123456789ab";
    b.title = "Archiv";
    b.activity_at = from_civil(CivilTime { 2025, 7, 1, 0, 0, 0, 0 }, 0);
    b.storage_bytes = 10;
    b.session_files = 1;
    b.archived = true;
    r.tasks = { a, b };
    return r;
}

// Points the program folder at a temporary folder for one test.
class DataMirror : public ::testing::Test {
protected:
    void SetUp() override { tarnwell::runtime::set_app_root_override(root.path()); }
    void TearDown() override { tarnwell::runtime::set_app_root_override(std::nullopt); }
    TempDir root;
};

} // namespace

TEST(CompactCsv, HeaderOfKeysQuotingAndTextForms) {
    const Json data = tarnwell::exporters::snapshot(sample_result());
    EXPECT_EQ(web::compact_csv_text(data),
        "\xEF\xBB\xBF"
        "title;storage_bytes;storage_human;total_tokens;context_tokens;context_window;"
        "context_percent;activity_at;workspace;workspace_bytes;workspace_size_human;"
        "workspace_files;archived;task_id\r\n"
        "\"Plan; \"\"v2\"\"\";4096;4,0 KB;1500;750;1000;75.0;2025-03-01T14:05:09+01:00;/w/a;10;"
        "10 B;1;False;0195a3c4-1111-7aaa-8bbb-0123456789ab\r\n"
        "Archiv;10;10 B;0;0;0;0.0;2025-07-01T02:00:00+02:00;;;;;True;"
        "0195a3c4-2222-7aaa-8bbb-0123456789ab\r\n");
}

TEST(CompactCsv, MissingKeysAndNoTasksGiveEmptyFields) {
    Json data = Json::object();
    data["tasks"]
        = Json::array({ Json::object({ { "title", "nur Titel" }, { "archived", true } }) });
    EXPECT_EQ(web::compact_csv_text(data).substr(web::compact_csv_text(Json::object()).size()),
        "nur Titel;;;;;;;;;;;;True;\r\n");
    const std::string header_only = web::compact_csv_text(Json::object());
    EXPECT_EQ(header_only.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(header_only.substr(header_only.size() - 9), "task_id\r\n");
}

TEST_F(DataMirror, TargetsPackagedAndFromTheSourceTree) {
    const fs::path data = root / "data" / "website";
    EXPECT_EQ(web::website_data_root(), data);
    EXPECT_EQ(web::static_website_root(), root / "website" / "static");

    EXPECT_EQ(web::mirror_targets(false), std::vector<fs::path> { data });
    EXPECT_EQ(
        web::mirror_targets(true), (std::vector<fs::path> { data, root / "website" / "public" }));

    // The built folder takes part only when it exists; a stray dist/client is no target.
    fs::create_directories(root / "website" / "dist" / "client");
    EXPECT_EQ(
        web::mirror_targets(true), (std::vector<fs::path> { data, root / "website" / "public" }));
    fs::create_directories(root / "website" / "static");
    EXPECT_EQ(web::mirror_targets(true),
        (std::vector<fs::path> { data, root / "website" / "public", root / "website" / "static" }));
    EXPECT_EQ(web::mirror_targets(false), std::vector<fs::path> { data });
}

TEST_F(DataMirror, FolderReachedTwiceIsWrittenOnce) {
    fs::create_directories(root / "website");
    fs::create_directories(root / "data" / "website");
    // website/public is a link to the data folder.
    fs::create_directory_symlink(root / "data" / "website", root / "website" / "public");
    EXPECT_EQ(web::mirror_targets(true), std::vector<fs::path> { root / "data" / "website" });
}

TEST_F(DataMirror, SyncWritesJsonAndCsvIntoEveryTargetInOrder) {
    fs::create_directories(root / "website" / "static");
    write_bytes(root / "website" / "static" / "tasks.json", "shipped copy");
    const Json data = tarnwell::exporters::snapshot(sample_result());

    // Run from the build tree the source-tree targets are written too (below the temporary
    // program folder); a packaged run writes the data folder only.
    const auto written = web::sync_snapshot(data);
    std::vector<fs::path> folders { root / "data" / "website" };
    if (tarnwell::runtime::running_from_source_tree()) {
        folders.push_back(root / "website" / "public");
        folders.push_back(root / "website" / "static");
    }
    std::vector<fs::path> expected;
    for (const auto& folder : folders) {
        expected.push_back(folder / "tasks.json");
        expected.push_back(folder / "tasks.csv");
    }
    EXPECT_EQ(written, expected);
    for (const auto& folder : folders) {
        EXPECT_EQ(read_bytes(folder / "tasks.json"), tarnwell::exporters::json_text(data))
            << folder;
        EXPECT_EQ(read_bytes(folder / "tasks.csv"), web::compact_csv_text(data)) << folder;
        EXPECT_FALSE(fs::exists(folder / "tasks.json.tmp"));
        EXPECT_FALSE(fs::exists(folder / "tasks.csv.tmp"));
    }
    EXPECT_FALSE(fs::exists(root / "website" / "dist"));
}

TEST(DataMirrorEnvironment, ProgramFolderFromTheEnvironment) {
    TempDir root;
    ScopedEnv env("TARNWELL_PROGRAM_DIR", root.path().string());
    const auto written = web::sync_snapshot(
        tarnwell::exporters::snapshot(sample_result()), web::mirror_targets(false));
    EXPECT_EQ(written,
        (std::vector<fs::path> {
            root / "data" / "website" / "tasks.json", root / "data" / "website" / "tasks.csv" }));
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "website" / "tasks.csv"));
}

TEST_F(DataMirror, FailedTargetKeepsWhatWasWrittenBefore) {
    // website/public cannot be created: a file stands in its place.
    write_bytes(root / "website" / "public", "not a folder");
    const Json data = tarnwell::exporters::snapshot(sample_result());
    EXPECT_THROW(web::sync_snapshot(data, web::mirror_targets(true)), fs::filesystem_error);
    EXPECT_EQ(
        read_bytes(root / "data" / "website" / "tasks.json"), tarnwell::exporters::json_text(data));
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "website" / "tasks.csv"));
}

// A reader that reads while the mirror is rewritten sees one whole version, never a mix or a
// cut-off file.
TEST_F(DataMirror, ConcurrentReaderSeesOldOrNewContent) {
    std::vector<Json> versions;
    for (const char* title : { "erste Fassung", "zweite, deutlich längere Fassung des Titels" }) {
        ScanResult r = sample_result(title);
        // Large enough that a write takes many system calls.
        for (int i = 0; i < 300; ++i)
            r.tasks.push_back(r.tasks[0]);
        versions.push_back(tarnwell::exporters::snapshot(r));
    }
    const std::vector<fs::path> targets = web::mirror_targets(false);
    web::sync_snapshot(versions[0], targets);
    const std::string json_a = tarnwell::exporters::json_text(versions[0]);
    const std::string json_b = tarnwell::exporters::json_text(versions[1]);
    const std::string csv_a = web::compact_csv_text(versions[0]);
    const std::string csv_b = web::compact_csv_text(versions[1]);

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader([&] {
        while (!done) {
            for (const auto& [name, a, b] : { std::tuple { "tasks.json", &json_a, &json_b },
                     { "tasks.csv", &csv_a, &csv_b } }) {
                // Read as the server reads.
                const std::string seen
                    = tarnwell::platform::read_file_shared(targets[0] / name).value_or("(unreadable)");
                if (seen != *a && seen != *b)
                    ++torn;
                ++reads;
            }
        }
    });
    for (int round = 0; round < 100; ++round)
        web::sync_snapshot(versions[static_cast<std::size_t>(round % 2)], targets);
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// The scan worker and the website command may mirror at the same moment: neither may fail, and
// each file ends as one whole version.
TEST_F(DataMirror, TwoWritersAtOnceBothSucceedWithWholeFiles) {
    std::vector<Json> versions;
    for (const char* title : { "vom Scan", "vom Webseitenbefehl, etwas länger" }) {
        ScanResult r = sample_result(title);
        for (int i = 0; i < 200; ++i)
            r.tasks.push_back(r.tasks[0]);
        versions.push_back(tarnwell::exporters::snapshot(r));
    }
    const std::vector<fs::path> targets = web::mirror_targets(false);
    std::atomic<int> failures { 0 };
    const auto writer = [&](std::size_t which) {
        for (int round = 0; round < 100; ++round) {
            try {
                web::sync_snapshot(versions[which], targets);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string json = read_bytes(targets[0] / "tasks.json");
    EXPECT_TRUE(json == tarnwell::exporters::json_text(versions[0])
        || json == tarnwell::exporters::json_text(versions[1]));
    const std::string csv = read_bytes(targets[0] / "tasks.csv");
    EXPECT_TRUE(
        csv == web::compact_csv_text(versions[0]) || csv == web::compact_csv_text(versions[1]));
    // No temporary file is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(targets[0]))
        ++entries;
    EXPECT_EQ(entries, 2u);
}
