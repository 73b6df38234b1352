// The window's toolkit-free decisions: cell and totals texts, filter, sort, wrapping of rows,
// detail blocks, clipboard text, progress texts and the preferences file.

#include "localization/message.hpp"
#include "presentation/after_scan.hpp"
#include "presentation/detail.hpp"
#include "presentation/preferences.hpp"
#include "presentation/progress.hpp"
#include "presentation/task_table.hpp"
#include "support/test_support.hpp"
#include "website/data_mirror.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwell::presentation {
namespace {

using model::TaskRecord;
using namespace std::chrono;

runtime::DateTime utc(int y, int mo, int d, int h, int mi, int s) {
    return runtime::from_civil({ y, mo, d, h, mi, s, 0 }, 0);
}

TaskRecord task(std::string id, std::string title, std::int64_t bytes) {
    TaskRecord t;
    t.task_id = std::move(id);
    t.title = std::move(title);
    t.storage_bytes = bytes;
    t.activity_at = utc(2025, 3, 1, 12, 0, 0);
    return t;
}

TEST(CellTexts, PercentLevelsInBothLanguages) {
    struct Case {
        double percent;
        const char* de;
        const char* en;
    };
    for (const Case& c : { Case { 80.0, "80,0 % · hoch", "80.0% · high" },
             Case { 49.99, "50,0 % · niedrig", "50.0% · low" },
             Case { 0.0, "0,0 % · niedrig", "0.0% · low" } }) {
        TaskRecord t = task("a", "x", 1);
        t.context_percent = c.percent;
        EXPECT_EQ(task_row_values(t, 1, "de")[10], c.de);
        EXPECT_EQ(task_row_values(t, 1, "en")[10], c.en);
    }
}

TEST(CellTexts, RowOfATask) {
    // TZ is Europe/Berlin in every test program.
    TaskRecord t = task("id", "Titel", 1536);
    t.total_tokens = 1234567;
    t.archived = true;
    t.workspace = "/w";
    t.workspace_bytes = 1024;
    t.workspace_files = 1000;
    const auto de = task_row_values(t, 1234, "de");
    EXPECT_EQ(de[0], "1.234");
    EXPECT_EQ(de[1], "Archiv");
    EXPECT_EQ(de[2], "Titel");
    EXPECT_EQ(de[3], "1,5 KB");
    EXPECT_EQ(de[4], "1.234.567");
    EXPECT_EQ(de[11], "01.03.2025 13:00:00");
    EXPECT_EQ(de[12], "/w");
    EXPECT_EQ(de[13], "1,0 KB");
    EXPECT_EQ(de[14], "1.000");
    const auto en = task_row_values(task("id", "T", 0), 1, "en");
    EXPECT_EQ(en[1], "Live");
    EXPECT_EQ(en[11], "2025-03-01 13:00:00");
    EXPECT_EQ(en[13], "—");
    EXPECT_EQ(en[14], "—");
}

TEST(CellTexts, TotalsRowOfAnEmptySetAndOfTasks) {
    const auto empty_de
        = summary_row_values(model::summarize_tasks(std::vector<TaskRecord> {}), "de");
    EXPECT_EQ(empty_de[0], "—");
    EXPECT_EQ(empty_de[1], "Live 0 · Archiv 0");
    EXPECT_EQ(empty_de[2], "Σ 0 Aufgaben");
    EXPECT_EQ(empty_de[10], "Ø 0,0 % · niedrig");
    EXPECT_EQ(empty_de[12], "Σ 0 Hauptordner");
    std::vector<TaskRecord> two { task("a", "x", 1024), task("b", "y", 1024) };
    two[0].context_percent = 70.0;
    two[1].archived = true;
    const auto en = summary_row_values(model::summarize_tasks(two), "en");
    EXPECT_EQ(en[1], "Live 1 · Archive 1");
    EXPECT_EQ(en[2], "Σ 2 tasks");
    EXPECT_EQ(en[3], "2,0 KB");
    EXPECT_EQ(en[10], "Ø 35.0% · low");
    EXPECT_EQ(en[12], "Σ 0 root folders");
}

TEST(Filter, QueryIsTrimmedAndFoldedWithInnerBlanksKept) {
    std::vector<TaskRecord> tasks { task("1", "Großer Umbau", 1), task("2", "Klein", 1),
        task("3", "Mit Tab", 1) };
    tasks[1].workspace = "/home/ÜBER/projekt";
    const auto keys = task_keys(tasks);
    struct Case {
        const char* search;
        std::vector<std::size_t> positions;
    };
    for (const Case& c : { Case { "GROSSER", { 0 } }, Case { " \t umbau\u00a0", { 0 } },
             Case { "über/PRO", { 1 } }, Case { "mit tab", { 2 } }, Case { "mittab", {} },
             Case { "", { 0, 1, 2 } }, Case { "   ", { 0, 1, 2 } } }) {
        EXPECT_EQ(filter_tasks(keys, normalized_query(c.search)), c.positions) << c.search;
    }
}

TEST(Sort, KeysDirectionsAndStableTies) {
    std::vector<TaskRecord> tasks { task("a", "b", 5), task("b", "Ä", 5), task("c", "Z", 7),
        task("d", "a", 5) };
    tasks[0].workspace_bytes = 10;
    tasks[2].workspace_bytes = 0;
    tasks[1].activity_at = runtime::from_civil({ 2025, 3, 1, 13, 30, 0, 0 }, 3600 * 2); // 11:30 UTC
    tasks[3].activity_at = runtime::from_civil({ 2025, 3, 1, 12, 30, 0, 0 }, 0); // 12:30 UTC
    const auto keys = task_keys(tasks);
    auto sorted = [&](const char* column, bool reverse) {
        std::vector<std::size_t> order { 0, 1, 2, 3 };
        sort_tasks(order, tasks, keys, column, reverse);
        return order;
    };
    EXPECT_EQ(sorted("title", false), (std::vector<std::size_t> { 3, 0, 2, 1 })); // Ä after Z
    EXPECT_EQ(sorted("storage", true), (std::vector<std::size_t> { 2, 0, 1, 3 })); // ties kept
    EXPECT_EQ(sorted("storage", false), (std::vector<std::size_t> { 0, 1, 3, 2 }));
    EXPECT_EQ(sorted("workspace_size", true), (std::vector<std::size_t> { 0, 2, 1, 3 }));
    EXPECT_EQ(sorted("activity", true), (std::vector<std::size_t> { 3, 0, 2, 1 }));
    EXPECT_EQ(sorted("row_number", true), (std::vector<std::size_t> { 0, 1, 2, 3 }));
    EXPECT_FALSE(default_sort_reverse("title"));
    EXPECT_FALSE(default_sort_reverse("status"));
    EXPECT_FALSE(default_sort_reverse("workspace"));
    EXPECT_TRUE(default_sort_reverse("percent"));
}

TEST(RowRendering, WrapsOnlyDisplayedTextColumnsAndPadsEveryCell) {
    RowLayout layout;
    layout.widths["title"] = 140;
    layout.widths["workspace"] = 140;
    RowTexts values;
    values.fill("1");
    values[2] = "Hallo Welt wie geht es dir heute so";
    EXPECT_FALSE(layout.wrapping_active());
    EXPECT_EQ(layout.row_height(), 24);
    EXPECT_EQ(table_values(values, layout, "de")[2], values[2]);

    layout.wrapped = { "title", "storage" };
    ASSERT_TRUE(layout.wrapping_active());
    EXPECT_EQ(layout.row_height(), 42);
    const auto out = table_values(values, layout, "de");
    EXPECT_EQ(out[2], "Hallo Welt wie geht\nes dir heute so");
    EXPECT_EQ(out[3], "1\n"); // numeric columns never wrap but get the second line
    // A wrapped column that is not displayed does not make rows wrap.
    layout.displayed = { "storage", "workspace" };
    layout.wrapped = { "title" };
    EXPECT_FALSE(layout.wrapping_active());
    // Narrow columns wrap at no fewer than 8 characters.
    layout.displayed.clear();
    layout.widths["title"] = 10;
    EXPECT_EQ(table_values(values, layout, "de")[2], "Hallo\nWelt…");
}

TEST(Detail, BlocksButtonsAndClipboard) {
    TaskRecord t = task("0199", "Aufgabe X", 1536);
    t.context_tokens = 50000;
    t.context_window = 200000;
    t.context_percent = 25.0;
    t.session_files = 2;
    const auto de = detail_block(t, "de");
    EXPECT_NE(de.find("Größe: 1,5 KB (1536 Bytes)"), std::string::npos);
    EXPECT_NE(
        de.find("Letzter Kontext: 50.000 von 200.000 Tokens (25.0 %, niedrig)"), std::string::npos);
    EXPECT_NE(de.find("Letzte Aktivität: 01.03.2025 13:00:00 "
                  + tarnwell::testing::local_zone_name(false)),
        std::string::npos);
    EXPECT_NE(de.find("Arbeitsordner: nicht protokolliert"), std::string::npos) << de;
    EXPECT_NE(de.find("Sitzungsdateien: 2"), std::string::npos);
    EXPECT_EQ(std::count(de.begin(), de.end(), '\n'), 14);
    const auto en = detail_block(t, "en");
    EXPECT_NE(en.find("Latest context: 50.000 of 200.000 tokens (25.0%, low)"), std::string::npos);
    EXPECT_NE(
        en.find("Last activity: 2025-03-01 13:00:00 " + tarnwell::testing::local_zone_name(false)),
        std::string::npos);

    // Identifiers that name no task are skipped, and only the first 20 count.
    std::vector<const TaskRecord*> selected(25, &t);
    selected[1] = nullptr;
    const auto text = detail_text(selected, "de");
    std::size_t blocks = 0;
    for (auto at = text.find("Aufgabe: "); at != std::string::npos;
         at = text.find("Aufgabe: ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 19u);
    EXPECT_EQ(detail_text({}, "en"), "No task selected.");

    const auto none = task_buttons(nullptr, false);
    EXPECT_FALSE(none.shrink || none.compact || none.archive || none.unarchive);
    t.archived = true;
    const auto archived = task_buttons(&t, false);
    EXPECT_TRUE(archived.shrink && archived.compact && archived.unarchive && !archived.archive);
    EXPECT_EQ(archived.compact_tip_key, "compact_archived_tip");
    const auto busy = task_buttons(&t, true);
    EXPECT_FALSE(busy.shrink || busy.compact || busy.archive || busy.unarchive);
    EXPECT_EQ(busy.compact_tip_key, "compact_archived_tip");

    EXPECT_EQ(clipboard_text({ "Aufgabe", "Größe" }, { { "a\n", "1 B\n" }, { "b", "2 B" } }),
        "Aufgabe\tGröße\na\n\t1 B\n\nb\t2 B");
    EXPECT_EQ(copied_status_text(2), "2 Aufgabe(n) in die Zwischenablage kopiert");
}

// The whole block in each language; a title, id or folder that looks like one of the block's own
// placeholders or lines is inserted as it is.
TEST(Detail, WholeBlockWithValuesAsTheyAre) {
    TaskRecord t = task("{title}", "Status: {status} {id}", 2048);
    t.total_tokens = 1234567;
    t.input_tokens = 1000;
    t.cached_input_tokens = 2000;
    t.output_tokens = 3000;
    t.reasoning_tokens = 4000;
    t.context_tokens = 180000;
    t.context_window = 200000;
    t.context_percent = 90.0;
    t.workspace = "/home/{workspace}";
    t.workspace_bytes = 0;
    t.session_files = 3;
    t.archived = true;
    const std::string zone = tarnwell::testing::local_zone_name(false);
    struct Case {
        const char* language;
        std::string block;
    };
    const Case cases[] = {
        { "de",
            "Aufgabe: Status: {status} {id}\nID: {title}\nGröße: 2,0 KB (2048 Bytes)\nTokens "
            "gesamt: 1.234.567\nEingabe-Tokens: 1.000\nCache-Tokens: 2.000\nAusgabe-Tokens: "
            "3.000\nReasoning-Tokens: 4.000\nLetzter Kontext: 180.000 von 200.000 Tokens (90.0 "
            "%, sehr hoch)\nLetzte Aktivität: 01.03.2025 13:00:00 "
                + zone
                + "\nArbeitsordner: /home/{workspace}\nOrdnergröße: 0 B\nDateien im "
                  "Arbeitsordner: nicht verfügbar\nSitzungsdateien: 3\nStatus: Archiv" },
        { "en",
            "Task: Status: {status} {id}\nID: {title}\nSize: 2,0 KB (2048 bytes)\nTotal tokens: "
            "1.234.567\nInput tokens: 1.000\nCache tokens: 2.000\nOutput tokens: "
            "3.000\nReasoning tokens: 4.000\nLatest context: 180.000 of 200.000 tokens (90.0%, "
            "very high)\nLast activity: 2025-03-01 13:00:00 "
                + zone
                + "\nWorkspace: /home/{workspace}\nFolder size: 0 B\nFiles in workspace: not "
                  "available\nSession files: 3\nStatus: Archive" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail_block(t, c.language), c.block) << c.language;
}

TEST(Progress, PercentEtaAndDurations) {
    EXPECT_EQ(percent_text(98.5), "98 %");
    EXPECT_EQ(percent_text(99.5), "100 %");
    EXPECT_EQ(percent_text(-3), "0 %");
    EXPECT_EQ(percent_text(250), "100 %");
    const auto now = runtime::from_civil({ 2025, 3, 1, 11, 0, 0, 0 }, 0); // 12:00 in Berlin
    EXPECT_EQ(eta_text(0, 10, now, "de"), "ETA wird berechnet · Endzeit wird berechnet");
    EXPECT_EQ(eta_text(50, 0.1, now, "de"), "ETA wird berechnet · Endzeit wird berechnet");
    EXPECT_EQ(eta_text(25, 10, now, "de"), "ETA ca. 00:00:30 · Ende ca. 12:00:30");
    EXPECT_EQ(eta_text(25, 10, now, "en"), "ETA approx. 00:00:30 · Finish approx. 12:00:30");
    EXPECT_EQ(duration_end_text(247, now, "de"), "Dauer 00:04:07 · Ende 12:00:00");
    EXPECT_EQ(ended_text(now, "en"), "Ended 12:00:00");
}

TEST(Progress, MetricAndStatusAfterAScan) {
    scanner::ScanResult result;
    result.tasks = { task("a", "x", 1024), task("b", "y", 1024) };
    result.tasks[0].total_tokens = 1500;
    result.tasks[1].total_tokens = INT64_MAX; // saturates instead of wrapping round
    result.generated_at = runtime::from_civil({ 2025, 3, 1, 11, 0, 5, 0 }, 0);
    result.scanned_files = 3;
    result.cached_files = 7;
    EXPECT_EQ(stats_text(result, "de"), "2 Aufgaben\n2,0 KB · 9.223.372.036.854.775.807 Tokens");
    EXPECT_EQ(stats_text(result, "en"), "2 tasks\n2,0 KB · 9.223.372.036.854.775.807 tokens");
    EXPECT_EQ(result_status_text(result, "de"),
        "Stand 01.03.2025 12:00:05 · 3 geändert, 7 aus Zwischenspeicher");
    EXPECT_EQ(
        result_status_text(result, "en"), "As of 2025-03-01 12:00:05 · 3 changed, 7 from cache");
    // Files or folders the scan could not read are counted, so the result never looks complete
    // when it is not.
    result.errors
        = { "/c/sessions/2025/01/02: Permission denied", "/c/x.jsonl: Permission denied" };
    EXPECT_EQ(result_status_text(result, "de"),
        "Stand 01.03.2025 12:00:05 · 3 geändert, 7 aus Zwischenspeicher · 2 Fehler");
    EXPECT_EQ(result_status_text(result, "en"),
        "As of 2025-03-01 12:00:05 · 3 changed, 7 from cache · 2 errors");
    EXPECT_EQ(result_with_publish_error_text(result, "cannot write [/p/data/x.csv]", "en"),
        "As of 2025-03-01 12:00:05 · 3 changed, 7 from cache · 2 errors · Fehler: cannot write "
        "[/p/data/x.csv]");
    EXPECT_EQ(scan_error_box_text("kaputt"),
        "Die lokalen Daten konnten nicht eingelesen werden:\n\nkaputt");
}

TEST(Preferences, RestoreRules) {
    const auto& names = column_names();
    auto restore
        = [](const char* text) { return restore_table_layout(nlohmann::json::parse(text)); };
    const auto empty = restore("{}");
    EXPECT_EQ(empty.order, std::vector<std::string>(names.begin(), names.end()));
    EXPECT_FALSE(empty.language);
    EXPECT_EQ(empty.detail_sash, 470);
    EXPECT_TRUE(empty.visible.at("storage"));

    const auto odd = restore(R"({"order": "x", "visible": 3, "wrapped": ["title", "storage", 7],
        "widths": {"title": "120", "storage": true, "tokens": null, "percent": 1e300},
        "detail_sash": "300", "language": "DE-ch"})");
    EXPECT_TRUE(odd.visible.at("title")); // not a list: all visible
    EXPECT_TRUE(odd.wrapped.at("title"));
    EXPECT_FALSE(odd.wrapped.at("storage")); // numeric columns never wrap
    EXPECT_EQ(clamped_width(odd.widths, "title", 200), 120);
    EXPECT_EQ(clamped_width(odd.widths, "storage", 100), 60); // true converts to 1
    EXPECT_EQ(clamped_width(odd.widths, "tokens", 100), 100); // does not convert: default
    EXPECT_EQ(clamped_width(odd.widths, "percent", 100), 520);
    EXPECT_EQ(odd.detail_sash, 300);
    EXPECT_EQ(odd.language, "de");
    EXPECT_EQ(restore(R"({"detail_sash": "abc"})").detail_sash, 470);
    EXPECT_EQ(restore(R"({"detail_sash": 512.9})").detail_sash, 512);

    EXPECT_EQ(displayed_columns({ "a", "title", "b" }, { { "a", false }, { "title", false } }),
        std::vector<std::string> { "title" });
    EXPECT_EQ(order_after_save({ "c", "a" }, { "a", "b", "c", "d" }),
        (std::vector<std::string> { "c", "a", "b", "d" }));
}

TEST(Preferences, FileTextAndUnreadableFiles) {
    testing::TempDir dir;
    SavedLayout saved;
    saved.order = { "title", "status" };
    saved.visible = { "title" };
    saved.widths = { { "status", 80 }, { "title", 300 } };
    saved.wrapped = { "workspace", "title" };
    saved.detail_sash = 400;
    saved.language = "de";
    const auto path = dir / "sub" / "gui-table-layout.json";
    save_table_preferences(path, saved);
    EXPECT_EQ(testing::read_bytes(path),
        "{\n  \"order\": [\n    \"title\",\n    \"status\"\n  ],\n  \"visible\": [\n    "
        "\"title\"\n  ],\n"
        "  \"widths\": {\n    \"status\": 80,\n    \"title\": 300\n  },\n  \"wrapped\": [\n"
        "    \"title\",\n    \"workspace\"\n  ],\n  \"detail_sash\": 400,\n  \"language\": "
        "\"de\"\n}\n");
    for (const char* bad : { "", "not json", "[1,2]", "\"text\"" }) {
        testing::write_bytes(dir / "bad.json", bad);
        EXPECT_TRUE(load_table_preferences(dir / "bad.json").empty()) << bad;
    }
    EXPECT_TRUE(load_table_preferences(dir / "missing.json").empty());
    std::filesystem::create_directories(dir / "folder.json");
    EXPECT_TRUE(load_table_preferences(dir / "folder.json").empty());
}

TEST(AfterScan, ReportsItsStepsAndWritesTheCurrentExports) {
    testing::TempDir dir;
    testing::ScopedEnv program("TARNWELL_PROGRAM_DIR", dir.path().string());
    scanner::ScanResult result;
    result.tasks = { task("0199a000-0000-7000-8000-000000000001", "x", 10) };
    result.generated_at = runtime::now_utc();
    std::vector<scanner::ScanProgress> reports;
    publish_result(
        result, [&](const scanner::ScanProgress& p) { reports.push_back(p); }, dir / "data");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].percent, 98.0);
    EXPECT_EQ(localization::render(reports[0].message, "de"), "Webdaten werden vorbereitet");
    EXPECT_EQ(reports[1].percent, 98.5);
    EXPECT_EQ(localization::render(reports[1].message, "en"), "Updating the local product website");
    EXPECT_EQ(reports[2].percent, 99.0);
    EXPECT_EQ(localization::render(reports[2].message, "de"),
        "Aktuelle Exportdateien werden geschrieben");
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "codex-aufgaben-aktuell.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "codex-aufgaben-aktuell.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "codex-aufgaben-aktuell.xml"));
}

// The scan, Live and the rereads publish from threads of their own: whichever finishes last, the
// current exports and the website's data show the newest result.
TEST(AfterScan, AnOlderResultNeverReplacesANewerOne) {
    testing::TempDir dir;
    testing::ScopedEnv program("TARNWELL_PROGRAM_DIR", dir.path().string());
    const auto result_of = [](const char* title, std::int64_t seconds) {
        scanner::ScanResult r;
        r.tasks = { task("0199a000-0000-7000-8000-000000000001", title, 10) };
        r.generated_at = runtime::DateTime { runtime::Micros(std::chrono::seconds(seconds)) };
        return r;
    };
    const auto exports = dir / "data";
    const auto shown = [&] {
        return std::pair { testing::read_bytes(exports / "codex-aufgaben-aktuell.csv"),
            testing::read_bytes(website::website_data_root() / "tasks.json") };
    };
    publish_result(result_of("newer", 2000), {}, exports);
    const auto newer = shown();
    ASSERT_NE(newer.first.find("newer"), std::string::npos);
    publish_result(result_of("older", 1000), {}, exports);
    write_current_exports(result_of("older", 1000), exports);
    publish_website_data(result_of("older", 1000));
    EXPECT_EQ(shown(), newer);
    // One of the same time is written (a task replaced after an operation keeps the scan's time).
    write_current_exports(result_of("same time", 2000), exports);
    EXPECT_NE(testing::read_bytes(exports / "codex-aufgaben-aktuell.csv").find("same time"),
        std::string::npos);
    // Another folder has its own order.
    write_current_exports(result_of("older", 1000), dir / "elsewhere");
    EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere" / "codex-aufgaben-aktuell.csv"));
}

#ifndef _WIN32 // FIFOs are a POSIX matter
TEST(AfterScan, AFifoAtTheCurrentExportFailsThatFileWithoutWaitingForAReader) {
    testing::TempDir dir;
    testing::ScopedEnv program("TARNWELL_PROGRAM_DIR", dir.path().string());
    scanner::ScanResult result;
    result.tasks = { task("0199a000-0000-7000-8000-000000000001", "x", 10) };
    result.generated_at = runtime::now_utc();
    const auto fifo = dir / "data" / "codex-aufgaben-aktuell.csv";
    std::filesystem::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [&]() -> std::string {
        try {
            publish_result(result, {}, dir / "data");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the current export waits on the FIFO";
        // A reader that takes what is written frees it.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[4096];
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (fd >= 0)
                static_cast<void>(::read(fd, buffer, sizeof buffer));
        if (fd >= 0)
            ::close(fd);
    }
    const std::string error = done.get();
    EXPECT_NE(error.find(fifo.string()), std::string::npos) << error;
    EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::symlink_status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "codex-aufgaben-aktuell.json"));
}
#endif

} // namespace
} // namespace tarnwell::presentation
