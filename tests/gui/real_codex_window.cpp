// The real window against the real Codex CLI (npm package pinned in tests/peers), fully offline:
// a user selects a real Codex task, archives it, unarchives it and compacts it, and sees exactly
// that row change. Codex talks to fake_responses_server.mjs on 127.0.0.1. scripts/real-codex-test
// runs this inside `unshare --net`; outside an isolated network namespace, or without the npm
// install, every test reports itself skipped. It ends with the hand-off prepared for that task.

#include "compaction/app_server_session.hpp"
#include "compaction/operations.hpp"
#include "support/real_codex.hpp"
#include "window_fixture.hpp"

#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::testing {
namespace {

using namespace real_codex;

class RealCodexWindow : public RealCodexSuite {
protected:
    // Codex keeps its data in the window's Codex folder.
    fs::path codex_home() const override { return f.codex_dir(); }

    // The task is named through the app server so it is in the title index.
    void codex_started() override {
        {
            compaction::AppServerSession session(compaction::find_codex_executable());
            session.request("initialize",
                { { "clientInfo",
                    { { "name", "tarnwell-test" }, { "title", "Test" }, { "version", "0" } } } });
            session.notify("initialized", compaction::Json::object());
            session.request("thread/resume", { { "threadId", task_id } });
            session.request(
                "thread/name/set", { { "threadId", task_id }, { "name", "Echte Aufgabe" } });
            session.close();
        }
        f.open();
        ASSERT_EQ(f.probe().tasks().size(), 1u);
    }

    bool wait_idle(int milliseconds = 180000) {
        QElapsedTimer timer;
        timer.start();
        while (f.app().busy() && timer.elapsed() < milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return !f.app().busy();
    }

    WindowFixture f { "de" };
};

TEST_F(RealCodexWindow, UserArchivesUnarchivesAndCompactsFromTheWindow) {
    auto& probe = f.probe();
    const auto boxes = [&] { return f.dialogs().boxes; };
    ASSERT_EQ(probe.tasks()[0].task_id, task_id);
    EXPECT_EQ(probe.tasks()[0].title, "Echte Aufgabe");
    EXPECT_FALSE(probe.tasks()[0].archived);
    f.select_ids({ task_id });

    QTest::mouseClick(probe.archive_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(boxes().back().kind, "information") << boxes().back().text;
    EXPECT_EQ(boxes().back().text, "„Echte Aufgabe“ wurde archiviert und sofort aktualisiert");
    EXPECT_TRUE(probe.tasks()[0].archived);
    EXPECT_EQ(f.column_texts("status"), std::vector<std::string> { "Archiv" });
    EXPECT_TRUE(fs::exists(f.codex_dir() / "archived_sessions" / live_file.filename()));
    EXPECT_EQ(probe.progress_percent(), "100 %");

    QTest::mouseClick(probe.unarchive_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(boxes().back().kind, "information") << boxes().back().text;
    EXPECT_EQ(boxes().back().text, "„Echte Aufgabe“ wurde entarchiviert und sofort aktualisiert");
    EXPECT_FALSE(probe.tasks()[0].archived);
    EXPECT_EQ(f.column_texts("status"), std::vector<std::string> { "Live" });
    EXPECT_TRUE(fs::exists(live_file));

    const auto before = probe.tasks()[0];
    QTest::mouseClick(probe.compact_button(), Qt::LeftButton);
    ASSERT_TRUE(probe.compaction_running());
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(boxes().back().kind, "information") << boxes().back().text;
    EXPECT_EQ(boxes().back().title, "Kontext erfolgreich komprimiert");
    EXPECT_EQ(probe.progress_value(), 100);
    EXPECT_EQ(probe.status_text().toStdString(),
        "Kontext von „Echte Aufgabe“ wurde komprimiert und die Aufgabe sofort aktualisiert");
    // Codex wrote a compacted record: the reread shows a new context and a bigger session file.
    EXPECT_NE(probe.tasks()[0].context_tokens, before.context_tokens);
    EXPECT_GT(probe.tasks()[0].storage_bytes, before.storage_bytes);
    EXPECT_EQ(probe.selected_ids(), std::vector<std::string> { task_id });
    EXPECT_TRUE(fs::exists(f.program_dir() / ".cache" / "compaction-history.json"));

    // The hand-off for the real task: its working folder is the one Codex ran in.
    ASSERT_EQ(fs::canonical(probe.tasks()[0].workspace), fs::canonical(project.path()));
    QTest::mouseClick(probe.shrink_button(), Qt::LeftButton);
    ASSERT_FALSE(probe.shrink_dialogs().empty());
    QDialog* dialog = probe.shrink_dialogs().back();
    ASSERT_TRUE(dialog);
    auto* prepare = dialog->findChild<QPushButton*>("prepareHandoff");
    ASSERT_TRUE(prepare);
    QTest::mouseClick(prepare, Qt::LeftButton);
    const fs::path handoff = fs::path(probe.tasks()[0].workspace) / "WIEDEREINSTIEG-CODEX.md";
    ASSERT_TRUE(fs::is_regular_file(handoff));
    EXPECT_EQ(read_bytes(handoff).rfind("# Wiedereinstieg Codex\n", 0), 0u);
    EXPECT_NE(read_bytes(handoff).find("- Aufgaben-ID: " + task_id + "\n"), std::string::npos);
    EXPECT_EQ(boxes().back().title, "Übergabe vorbereitet");
    EXPECT_EQ(f.dialogs().opened_paths.back(), handoff.string());
    dialog->close();
}

} // namespace
} // namespace tarnwell::testing
