// tarnwell-cli report: the scan and the daily report below the program folder, for a scheduler.

#include "runtime/time.hpp"
#include "support/test_support.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace tarnwell::testing;

namespace {

// One id ties together the index entry, the rollout file name and its session_meta payload.
constexpr const char* ID = "0195a3c4-2222-7aaa-8bbb-0123456789ab";

// Each test gets a fresh TempDir holding a codex tree with one session titled Bericht. Everything
// else reaches the CLI through report().
class ReportCli : public ::testing::Test {
protected:
    void SetUp() override {
        write_bytes(dir / "codex" / "session_index.jsonl",
            std::string("{\"id\":\"") + ID
                + "\",\"thread_name\":\"Bericht\",\"updated_at\":\"2025-03-01T10:00:00Z\"}\n");
        write_bytes(dir / "codex" / "sessions" / "2025" / "03" / "01"
                / (std::string("rollout-2025-03-01T10-00-00-") + ID + ".jsonl"),
            std::string("{\"timestamp\":\"2025-03-01T10:00:00.000Z\",\"type\":\"session_meta\","
                        "\"payload\":{\"id\":\"")
                + ID + "\"}}\n");
    }

    // Passes the codex root and cache as arguments, and the program folder and language as
    // environment. It defaults to German, which the message checks rely on.
    ProcessOutput report(const std::string& language = "de") {
        return run_program(TARNWELL_CLI_PATH,
            { "report", "--codex-root", (dir / "codex").string(), "--cache",
                (dir / "cache.json").string() },
            { "TARNWELL_PROGRAM_DIR=" + (dir / "program").string(),
                "TARNWELL_LANGUAGE=" + language });
    }

    TempDir dir;
};

// The folder and base name of a report written now; retried by the caller around midnight.
std::pair<fs::path, std::string> today(const fs::path& program) {
    // Uses the local date. For example, 2025-03-07 gives reports/2025/03 and
    // codex-aufgaben-20250307.
    const auto c = tarnwell::runtime::civil(tarnwell::runtime::now_local());
    char month[8], base[40];
    std::snprintf(month, sizeof month, "%02d", c.month);
    std::snprintf(base, sizeof base, "codex-aufgaben-%04d%02d%02d", c.year, c.month, c.day);
    return { program / "reports" / std::to_string(c.year) / month, base };
}

} // namespace

TEST_F(ReportCli, WritesTheSixFilesOfTodayAndReplacesThemOnASecondRun) {
    // The date is taken before and after the run. If the file is missing from the later folder,
    // the run crossed midnight and the earlier date applies.
    const auto before = today(dir / "program");
    auto run = report();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto [folder, base] = today(dir / "program");
    if (!fs::exists(folder / (base + ".json")))
        std::tie(folder, base) = before; // the day changed during the run
    // Comparing the full sorted listing means any extra file left in the folder also fails.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
        (std::vector<std::string> { base + ".csv", base + ".json", base + ".ods", base + ".txt",
            base + ".xls", base + ".xml" }));
    // Standard output lists the files in writing order, standard error the window's status line.
    EXPECT_EQ(run.out.rfind((folder / (base + ".json")).string() + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("Tagesbericht mit 6 Dateien unter " + folder.string() + " erzeugt"),
        std::string::npos)
        << run.err;
    // The title comes from the thread_name in the session index.
    const auto json = nlohmann::json::parse(read_bytes(folder / (base + ".json")));
    ASSERT_EQ(json["tasks"].size(), 1u);
    EXPECT_EQ(json["tasks"][0]["title"], "Bericht");

    // Overwriting the CSV with a marker shows that a second run replaces an existing report file.
    write_bytes(folder / (base + ".csv"), "old");
    run = report();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(read_bytes(folder / (base + ".csv")), "old");
}

// A plain file sits where the reports folder would be, so no report can be written. The run must
// exit 1 and print nothing to standard output.
TEST_F(ReportCli, AFailureIsReportedWithExitCodeOne) {
    write_bytes(dir / "program" / "reports", "a file, not a folder");
    const auto run = report();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Der Tagesbericht unter "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Es wurde keine Datei geschrieben."), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;

    // The same failure with TARNWELL_LANGUAGE=en checks the English text.
    const auto english = report("en");
    EXPECT_EQ(english.exit_code, 1);
    EXPECT_NE(english.err.find("The daily report in "), std::string::npos) << english.err;
    EXPECT_NE(english.err.find("No file was written."), std::string::npos) << english.err;
}

// Links to an outside file sit at the JSON names for today and tomorrow. The run must refuse
// whichever it meets and leave both links and the target's text unchanged.
TEST_F(ReportCli, ALinkAtAReportNameIsRefusedWithExitCodeOneAndItsTargetKept) {
    write_bytes(dir / "elsewhere" / "precious.txt", "not a report");
    // Planted for today and, around midnight, for the day after.
    std::vector<fs::path> planted;
    for (int day = 0; day < 2; ++day) {
        // Adds 24 hours in UTC before converting to local time, giving the next local date on the
        // second pass.
        const auto c = tarnwell::runtime::civil(tarnwell::runtime::to_local(
            tarnwell::runtime::now_utc().utc + std::chrono::hours(24 * day)));
        char month[8], base[40];
        std::snprintf(month, sizeof month, "%02d", c.month);
        std::snprintf(base, sizeof base, "codex-aufgaben-%04d%02d%02d", c.year, c.month, c.day);
        const fs::path folder = dir / "program" / "reports" / std::to_string(c.year) / month;
        fs::create_directories(folder);
        planted.push_back(folder / (std::string(base) + ".json"));
        // On a 25-hour day at a clock change both passes can give the same date, and
        // create_symlink would throw on the existing link.
        if (!fs::is_symlink(planted.back()))
            fs::create_symlink(dir / "elsewhere" / "precious.txt", planted.back());
    }
    const auto run = report();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;
    // Either name may appear, depending on which date the run saw.
    EXPECT_TRUE(run.err.find(planted[0].string()) != std::string::npos
        || run.err.find(planted[1].string()) != std::string::npos)
        << run.err;
    EXPECT_EQ(read_bytes(dir / "elsewhere" / "precious.txt"), "not a report");
    EXPECT_TRUE(fs::is_symlink(planted[0]) && fs::is_symlink(planted[1]));
}
