// The export commands and the daily report on real folders: where they write, what a second
// report replaces, and how a failure keeps the files written before it.

#include "presentation/export_commands.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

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
    const std::string text = presentation::export_failed_text(partial, "de");
    EXPECT_EQ(text.rfind("Der Export wurde abgebrochen:\n\n" + *partial.error, 0), 0u) << text;
    EXPECT_NE(text.find("Vor dem Fehler geschrieben:\n" + (dir / "out" / "base.json").string()
                  + "\n" + (dir / "out" / "base.csv").string()),
        std::string::npos)
        << text;
    EXPECT_EQ(presentation::export_failed_status(partial, "de").rfind(
                  "Export abgebrochen nach 2 Datei(en): ", 0),
        0u);

    // A folder that cannot be created (a file stands where a parent folder should be).
    write_bytes(dir / "blocker", "x");
    const auto none
        = presentation::export_to_folder(result_with(1), dir / "blocker" / "sub", { "json" }, "b");
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(none.written.empty());
    EXPECT_NE(none.error->find("blocker"), std::string::npos) << *none.error;
    EXPECT_NE(presentation::export_failed_text(none, "de").find("Es wurde keine Datei geschrieben."),
        std::string::npos);

    // An unknown format name stops after the formats before it.
    const auto unknown
        = presentation::export_to_folder(result_with(1), dir / "u", { "json", "pdf", "csv" }, "b");
    EXPECT_EQ(unknown.error, "Unbekanntes Exportformat: pdf");
    EXPECT_EQ(unknown.written, (std::vector<fs::path> { dir / "u" / "b.json" }));
}

TEST(ExportTexts, StatusLinesAndBoxesInBothLanguages) {
    // Shown paths take the system's separator.
    const auto shown = [](std::string text) {
        if (model::native_path_style() == model::PathStyle::windows)
            std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    const fs::path reports = "/p/reports/2025/03";
    const presentation::ExportOutcome partial { { "/x/a.json" }, "disk full" };
    // A failure that carried no text of its own.
    const presentation::ExportOutcome unnamed { {}, "" };
    struct Case {
        const char* language;
        std::string status, done, daily_status, daily_done, failed_status, failed, unnamed_status,
            daily_failed;
    };
    const Case cases[] = {
        { "de", "1 Exportdatei(en) unter /home/u/Exporte gespeichert",
            shown("Erzeugt:\n\n/x/a.json\n/x/a.csv"),
            shown("Tagesbericht mit 6 Dateien unter /p/reports/2025/03 erzeugt"),
            shown("Der lokale Tagesbericht liegt unter:\n\n/p/reports/2025/03"),
            "Export abgebrochen nach 1 Datei(en): disk full",
            shown("Der Export wurde abgebrochen:\n\ndisk full\n\nVor dem Fehler geschrieben:\n"
                  "/x/a.json\n\nNicht neu geschriebene Dateien blieben unverändert."),
            "Tagesbericht abgebrochen nach 0 Datei(en): unbekannter Fehler",
            shown("Der Tagesbericht unter /p/reports/2025/03 wurde abgebrochen:\n\nunbekannter "
                  "Fehler\n\nEs wurde keine Datei geschrieben.\n\nNicht neu geschriebene "
                  "Dateien blieben unverändert.") },
        { "en", "1 export file(s) saved in /home/u/Exporte",
            shown("Created:\n\n/x/a.json\n/x/a.csv"),
            shown("Daily report with 6 files created in /p/reports/2025/03"),
            shown("The local daily report is in:\n\n/p/reports/2025/03"),
            "Export stopped after 1 file(s): disk full",
            shown("The export was stopped:\n\ndisk full\n\nWritten before the failure:\n"
                  "/x/a.json\n\nFiles that were not written again were left unchanged."),
            "Daily report stopped after 0 file(s): unknown error",
            shown("The daily report in /p/reports/2025/03 was stopped:\n\nunknown error\n\nNo "
                  "file was written.\n\nFiles that were not written again were left "
                  "unchanged.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(presentation::export_status_text(1, "/home/u/Exporte", c.language), c.status);
        EXPECT_EQ(presentation::export_done_text({ "/x/a.json", "/x/a.csv" }, c.language), c.done);
        EXPECT_EQ(presentation::daily_status_text(6, reports, c.language), c.daily_status);
        EXPECT_EQ(presentation::daily_done_text(reports, c.language), c.daily_done);
        EXPECT_EQ(presentation::export_failed_status(partial, c.language), c.failed_status);
        EXPECT_EQ(presentation::export_failed_text(partial, c.language), c.failed);
        EXPECT_EQ(presentation::daily_failed_status(unnamed, c.language), c.unnamed_status);
        EXPECT_EQ(presentation::daily_failed_text(unnamed, reports, c.language), c.daily_failed);
    }
}

#ifndef _WIN32 // FIFOs, device nodes and a small tmpfs are POSIX matters
namespace {

// Runs an export on a thread; one stuck on a FIFO is reported and freed by opening its other end.
presentation::ExportOutcome export_with_watchdog(
    const std::function<presentation::ExportOutcome()>& run, const fs::path& fifo) {
    auto done = std::async(std::launch::async, run);
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the export blocked on " << fifo;
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return done.get();
}

} // namespace

TEST(ExportToFolder, WhatIsNoRegularFileAtANameIsRefusedNamedAndLeftAlone) {
    struct Case {
        const char* name;
        const char* kind; // how the error names what stands there
        // Plants the thing at `at`; `outside` is a file in another folder that a link may name.
        std::function<bool(const fs::path& at, const fs::path& outside)> plant;
        fs::file_type kept;
    };
    const Case cases[] = {
        { "link to a file elsewhere", "symbolic link",
            [](const fs::path& at, const fs::path& outside) {
                fs::create_symlink(outside, at);
                return true;
            },
            fs::file_type::symlink },
        { "dangling link", "symbolic link",
            [](const fs::path& at, const fs::path& outside) {
                fs::create_symlink(outside.parent_path() / "created-by-export.csv", at);
                return true;
            },
            fs::file_type::symlink },
        { "FIFO", "FIFO",
            [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; },
            fs::file_type::fifo },
        { "device node", "device",
            [](const fs::path& at, const fs::path&) {
                return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; // like /dev/null
            },
            fs::file_type::character },
        { "folder", "folder",
            [](const fs::path& at, const fs::path&) { return fs::create_directory(at); },
            fs::file_type::directory },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "reports";
        const fs::path outside = dir / "elsewhere" / "precious.txt";
        write_bytes(outside, "not an export");
        fs::create_directories(folder);
        const fs::path planted = folder / "base.csv";
        if (!c.plant(planted, outside)) {
            // Only the device node needs a right that the machine may not grant.
            std::cout << "skipped " << c.name << ": " << std::strerror(errno) << "\n";
            continue;
        }
        const auto outcome = export_with_watchdog(
            [&] {
                return presentation::export_to_folder(
                    result_with(2), folder, { "json", "csv", "txt" }, "base");
            },
            planted);
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.error->find(planted.string()), std::string::npos) << *outcome.error;
        EXPECT_NE(outcome.error->find(c.kind), std::string::npos) << *outcome.error;
        EXPECT_EQ(outcome.written, (std::vector<fs::path> { folder / "base.json" }));
        EXPECT_EQ(fs::symlink_status(planted).type(), c.kept);
        EXPECT_EQ(read_bytes(outside), "not an export");
        EXPECT_FALSE(fs::exists(dir / "elsewhere" / "created-by-export.csv"));
        // Nothing left beside them: no temporary file, nothing after the refused name.
        EXPECT_EQ(names_in(folder), (std::vector<std::string> { "base.csv", "base.json" }));
    }
}

namespace {

// A small tmpfs of its own, so that a disk can be filled; needs the right to mount (root).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at, std::size_t bytes)
        : at_(at) {
        fs::create_directories(at);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

scanner::ScanResult result_with_long_titles(int tasks) {
    auto result = result_with(tasks);
    for (auto& task : result.tasks)
        task.title = std::string(400, 'x') + task.title;
    return result;
}

} // namespace

TEST(DailyReport, AFullDiskLeavesThePreviousReportWholeAndTheMessageTrue) {
    TempDir dir;
    const fs::path reports = dir / "reports";
    SmallFileSystem small(reports, 512 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << small.error();
    const auto now = utc(2025, 3, 1, 8);
    const auto first = presentation::create_daily_report(result_with(3), now, reports);
    ASSERT_TRUE(first.outcome.ok()) << *first.outcome.error;
    std::map<std::string, std::string> before;
    for (const auto& path : first.outcome.written)
        before[path.filename().string()] = read_bytes(path);

    // The same day's report with far more tasks does not fit.
    const auto second
        = presentation::create_daily_report(result_with_long_titles(3000), now, reports);
    ASSERT_FALSE(second.outcome.ok());
    EXPECT_NE(second.outcome.error->find("No space left on device"), std::string::npos)
        << *second.outcome.error;
    for (const auto& [name, bytes] : before) {
        const fs::path path = first.folder / name;
        const bool rewritten
            = std::find(second.outcome.written.begin(), second.outcome.written.end(), path)
            != second.outcome.written.end();
        if (rewritten)
            EXPECT_NE(read_bytes(path), bytes) << name << " is listed as written";
        else
            EXPECT_EQ(read_bytes(path), bytes) << name << " is not listed as written";
    }
    const auto json
        = nlohmann::json::parse(read_bytes(first.folder / "codex-aufgaben-20250301.json"));
    EXPECT_EQ(json["meta"]["task_count"], 3);
    EXPECT_EQ(names_in(first.folder), six_files("codex-aufgaben-20250301"));
    const std::string text = presentation::daily_failed_text(second.outcome, second.folder, "de");
    EXPECT_NE(text.find("Nicht neu geschriebene Dateien blieben unverändert."), std::string::npos)
        << text;
}
#endif // !_WIN32

TEST(ExportTexts, BoxesShowTheSystemsSeparatorsThroughout) {
    // On Windows the folder chooser answers "C:/…/data" and a joined file name adds "\".
    using tarnwell::model::PathStyle;
    struct Case {
        PathStyle style;
        std::vector<fs::path> written;
        std::string lines;
    };
    const std::vector<Case> cases {
        { PathStyle::windows,
            { "C:/Users/Ann/data\\codex-a.json", "C:/Users/Ann/data\\codex-a.csv" },
            "C:\\Users\\Ann\\data\\codex-a.json\nC:\\Users\\Ann\\data\\codex-a.csv" },
        { PathStyle::windows, { "D:\\Exporte\\codex-a.xml" }, "D:\\Exporte\\codex-a.xml" },
        { PathStyle::windows, { "//server/share/out\\codex-a.ods" },
            "\\\\server\\share\\out\\codex-a.ods" },
        // A backslash is an ordinary character of a POSIX name and stays.
        { PathStyle::posix, { "/home/ann/a\\b/codex-a.txt" }, "/home/ann/a\\b/codex-a.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(presentation::export_done_text(c.written, "de", c.style), "Erzeugt:\n\n" + c.lines);
        presentation::ExportOutcome partial { c.written, "Datenträger voll" };
        EXPECT_EQ(presentation::export_failed_text(partial, "de", c.style),
            "Der Export wurde abgebrochen:\n\nDatenträger voll\n\nVor dem Fehler geschrieben:\n"
                + c.lines + "\n\nNicht neu geschriebene Dateien blieben unverändert.");
    }
}
