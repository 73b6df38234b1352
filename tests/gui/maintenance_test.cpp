// Archive, unarchive and compaction in the real window against the fake app-server peer, which
// moves and writes the session files as Codex does, so the reread sees real changes.

#include "compaction/operations.hpp"
#include "localization/catalogue.hpp"
#include "presentation/maintenance.hpp"
#include "presentation/progress.hpp"
#include "scanner/scanner.hpp"
#include "window_fixture.hpp"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace tarnwell::testing {
namespace {

const std::string BIG = "0199c000-0000-7000-8000-000000000001";
const std::string MID = "0199c000-0000-7000-8000-000000000002";
const std::string OLD = "0199c000-0000-7000-8000-000000000003"; // archived

std::vector<FakeTask> tasks() {
    return {
        { BIG, "Große Aufgabe", "", 9000, 150000, 200000, false, "2025-03-01T10:00:00Z", 9000 },
        { MID, "Mittlere \"Aufgabe\"", "", 5000, 80000, 200000, false, "2025-03-02T10:00:00Z",
            5000 },
        { OLD, "Alte Aufgabe", "", 3000, 20000, 200000, true, "2025-03-03T10:00:00Z", 3000 },
    };
}

std::string tr(
    const std::string& language, const std::string& key, const localization::Values& values = {}) {
    return localization::tr(language, key, values);
}

class Maintenance : public ::testing::Test {
protected:
    explicit Maintenance(std::string language = "de")
        : f(std::move(language)) { }

    void SetUp() override {
        write_codex_folder(f.codex_dir(), tasks());
        script(Json::object());
        f.open();
    }

    fs::path live_file(const std::string& id) const {
        return f.codex_dir() / "sessions" / "2025" / "03" / "01"
            / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl");
    }
    fs::path archived_file(const std::string& id) const {
        return f.codex_dir() / "archived_sessions"
            / ("rollout-2025-03-01T10-00-00-" + id + ".jsonl");
    }

    // The peer's script; every line it receives is logged.
    void script(Json value) {
        value["log"] = (work.path() / "received.jsonl").string();
        write_bytes(work.path() / "script.json", value.dump());
    }
    std::vector<std::string> received_methods() const {
        std::vector<std::string> methods;
        if (!fs::exists(work.path() / "received.jsonl"))
            return methods;
        std::ifstream in(work.path() / "received.jsonl");
        for (std::string line; std::getline(in, line);)
            methods.push_back(Json::parse(line).value("method", std::string()));
        return methods;
    }

    // Archive and unarchive as Codex does them: the session file moves.
    Json archive_rules(const std::string& id, int sleep_ms = 0) {
        return {
            { "thread/archive",
                { { { "sleep_ms", sleep_ms } },
                    { { "rename", live_file(id).string() }, { "to", archived_file(id).string() } },
                    { { "result", Json::object() } } } },
            { "thread/unarchive",
                { { { "rename", archived_file(id).string() }, { "to", live_file(id).string() } },
                    { { "result", { { "thread", Json::object() } } } } } }
        };
    }

    // A compaction that Codex finishes at once, appending a smaller context to the session file.
    // moved_to: the session file is moved there before Codex reports the end.
    Json compact_rules(const std::string& id, std::int64_t new_context, int sleep_ms = 0,
        const std::optional<fs::path>& moved_to = std::nullopt) {
        const Json token_line = { { "timestamp", "2025-03-05T10:00:00Z" }, { "type", "event_msg" },
            { "payload",
                { { "type", "token_count" },
                    { "info",
                        { { "total_token_usage",
                              { { "input_tokens", 5000 }, { "cached_input_tokens", 0 },
                                  { "output_tokens", 4500 }, { "reasoning_output_tokens", 0 },
                                  { "total_tokens", 9500 } } },
                            { "last_token_usage", { { "total_tokens", new_context } } },
                            { "model_context_window", 200000 } } } } } };
        const Json item = { { "item", { { "type", "contextCompaction" } } } };
        Json actions = { { { "result", Json::object() } }, { { "sleep_ms", sleep_ms } },
            { { "append", live_file(id).string() }, { "text", token_line.dump() + "\n" } } };
        if (moved_to)
            actions.push_back(
                { { "rename", live_file(id).string() }, { "to", moved_to->string() } });
        for (const Json& action :
            Json::array({ { { "notify", "item/started" }, { "params", item } },
                { { "notify", "item/completed" }, { "params", item } },
                { { "notify", "turn/completed" },
                    { "params", { { "turn", { { "status", "completed" } } } } } } }))
            actions.push_back(action);
        return { { "thread/compact/start", actions } };
    }

    template <class Predicate> bool wait_until(Predicate done, int milliseconds = 30000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    bool wait_idle() {
        return wait_until([this] { return !f.app().busy(); });
    }

    const model::TaskRecord& task(const std::string& id) {
        for (const auto& t : f.probe().tasks())
            if (t.task_id == id)
                return t;
        throw std::runtime_error("no task " + id);
    }
    std::vector<RecordingDialogs::Box>& boxes() { return f.dialogs().boxes; }

    WindowFixture f;
    TempDir work;
    ScopedEnv exe { "TARNWELL_CODEX_EXE", FAKE_CODEX_PATH };
    ScopedEnv script_env { "FAKE_CODEX_SCRIPT", (work.path() / "script.json").string() };
};

class MaintenanceEnglish : public Maintenance {
protected:
    MaintenanceEnglish()
        : Maintenance("en") { }
};

TEST_F(Maintenance, ArchiveAndUnarchiveReplaceExactlyThatRow) {
    auto& app = f.app();
    auto& probe = f.probe();
    script({ { "on", archive_rules(MID, 400) } });
    const auto before_big = task(BIG);
    f.select_ids({ MID });
    ASSERT_TRUE(probe.archive_button()->isEnabled());
    ASSERT_FALSE(probe.unarchive_button()->isEnabled());
    QTest::mouseClick(probe.archive_button(), Qt::LeftButton);

    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "question");
    EXPECT_EQ(boxes()[0].title, "Aufgabe archivieren");
    EXPECT_EQ(
        boxes()[0].text, tr("de", "archive_confirm", { { "title", "Mittlere \"Aufgabe\"" } }));
    // While Codex works: the flag, the progress at 10 %, every button off, closing refused.
    ASSERT_TRUE(probe.archive_running());
    EXPECT_EQ(probe.progress_value(), 10);
    EXPECT_EQ(probe.progress_percent(), "10 %");
    EXPECT_EQ(probe.progress_message().toStdString(),
        "Archivstatus von „Mittlere \"Aufgabe\"“ wird geändert …");
    EXPECT_EQ(probe.status_text(), probe.progress_message());
    EXPECT_EQ(probe.progress_time().toStdString(), tr("de", "eta_pending"));
    for (QPushButton* b : { probe.refresh_button(), probe.export_button(), probe.shrink_button(),
             probe.compact_button(), probe.archive_button(), probe.unarchive_button() })
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_FALSE(app.close());
    EXPECT_EQ(boxes().back().text, tr("de", "close_blocked_archive"));
    app.refresh(); // refused while the operation runs
    EXPECT_FALSE(probe.scan_running());

    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(fs::exists(archived_file(MID)));
    EXPECT_TRUE(task(MID).archived);
    EXPECT_EQ(task(BIG), before_big);
    EXPECT_EQ(probe.result()->scanned_files, 1);
    EXPECT_EQ(probe.result()->tasks.size(), 3u);
    EXPECT_EQ(probe.selected_ids(), std::vector<std::string> { MID });
    const std::string done = "„Mittlere \"Aufgabe\"“ wurde archiviert und sofort aktualisiert";
    EXPECT_EQ(probe.progress_value(), 100);
    EXPECT_EQ(probe.progress_percent(), "100 %");
    EXPECT_EQ(probe.progress_message().toStdString(), done);
    EXPECT_EQ(probe.status_text().toStdString(), done);
    EXPECT_EQ(probe.progress_time().left(12), "Dauer 00:00:");
    EXPECT_EQ(boxes().back().kind, "information");
    EXPECT_EQ(boxes().back().title, "Archivieren");
    EXPECT_EQ(boxes().back().text, done);
    EXPECT_TRUE(probe.refresh_button()->isEnabled());
    EXPECT_TRUE(probe.unarchive_button()->isEnabled());
    EXPECT_FALSE(probe.archive_button()->isEnabled());
    // The current exports and the website data carry the new state.
    const auto exported
        = Json::parse(read_bytes(f.program_dir() / "data" / "codex-aufgaben-aktuell.json"));
    bool found = false;
    for (const auto& t : exported["tasks"])
        if (t["task_id"] == MID)
            found = t["archived"].get<bool>();
    EXPECT_TRUE(found);
    EXPECT_NE(read_bytes(f.program_dir() / "data" / "website" / "tasks.json").find(MID),
        std::string::npos);

    QTest::mouseClick(probe.unarchive_button(), Qt::LeftButton);
    EXPECT_EQ(boxes().back().title, "Aufgabe entarchivieren");
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(task(MID).archived);
    EXPECT_TRUE(fs::exists(live_file(MID)));
    EXPECT_EQ(boxes().back().title, "Entarchivieren");
    EXPECT_EQ(
        boxes().back().text, "„Mittlere \"Aufgabe\"“ wurde entarchiviert und sofort aktualisiert");
    // Unarchiving asks Codex nothing about the task's state first.
    EXPECT_EQ(received_methods(),
        (std::vector<std::string> { "initialize", "initialized", "thread/read", "thread/resume",
            "thread/archive", "initialize", "initialized", "thread/unarchive" }));
}

TEST_F(Maintenance, MarkupInATitleIsShownAsItIs) {
    auto& app = f.app();
    auto& probe = f.probe();
    auto with_markup = tasks();
    with_markup[1].title = MARKUP_TITLE;
    write_codex_folder(f.codex_dir(), with_markup);
    app.refresh(true);
    f.wait_for_scan();
    ASSERT_EQ(task(MID).title, MARKUP_TITLE);
    const QString title = QString::fromStdString(MARKUP_TITLE);
    // Every label below the window that shows this text shows it as it is.
    auto expect_plain = [&](const QString& text) {
        const auto labels = labels_showing(&f.window(), text);
        EXPECT_FALSE(labels.empty()) << text.toStdString();
        for (const QLabel* label : labels)
            EXPECT_TRUE(shows_as_plain_text(label)) << text.toStdString();
    };

    script({ { "on", archive_rules(MID, 400) } });
    f.select_ids({ MID });
    QTest::mouseClick(probe.archive_button(), Qt::LeftButton);
    ASSERT_TRUE(probe.archive_running());
    EXPECT_NE(boxes().back().text.find(MARKUP_TITLE), std::string::npos) << "the question";
    ASSERT_TRUE(probe.progress_message().contains(title));
    expect_plain(probe.progress_message());
    ASSERT_TRUE(wait_idle());
    EXPECT_NE(boxes().back().text.find(MARKUP_TITLE), std::string::npos) << "the done message";
    ASSERT_TRUE(probe.status_text().contains(title));
    expect_plain(probe.status_text());

    probe.commands().shrink();
    auto* dialog = f.window().findChild<QDialog*>("shrinkDialog");
    ASSERT_NE(dialog, nullptr);
    auto* overview = dialog->findChild<QLabel*>("overview");
    ASSERT_NE(overview, nullptr);
    EXPECT_TRUE(overview->text().contains(title));
    EXPECT_TRUE(shows_as_plain_text(overview));
    dialog->close();
}

TEST_F(Maintenance, RefusalsShowOneInformationAndStartNothing) {
    auto& app = f.app();
    auto& probe = f.probe();
    struct Case {
        std::vector<std::string> selected;
        std::function<void()> command;
        std::string title, text;
    };
    const std::vector<Case> cases = {
        { { BIG, MID }, [&] { probe.commands().archive(); }, "Archivieren",
            "Bitte markieren Sie genau eine Codex-Aufgabe." },
        { {}, [&] { probe.commands().unarchive(); }, "Entarchivieren",
            "Bitte markieren Sie genau eine Codex-Aufgabe." },
        { { BIG, MID }, [&] { probe.commands().compact(); }, "Kontext komprimieren",
            "Bitte markieren Sie genau eine aktive Codex-Aufgabe." },
        { { OLD }, [&] { probe.commands().compact(); }, "Kontext komprimieren",
            tr("de", "compact_archived") },
        { { OLD }, [&] { probe.commands().archive(); }, "Archivieren",
            "Diese Aufgabe hat den gewählten Archivstatus bereits." },
        { { BIG }, [&] { probe.commands().unarchive(); }, "Entarchivieren",
            "Diese Aufgabe hat den gewählten Archivstatus bereits." },
        // A scan runs: File → compact_selected and archive wait for it.
        { { BIG },
            [&] {
                app.refresh();
                probe.commands().compact();
            },
            "Kontext komprimieren",
            "Bitte warten Sie, bis der laufende Vorgang abgeschlossen ist." },
        { { BIG },
            [&] {
                app.refresh();
                probe.commands().archive();
            },
            "Archivieren", "Bitte warten Sie, bis der laufende Vorgang abgeschlossen ist." },
    };
    for (const auto& c : cases) {
        f.select_ids(c.selected);
        boxes().clear();
        c.command();
        ASSERT_EQ(boxes().size(), 1u) << c.text;
        EXPECT_EQ(boxes()[0].kind, "information");
        EXPECT_EQ(boxes()[0].title, c.title);
        EXPECT_EQ(boxes()[0].text, c.text);
        EXPECT_FALSE(probe.compaction_running() || probe.archive_running()) << c.text;
        f.wait_for_scan();
    }
    EXPECT_TRUE(received_methods().empty());
}

TEST_F(Maintenance, ArchivedTaskKeepsTheCompactButtonWithItsOwnTip) {
    auto& probe = f.probe();
    f.select_ids({ OLD });
    ASSERT_TRUE(probe.compact_button()->isEnabled());
    EXPECT_EQ(probe.compact_tooltip()->text().toStdString(), tr("de", "compact_archived_tip"));
    QTest::mouseClick(probe.compact_button(), Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, tr("de", "compact_archived"));
}

TEST_F(Maintenance, DeclinedCompactionSetsNoFlagAndKeepsThePreflightStatus) {
    auto& probe = f.probe();
    f.dialogs().answer = false;
    f.select_ids({ BIG });
    QTest::mouseClick(probe.compact_button(), Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "question");
    EXPECT_EQ(boxes()[0].title, "Kontext direkt komprimieren");
    EXPECT_EQ(boxes()[0].text,
        "Codex soll den Gesprächskontext der Aufgabe „Große Aufgabe“ jetzt direkt "
        "zusammenfassen.\n\nDas schafft Platz im aktiven Kontext. Die Sitzungsdatei und die "
        "kumulierten Tokenzähler werden dadurch nicht kleiner. Der Laufstatus wird vor und "
        "unmittelbar nach der Bestätigung geprüft.\n\nKomprimierung jetzt anstoßen?");
    EXPECT_FALSE(probe.compaction_running());
    EXPECT_EQ(
        probe.status_text().toStdString(), "Laufstatus der ausgewählten Aufgabe wird geprüft");
    f.pump(100);
    EXPECT_TRUE(received_methods().empty());
}

TEST_F(Maintenance, CompactionReplacesTheRowAndTheBarWaitsAt96UntilTheReceipt) {
    auto& app = f.app();
    auto& probe = f.probe();
    script({ { "on", compact_rules(BIG, 6000, 300) } });
    const auto before_mid = task(MID);
    f.select_ids({ BIG });
    probe.commands().compact();
    ASSERT_TRUE(probe.compaction_running());
    EXPECT_EQ(
        probe.status_text().toStdString(), "Kontextkomprimierung für „Große Aufgabe“ läuft …");
    EXPECT_EQ(probe.progress_percent(), "0 %");
    EXPECT_FALSE(app.close());
    EXPECT_EQ(boxes().back().text, tr("de", "close_blocked_compaction"));

    double highest_before_receipt = 0;
    ASSERT_TRUE(wait_until([&] {
        if (probe.progress_message().toStdString() != tr("de", "compact_refresh")
            && probe.compaction_running())
            highest_before_receipt = std::max(highest_before_receipt, probe.progress_value());
        return !app.busy();
    }));
    EXPECT_GT(highest_before_receipt, 0);
    EXPECT_LE(highest_before_receipt, 96);
    EXPECT_EQ(task(BIG).context_tokens, 6000);
    EXPECT_EQ(task(BIG).total_tokens, 9500);
    EXPECT_EQ(task(MID), before_mid);
    EXPECT_EQ(probe.selected_ids(), std::vector<std::string> { BIG });
    EXPECT_EQ(probe.progress_value(), 100);
    EXPECT_EQ(probe.progress_message().toStdString(), "Kontext erfolgreich komprimiert");
    EXPECT_EQ(probe.status_text().toStdString(),
        "Kontext von „Große Aufgabe“ wurde komprimiert und die Aufgabe sofort aktualisiert");
    EXPECT_EQ(boxes().back().kind, "information");
    EXPECT_EQ(boxes().back().title, "Kontext erfolgreich komprimiert");
    EXPECT_EQ(boxes().back().text,
        "Codex hat den aktiven Gesprächskontext zusammengefasst. Genau diese Aufgabe wurde "
        "sofort neu eingelesen.");
    EXPECT_TRUE(fs::exists(f.program_dir() / ".cache" / "compaction-history.json"));
    // The current exports carry the new figures.
    const auto exported
        = Json::parse(read_bytes(f.program_dir() / "data" / "codex-aufgaben-aktuell.json"));
    std::int64_t exported_context = 0;
    for (const auto& t : exported["tasks"])
        if (t["task_id"] == BIG)
            exported_context = t["context_tokens"].get<std::int64_t>();
    EXPECT_EQ(exported_context, 6000);
}

TEST_F(Maintenance, ProgressReportsAreClampedAndCarryTheirEta) {
    auto& probe = f.probe();
    using compaction::CompactionProgress;
    // Ignored while no compaction runs.
    probe.report_compaction_progress(CompactionProgress { 50, compaction::STAGE_SUMMARIZE, 10.0 });
    EXPECT_NE(probe.progress_percent(), "50 %");

    probe.set_compaction_running(true);
    probe.report_compaction_progress(CompactionProgress { 100, compaction::STAGE_DONE, 0.0 });
    EXPECT_EQ(probe.progress_value(), 96);
    EXPECT_EQ(probe.progress_bar()->value(), 960);
    EXPECT_EQ(probe.progress_percent(), "96 %");

    probe.report_compaction_progress(
        CompactionProgress { 42.4, compaction::STAGE_PREPARE, std::nullopt });
    EXPECT_EQ(probe.progress_percent(), "42 %");
    EXPECT_EQ(probe.progress_time().toStdString(), "ETA wird berechnet · Endzeit wird berechnet");

    const auto before = runtime::now_local();
    probe.report_compaction_progress(CompactionProgress { 60, compaction::STAGE_SUMMARIZE, 75.0 });
    const auto after = runtime::now_local();
    auto expected = [](runtime::DateTime t) {
        t.utc += std::chrono::seconds(75);
        return "ETA ca. 00:01:15 · Ende ca. " + presentation::clock_text(t);
    };
    const std::string shown = probe.progress_time().toStdString();
    EXPECT_TRUE(shown == expected(before) || shown == expected(after)) << shown;
    EXPECT_EQ(probe.progress_message().toStdString(),
        "Codex fasst den bisherigen Gesprächskontext zusammen");

    // The receipt moves the bar to 98 % while the reread runs, then to 100 %.
    const compaction::CompactionResult result { BIG, 12.0 };
    probe.receive_compaction_result(model::TaskRecord(task(BIG)), result);
    EXPECT_EQ(probe.progress_value(), 98);
    EXPECT_EQ(probe.progress_percent(), "98 %");
    EXPECT_EQ(probe.progress_message().toStdString(), tr("de", "compact_refresh"));
    EXPECT_EQ(probe.progress_time().left(24), "ETA ca. 00:00:02 · Ende ");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(probe.progress_value(), 100);
    EXPECT_EQ(probe.progress_time().left(15), "Dauer 00:00:12 ");
}

TEST_F(Maintenance, HiddenRowIsNotSelectedAfterTheReread) {
    auto& probe = f.probe();
    script({ { "on", compact_rules(BIG, 7000, 300) } });
    f.select_ids({ BIG });
    probe.commands().compact();
    probe.search_field()->setText("Alte");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(task(BIG).context_tokens, 7000);
    EXPECT_EQ(probe.task_model()->rowCount(), 1);
    EXPECT_TRUE(probe.selected_ids().empty());
}

TEST_F(MaintenanceEnglish, RunningTaskIsRefusedInEnglish) {
    auto& probe = f.probe();
    script({ { "on",
        { { "thread/read",
            { { { "result",
                { { "thread", { { "status", { { "type", "active" } } } } } } } } } } } } });
    f.select_ids({ BIG });
    probe.commands().compact();
    ASSERT_TRUE(wait_idle());
    const std::string detail
        = "This task is currently running. Wait for the active response to finish.";
    EXPECT_EQ(boxes().back().kind, "error");
    EXPECT_EQ(boxes().back().title, "Compact context");
    EXPECT_EQ(boxes().back().text, "Codex could not compact the context:\n\n" + detail);
    EXPECT_EQ(probe.status_text().toStdString(), "Compaction failed: " + detail);
    EXPECT_EQ(probe.progress_message().toStdString(), "Compaction did not complete");
    EXPECT_EQ(probe.progress_percent(), "—");
    EXPECT_EQ(probe.progress_value(), 0);
    EXPECT_EQ(probe.progress_time().left(6), "Ended ");
    EXPECT_EQ(received_methods(),
        (std::vector<std::string> { "initialize", "initialized", "thread/read" }));
    EXPECT_TRUE(probe.compact_button()->isEnabled());
}

TEST_F(MaintenanceEnglish, MissingCodexIsNamedInEnglish) {
    auto& probe = f.probe();
    TempDir empty;
    ScopedEnv missing("TARNWELL_CODEX_EXE", (empty.path() / "codex").string());
    ScopedEnv path("PATH", empty.path().string());
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    const std::string not_found = "The local Codex command line was not found. Install or update "
                                  "Codex and then restart the overview.";
    f.select_ids({ BIG });
    probe.commands().compact();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(boxes().back().text, "Codex could not compact the context:\n\n" + not_found);

    f.select_ids({ MID });
    probe.commands().archive();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(boxes().back().title, "The archive status could not be changed");
    EXPECT_EQ(boxes().back().text, "The archive status could not be changed:\n\n" + not_found);
    EXPECT_EQ(
        probe.status_text().toStdString(), "The archive status could not be changed: " + not_found);
}

// A failure that is no exception type at all is still named in the window's language.
TEST_F(MaintenanceEnglish, AnUnknownFailureIsNamedInEnglish) {
    auto& probe = f.probe();
    script({ { "on", archive_rules(MID) } });
    probe.set_task_reread([](const std::string&) -> std::optional<model::TaskRecord> { throw 42; });
    f.select_ids({ MID });
    probe.commands().archive();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(boxes().back().kind, "error");
    EXPECT_EQ(boxes().back().text, "The archive status could not be changed:\n\nUnknown error");
    EXPECT_EQ(probe.status_text().toStdString(),
        "The archive status could not be changed: Unknown error");
    probe.set_task_reread([](const std::string& id) { return scanner::scan_task(id); });
}

TEST_F(Maintenance, ArchiveRereadTriesFiveTimes) {
    auto& app = f.app();
    auto& probe = f.probe();
    struct Case {
        int stale_answers; // rereads that still show the old state
        bool succeeds;
    };
    for (const Case c : { Case { 4, true }, Case { 5, false } }) {
        // The session file moves back and forth; the reread lags behind for stale_answers tries.
        script({ { "on", archive_rules(MID) } });
        if (task(MID).archived) {
            fs::rename(archived_file(MID), live_file(MID));
            app.refresh();
            f.wait_for_scan();
        }
        auto calls = std::make_shared<std::atomic<int>>(0);
        probe.set_task_reread([calls, stale = c.stale_answers](const std::string& id) {
            auto record = scanner::scan_task(id);
            if (++*calls <= stale && record)
                record->archived = !record->archived;
            return record;
        });
        boxes().clear();
        f.select_ids({ MID });
        probe.commands().archive();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(calls->load(), 5) << c.stale_answers;
        EXPECT_EQ(task(MID).archived, c.succeeds) << c.stale_answers;
        if (c.succeeds) {
            EXPECT_EQ(boxes().back().kind, "information");
        } else {
            EXPECT_EQ(boxes().back().kind, "error");
            EXPECT_EQ(boxes().back().title, "Der Archivstatus konnte nicht geändert werden");
            EXPECT_EQ(boxes().back().text,
                "Der Archivstatus konnte nicht geändert werden:\n\nDie geänderte Aufgabe konnte "
                "nicht neu eingelesen werden.");
            EXPECT_EQ(probe.progress_message().toStdString(), tr("de", "archive_failed"));
            EXPECT_EQ(probe.progress_percent(), "—");
        }
        probe.set_task_reread([](const std::string& id) { return scanner::scan_task(id); });
    }
}

TEST_F(Maintenance, FailedRereadAfterCompactionWarnsAndFreesTheButtons) {
    auto& probe = f.probe();
    // Codex compacts, but the task's session file is gone before the reread.
    script({ { "on", compact_rules(BIG, 6000, 0, work.path() / "gone.jsonl") } });
    const auto before = task(BIG);
    const auto exported = read_bytes(f.program_dir() / "data" / "codex-aufgaben-aktuell.json");
    f.select_ids({ BIG });
    probe.commands().compact();
    ASSERT_TRUE(wait_idle());
    const std::string text = "Die Komprimierung wurde abgeschlossen, aber die sofortige "
                             "Aktualisierung dieser Aufgabe ist fehlgeschlagen:\n\nDie Aufgabe "
                             "konnte nicht neu eingelesen werden.";
    EXPECT_EQ(boxes().back().kind, "warning");
    EXPECT_EQ(boxes().back().title, "Kontext komprimieren");
    EXPECT_EQ(boxes().back().text, text);
    EXPECT_EQ(probe.status_text().toStdString(),
        "Die Komprimierung wurde abgeschlossen, aber die sofortige Aktualisierung dieser Aufgabe "
        "ist fehlgeschlagen:  Die Aufgabe konnte nicht neu eingelesen werden.");
    EXPECT_EQ(probe.progress_value(), 100);
    EXPECT_EQ(probe.progress_message().toStdString(), "Kontext erfolgreich komprimiert");
    EXPECT_EQ(task(BIG), before);
    EXPECT_EQ(read_bytes(f.program_dir() / "data" / "codex-aufgaben-aktuell.json"), exported);
    for (QPushButton* b : { probe.shrink_button(), probe.compact_button(), probe.archive_button(),
             probe.refresh_button(), probe.export_button() })
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
}

TEST_F(Maintenance, FailedSnapshotWriteStillShowsTheRecordAndFreesTheWindow) {
    auto& probe = f.probe();
    script({ { "on", archive_rules(BIG) } });
    // A file where the data folder belongs: the snapshot mirror and the exports cannot be written.
    fs::remove_all(f.program_dir() / "data");
    write_bytes(f.program_dir() / "data", "not a folder");
    f.select_ids({ BIG });
    probe.commands().archive();
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(task(BIG).archived);
    EXPECT_EQ(f.column_texts("status")[static_cast<std::size_t>(probe.task_model()->row_of(BIG))],
        "Archiv");
    ASSERT_GE(boxes().size(), 2u);
    EXPECT_EQ(boxes()[boxes().size() - 2].text,
        "„Große Aufgabe“ wurde archiviert und sofort aktualisiert");
    EXPECT_EQ(boxes().back().kind, "warning");
    EXPECT_EQ(boxes().back().title, "Archivieren");
    EXPECT_EQ(boxes().back().text.rfind("Die Tabelle zeigt den neuen Stand der Aufgabe, aber der "
                                        "Snapshot oder die aktuellen Exportdateien konnten nicht "
                                        "geschrieben werden:\n\n",
                  0),
        0u)
        << boxes().back().text;
    EXPECT_TRUE(probe.refresh_button()->isEnabled());
    EXPECT_TRUE(probe.unarchive_button()->isEnabled());
}

TEST_F(Maintenance, CodexErrorOnArchiveIsShownWithoutPrefix) {
    auto& probe = f.probe();
    script({ { "on",
        { { "thread/archive",
            { { { "error",
                { { "code", -32600 },
                    { "message", "no rollout found for thread id " + BIG } } } } } } } } });
    const auto before = probe.tasks();
    f.select_ids({ BIG });
    probe.commands().archive();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(boxes().back().kind, "error");
    EXPECT_EQ(
        boxes().back().text.rfind("Der Archivstatus konnte nicht geändert werden:\n\n", 0), 0u);
    EXPECT_NE(boxes().back().text.find("no rollout found for thread id " + BIG), std::string::npos);
    EXPECT_EQ(boxes().back().text.find("Unerwarteter"), std::string::npos);
    EXPECT_EQ(probe.tasks(), before);
    EXPECT_TRUE(probe.archive_button()->isEnabled());
}

} // namespace
} // namespace tarnwell::testing
