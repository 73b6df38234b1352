// The export commands and the daily report on real folders: where they write, what a second
// report replaces, and how a failure keeps the files written before it.

#include "presentation/export_commands.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

runtime::DateTime utc(int year, int month, int day, int hour, int minute = 0) {
    return runtime::from_civil({ year, month, day, hour, minute, 0, 0 }, 0);
}

scanner::ScanResult result_with(int tasks) {
    scanner::ScanResult result;
    result.generated_at = utc(2025, 3, 1, 9);
    for (int i = 0; i < tasks; ++i) {
        model::TaskRecord t;
        t.task_id = "task-" + std::to_string(i);
        t.title = "Aufgabe " + std::to_string(i);
        t.activity_at = utc(2025, 3, 1, 8);
        t.storage_bytes = 1000 - i;
        result.tasks.push_back(t);
    }
    result.indexed_tasks = result.matched_tasks = tasks;
    return result;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> six_files(const std::string& base) {
    return { base + ".csv", base + ".json", base + ".ods", base + ".txt", base + ".xls",
        base + ".xml" };
}

} // namespace

TEST(DailyReport, FolderAndNameFollowTheLocalDate) {
    // The tests run in Europe/Berlin: 23:30 UTC on 28 February is already 1 March there.
    struct Case {
        runtime::DateTime now;
        const char* folder;
        const char* basename;
    };
    const Case cases[] = {
        { utc(2025, 3, 1, 12), "2025/03", "codex-aufgaben-20250301" },
        { utc(2025, 4, 1, 12), "2025/04", "codex-aufgaben-20250401" },
        { utc(2025, 2, 28, 23, 30), "2025/03", "codex-aufgaben-20250301" },
        { utc(2024, 12, 31, 12), "2024/12", "codex-aufgaben-20241231" },
        { utc(2031, 10, 9, 10), "2031/10", "codex-aufgaben-20311009" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            presentation::daily_report_folder("reports", c.now), fs::path("reports") / c.folder);
        EXPECT_EQ(presentation::daily_report_basename(c.now), c.basename);
    }
}

TEST(DailyReport, SameDayReplacesAndANewMonthStartsItsFolder) {
    TempDir dir;
    const auto reports = dir / "reports";
    const auto first
        = presentation::create_daily_report(result_with(1), utc(2025, 3, 1, 8), reports);
    ASSERT_TRUE(first.outcome.ok()) << *first.outcome.error;
    EXPECT_EQ(first.folder, reports / "2025" / "03");
    EXPECT_EQ(first.outcome.written.size(), 6u);
    EXPECT_EQ(names_in(first.folder), six_files("codex-aufgaben-20250301"));

    // Later that day, with another result: the same six files, now holding three tasks.
    const auto second
        = presentation::create_daily_report(result_with(3), utc(2025, 3, 1, 17), reports);
    ASSERT_TRUE(second.outcome.ok());
    EXPECT_EQ(names_in(first.folder), six_files("codex-aufgaben-20250301"));
    const auto json
        = nlohmann::json::parse(read_bytes(first.folder / "codex-aufgaben-20250301.json"));
    EXPECT_EQ(json["meta"]["task_count"], 3);

    const auto april
        = presentation::create_daily_report(result_with(1), utc(2025, 4, 1, 8), reports);
    ASSERT_TRUE(april.outcome.ok());
    EXPECT_EQ(names_in(reports / "2025"), (std::vector<std::string> { "03", "04" }));
    EXPECT_EQ(names_in(reports / "2025" / "04"), six_files("codex-aufgaben-20250401"));
}

TEST(ExportToFolder, WritesTheRequestedFormatsInOrderAndCreatesTheFolder) {
    TempDir dir;
    const auto outcome = presentation::export_to_folder(
        result_with(2), dir / "a" / "b", { "XML", "json" }, "codex-aufgaben-20250301-101500");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.written,
        (std::vector<fs::path> { dir / "a" / "b" / "codex-aufgaben-20250301-101500.xml",
            dir / "a" / "b" / "codex-aufgaben-20250301-101500.json" }));
}

TEST(ExportToFolder, AFailureKeepsTheSystemTextAndTheFilesWrittenBeforeIt) {
    TempDir dir;
    // A folder where the txt file should go: json and csv are written, txt fails, nothing after.
    fs::create_directories(dir / "out" / "base.txt");
    const auto partial = presentation::export_to_folder(
        result_with(1), dir / "out", { "json", "csv", "txt", "xml" }, "base");
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.written,
        (std::vector<fs::path> { dir / "out" / "base.json", dir / "out" / "base.csv" }));
    EXPECT_FALSE(fs::exists(dir / "out" / "base.xml"));
    const std::string text = presentation::export_failed_text(partial);
    EXPECT_EQ(text.rfind("Der Export wurde abgebrochen:\n\n" + *partial.error, 0), 0u) << text;
    EXPECT_NE(text.find("Vor dem Fehler geschrieben:\n" + (dir / "out" / "base.json").string()
                  + "\n" + (dir / "out" / "base.csv").string()),
        std::string::npos)
        << text;
    EXPECT_EQ(presentation::export_failed_status(partial).rfind(
                  "Export abgebrochen nach 2 Datei(en): ", 0),
        0u);

    // A folder that cannot be created (a file stands where a parent folder should be).
    write_bytes(dir / "blocker", "x");
    const auto none
        = presentation::export_to_folder(result_with(1), dir / "blocker" / "sub", { "json" }, "b");
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.written.empty());
    EXPECT_NE(none.error->find("blocker"), std::string::npos) << *none.error;
    EXPECT_NE(presentation::export_failed_text(none).find("Es wurde keine Datei geschrieben."),
        std::string::npos);

    // An unknown format name stops after the formats before it.
    const auto unknown
        = presentation::export_to_folder(result_with(1), dir / "u", { "json", "pdf", "csv" }, "b");
    EXPECT_EQ(unknown.error, "Unbekanntes Exportformat: pdf");
    EXPECT_EQ(unknown.written, (std::vector<fs::path> { dir / "u" / "b.json" }));
}

TEST(ExportTexts, StatusLinesAndBoxes) {
    EXPECT_EQ(presentation::export_status_text(1, "/home/u/Exporte"),
        "1 Exportdatei(en) unter /home/u/Exporte gespeichert");
    EXPECT_EQ(presentation::export_done_text({ "/x/a.json", "/x/a.csv" }),
        "Erzeugt:\n\n/x/a.json\n/x/a.csv");
    EXPECT_EQ(presentation::daily_status_text(6, "/p/reports/2025/03"),
        "Tagesbericht mit 6 Dateien unter /p/reports/2025/03 erzeugt");
    EXPECT_EQ(presentation::daily_done_text("/p/reports/2025/03"),
        "Der lokale Tagesbericht liegt unter:\n\n/p/reports/2025/03");
}
