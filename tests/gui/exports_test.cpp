// The export commands and the daily report in the real window, with the folder chooser answered
// through the recording dialogs.

#include "window_fixture.hpp"

#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell::testing {
namespace {

std::vector<FakeTask> three_tasks() {
    return {
        { "0199b000-0000-7000-8000-000000000001", "Brücke planen", "", 5000, 100000, 200000, false,
            "2025-03-01T10:00:00Z", 3000 },
        { "0199b000-0000-7000-8000-000000000002", "Zebra Export", "", 3000, 50000, 200000, true,
            "2025-03-02T10:00:00Z", 2000 },
        { "0199b000-0000-7000-8000-000000000003", "Tests reparieren", "", 2000, 10000, 200000,
            false, "2025-03-03T10:00:00Z", 1000 },
    };
}

runtime::DateTime utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    return runtime::from_civil({ year, month, day, hour, minute, second, 0 }, 0);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QAction* menu_bar_action(QMainWindow& window, const QString& text) {
    for (QAction* top : window.menuBar()->actions())
        if (top->menu())
            for (QAction* entry : top->menu()->actions())
                if (entry->text() == text)
                    return entry;
    return nullptr;
}

class Exports : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        write_codex_folder(f.codex_dir(), three_tasks());
        f.open();
        f.probe().set_export_clock([] { return utc(2025, 3, 1, 9, 15, 30); });
    }
    // The text of the window's language.
    std::string in(const std::string& de, const std::string& en) const {
        return GetParam() == "de" ? de : en;
    }
    WindowFixture f { GetParam() };
    TempDir out;
};

TEST_P(Exports, MenuUnderTheButtonListsAllFormatsThenTheSix) {
    auto& probe = f.probe();
    QTest::mouseClick(probe.export_button(), Qt::LeftButton);
    ASSERT_TRUE(probe.export_menu());
    QStringList labels;
    for (QAction* entry : probe.export_menu()->actions())
        labels << (entry->isSeparator() ? QStringLiteral("—") : entry->text());
    EXPECT_EQ(labels,
        (QStringList { QString::fromStdString(in("Alle Formate", "All formats")), "—", "JSON", "CSV",
            "TXT", "XML", "ODS", "XLS" }));
    EXPECT_FALSE(probe.export_menu()->isTearOffEnabled());
    // At the button's lower-left corner, unless Qt moves it left to keep it on the screen.
    const QPoint corner
        = probe.export_button()->mapToGlobal(QPoint(0, probe.export_button()->height()));
    EXPECT_EQ(probe.export_menu()->pos().y(), corner.y());
    const QRect screen = probe.export_menu()->screen()->availableGeometry();
    if (corner.x() + probe.export_menu()->width() <= screen.right() + 1)
        EXPECT_EQ(probe.export_menu()->pos().x(), corner.x());
    else
        EXPECT_EQ(probe.export_menu()->geometry().right(), screen.right());
    // Opening it again replaces the old menu rather than stacking them.
    QPointer<QMenu> first = probe.export_menu();
    probe.commands().export_menu();
    EXPECT_FALSE(first);
    ASSERT_TRUE(probe.export_menu());
    EXPECT_EQ(probe.export_menu()->actions().size(), 8);
    probe.export_menu()->close();
}

TEST_P(Exports, OneFormatWritesOneFileAndTheStatusSaysOne) {
    auto& probe = f.probe();
    f.dialogs().folder = QString::fromStdString(out.path().string());
    probe.commands().export_menu();
    QAction* csv = nullptr;
    for (QAction* entry : probe.export_menu()->actions())
        if (entry->text() == "CSV")
            csv = entry;
    ASSERT_TRUE(csv);
    csv->trigger();

    const fs::path file = out.path() / "codex-aufgaben-20250301-101530.csv";
    EXPECT_EQ(names_in(out.path()), (std::vector<std::string> { file.filename().string() }));
    // The file name stays German in both interface languages, the texts follow the window.
    EXPECT_EQ(probe.status_text().toStdString(),
        in("1 Exportdatei(en) unter " + out.path().string() + " gespeichert",
            "1 export file(s) saved in " + out.path().string()));
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].kind, "information");
    EXPECT_EQ(f.dialogs().boxes[0].title, in("Export abgeschlossen", "Export completed"));
    EXPECT_EQ(f.dialogs().boxes[0].text, in("Erzeugt:\n\n", "Created:\n\n") + file.string());
}

TEST_P(Exports, AllFormatsIgnoreTheFilterAndTwoInOneSecondShareTheName) {
    auto& probe = f.probe();
    probe.search_field()->setText("Zebra");
    ASSERT_EQ(probe.task_model()->rowCount(), 1);
    f.dialogs().folder = QString::fromStdString(out.path().string());
    QAction* entry = menu_bar_action(f.window(), probe.text("export_all"));
    ASSERT_TRUE(entry);
    entry->trigger();
    const std::string base = "codex-aufgaben-20250301-101530";
    const std::vector<std::string> six { base + ".csv", base + ".json", base + ".ods",
        base + ".txt", base + ".xls", base + ".xml" };
    EXPECT_EQ(names_in(out.path()), six);
    const auto json = nlohmann::json::parse(read_bytes(out.path() / (base + ".json")));
    EXPECT_EQ(json["tasks"].size(), 3u);
    EXPECT_EQ(json["meta"]["task_count"], 3);
    const std::string csv = read_bytes(out.path() / (base + ".csv"));
    EXPECT_NE(csv.find("Brücke planen"), std::string::npos);
    EXPECT_EQ(probe.status_text().toStdString(),
        in("6 Exportdatei(en) unter " + out.path().string() + " gespeichert",
            "6 export file(s) saved in " + out.path().string()));

    // The same second again: the same names, the files replaced, no failure.
    fs::remove(out.path() / (base + ".xml"));
    write_bytes(out.path() / (base + ".txt"), "old");
    probe.commands().export_all();
    EXPECT_EQ(names_in(out.path()), six);
    EXPECT_NE(read_bytes(out.path() / (base + ".txt")), "old");
    ASSERT_EQ(f.dialogs().boxes.size(), 2u);
    EXPECT_EQ(f.dialogs().boxes[1].title, in("Export abgeschlossen", "Export completed"));
    EXPECT_EQ(f.dialogs().boxes[1].text.rfind(in("Erzeugt:\n\n", "Created:\n\n")
                                                  + (out.path() / (base + ".json")).string() + "\n"
                                                  + (out.path() / (base + ".csv")).string(),
                  0),
        0u);
}

TEST_P(Exports, CancelledDialogWritesNothing) {
    f.dialogs().folder.reset();
    f.probe().commands().export_all();
    EXPECT_TRUE(f.dialogs().boxes.empty());
    EXPECT_EQ(names_in(out.path()).size(), 0u);
}

TEST_P(Exports, DailyReportByMonthReplacedTheSameDay) {
    auto& probe = f.probe();
    probe.search_field()->setText("Zebra");
    probe.set_export_clock([] { return utc(2025, 3, 1, 12); });
    QTest::mouseClick(probe.daily_button(), Qt::LeftButton);
    const fs::path march = f.program_dir() / "reports" / "2025" / "03";
    const std::string base = "codex-aufgaben-20250301";
    const std::vector<std::string> six { base + ".csv", base + ".json", base + ".ods",
        base + ".txt", base + ".xls", base + ".xml" };
    EXPECT_EQ(names_in(march), six);
    EXPECT_EQ(nlohmann::json::parse(read_bytes(march / (base + ".json")))["tasks"].size(), 3u);
    EXPECT_EQ(probe.status_text().toStdString(),
        in("Tagesbericht mit 6 Dateien unter " + march.string() + " erzeugt",
            "Daily report with 6 files created in " + march.string()));
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    EXPECT_EQ(f.dialogs().boxes[0].title, in("Tagesbericht erzeugt", "Daily report created"));
    EXPECT_EQ(f.dialogs().boxes[0].text,
        in("Der lokale Tagesbericht liegt unter:\n\n", "The local daily report is in:\n\n")
            + march.string());

    write_bytes(march / (base + ".csv"), "old");
    probe.set_export_clock([] { return utc(2025, 3, 1, 20); });
    probe.commands().daily_report();
    EXPECT_EQ(names_in(march), six);
    EXPECT_NE(read_bytes(march / (base + ".csv")), "old");

    probe.set_export_clock([] { return utc(2025, 4, 1, 12); });
    probe.commands().daily_report();
    EXPECT_EQ(
        names_in(f.program_dir() / "reports" / "2025"), (std::vector<std::string> { "03", "04" }));
    EXPECT_EQ(names_in(f.program_dir() / "reports" / "2025" / "04").size(), 6u);
}

TEST_P(Exports, WriteFailuresAreReportedWithTheFilesWrittenBefore) {
    auto& probe = f.probe();
    // The export: a folder stands where the txt file goes, so json and csv are written first.
    const std::string base = "codex-aufgaben-20250301-101530";
    fs::create_directories(out.path() / (base + ".txt"));
    f.dialogs().folder = QString::fromStdString(out.path().string());
    probe.commands().export_all();
    ASSERT_EQ(f.dialogs().boxes.size(), 1u);
    const auto& box = f.dialogs().boxes[0];
    EXPECT_EQ(box.kind, "error");
    EXPECT_EQ(box.title, in("Export fehlgeschlagen", "Export failed"));
    EXPECT_EQ(box.text.rfind(in("Der Export wurde abgebrochen:\n\n", "The export was stopped:\n\n"), 0),
        0u)
        << box.text;
    EXPECT_NE(box.text.find((out.path() / (base + ".txt")).string()), std::string::npos)
        << box.text;
    EXPECT_NE(box.text.find(in("Vor dem Fehler geschrieben:\n", "Written before the failure:\n")
                  + (out.path() / (base + ".json")).string() + "\n"
                  + (out.path() / (base + ".csv")).string()),
        std::string::npos)
        << box.text;
    EXPECT_EQ(probe.status_text().toStdString().rfind(
                  in("Export abgebrochen nach 2 Datei(en): ", "Export stopped after 2 file(s): "), 0),
        0u);

    // The daily report: a file where the reports folder should be.
    write_bytes(f.program_dir() / "reports", "not a folder");
    probe.commands().daily_report();
    ASSERT_EQ(f.dialogs().boxes.size(), 2u);
    EXPECT_EQ(f.dialogs().boxes[1].kind, "error");
    EXPECT_EQ(f.dialogs().boxes[1].title,
        in("Tagesbericht fehlgeschlagen", "Daily report failed"));
    EXPECT_NE(f.dialogs().boxes[1].text.find(
                  in("Es wurde keine Datei geschrieben.", "No file was written.")),
        std::string::npos);
    EXPECT_EQ(probe.status_text().toStdString().rfind(
                  in("Tagesbericht abgebrochen nach 0 Datei(en): ",
                      "Daily report stopped after 0 file(s): "),
                  0),
        0u);
}

INSTANTIATE_TEST_SUITE_P(Languages, Exports, ::testing::Values("de", "en"));

#ifndef _WIN32 // FIFOs and symbolic links are POSIX matters here
// What stands at the names of the current export files is not ours when it is no regular file:
// the scan still ends, the table shows, and the status line names the file it could not write.
TEST(CurrentExports, WhatIsNoRegularFileAtTheirNamesFailsThatFileNotTheScan) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
        fs::file_type kept;
    };
    const Case cases[] = {
        { "FIFO", "codex-aufgaben-aktuell.csv",
            [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            fs::file_type::fifo },
        { "link to a file elsewhere", "codex-aufgaben-aktuell.json",
            [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); },
            fs::file_type::symlink },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f("de");
        write_codex_folder(f.codex_dir(), three_tasks());
        TempDir elsewhere;
        write_bytes(elsewhere / "precious.txt", "not an export");
        const fs::path planted = f.program_dir() / "data" / c.file;
        fs::create_directories(planted.parent_path());
        c.plant(planted, elsewhere / "precious.txt");
        std::atomic<bool> finished { false };
        // A scan stuck on the FIFO would never end: after 20 s it is freed by a reader that
        // takes what it writes, and that counts as a failure.
        std::atomic<bool> released { false };
        std::thread release([&] {
            for (int i = 0; i < 200 && !finished.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (finished.load())
                return;
            released = true;
            const int fd = ::open(planted.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[4096];
            while (!finished.load()) {
                if (fd < 0 || ::read(fd, buffer, sizeof buffer) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (fd >= 0)
                ::close(fd);
        });
        f.open();
        auto& probe = f.probe();
        finished = true;
        release.join();
        EXPECT_FALSE(released.load()) << "the scan blocked on " << planted;
        EXPECT_EQ(probe.task_model()->rowCount(), 3);
        EXPECT_TRUE(probe.refresh_button()->isEnabled());
        EXPECT_TRUE(probe.export_button()->isEnabled());
        EXPECT_TRUE(f.dialogs().boxes.empty());
        const std::string status = probe.status_text().toStdString();
        EXPECT_EQ(status.rfind("Stand ", 0), 0u) << status;
        EXPECT_NE(status.find("Fehler: "), std::string::npos) << status;
        EXPECT_NE(status.find(planted.string()), std::string::npos) << status;
        EXPECT_EQ(fs::symlink_status(planted).type(), c.kept);
        EXPECT_EQ(read_bytes(elsewhere / "precious.txt"), "not an export");
    }
}

#endif

TEST(ExportsWithoutResult, CommandsDoNothingBeforeTheFirstScanEnds) {
    WindowFixture f("de");
    write_codex_folder(f.codex_dir(), three_tasks());
    TempDir out;
    f.dialogs().folder = QString::fromStdString(out.path().string());
    // The scan's result reaches the window only through the event loop, which has not run yet.
    f.open(false);
    auto& probe = f.probe();
    ASSERT_FALSE(probe.result());
    const QString status = probe.status_text();
    probe.commands().export_menu();
    probe.commands().export_all();
    probe.export_formats({ "json" });
    probe.commands().daily_report();
    EXPECT_FALSE(probe.export_menu());
    EXPECT_TRUE(f.dialogs().boxes.empty());
    EXPECT_TRUE(names_in(out.path()).empty());
    EXPECT_FALSE(fs::exists(f.program_dir() / "reports"));
    EXPECT_EQ(probe.status_text(), status);
    f.wait_for_scan();
}

} // namespace
} // namespace tarnwell::testing
