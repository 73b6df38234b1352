// The shrink dialog and the hand-off preparation in the real window.

#include "presentation/shrink.hpp"
#include "window_fixture.hpp"
#include "workflow/workflow.hpp"

#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::testing {
namespace {

const std::string WITH = "0199d000-0000-7000-8000-000000000001";
const std::string WITHOUT = "0199d000-0000-7000-8000-000000000002";
const std::string ARCHIVED = "0199d000-0000-7000-8000-000000000003";
const std::string VANISHED = "0199d000-0000-7000-8000-000000000004";

class Shrink : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        fs::create_directories(project.path() / "app");
        write_codex_folder(f.codex_dir(),
            {
                { WITH, "Projekt „A“", workspace(), 9000, 175000, 200000, false,
                    "2025-03-01T10:00:00Z", 4000 },
                { WITHOUT, "Ohne Ordner", "", 5000, 10000, 200000, false, "2025-03-02T10:00:00Z",
                    3000 },
                { ARCHIVED, "Archiviert", workspace(), 3000, 10000, 200000, true,
                    "2025-03-03T10:00:00Z", 2000 },
                { VANISHED, "Verschwunden", (project.path() / "weg").string(), 2000, 10000, 200000,
                    false, "2025-03-04T10:00:00Z", 1000 },
            });
        f.open();
    }
    std::string workspace() const { return (project.path() / "app").string(); }
    std::string language() const { return GetParam(); }

    QDialog* open_dialog(const std::string& id) {
        f.select_ids({ id });
        QTest::mouseClick(f.probe().shrink_button(), Qt::LeftButton);
        if (f.probe().shrink_dialogs().empty() || !f.probe().shrink_dialogs().back())
            return nullptr;
        return f.probe().shrink_dialogs().back();
    }
    static std::vector<std::string> button_names(QDialog* dialog) {
        std::vector<std::string> names;
        // Layout order is left to right.
        auto* row = dialog->layout()->itemAt(dialog->layout()->count() - 1)->layout();
        for (int i = 0; row && i < row->count(); ++i)
            if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
                names.push_back(b->objectName().toStdString());
        return names;
    }
    const model::TaskRecord& task(const std::string& id) {
        for (const auto& t : f.probe().tasks())
            if (t.task_id == id)
                return t;
        throw std::runtime_error(id);
    }
    std::vector<RecordingDialogs::Box>& boxes() { return f.dialogs().boxes; }

    TempDir project;
    WindowFixture f { GetParam() };
};

TEST_P(Shrink, DialogShowsOverviewPromptsNoteAndTheButtonsThatApply) {
    const bool en = language() == "en";
    QDialog* dialog = open_dialog(WITH);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(dialog->windowTitle().toStdString(),
        en ? "Safely reduce task" : "Aufgabe sicher verkleinern");
    EXPECT_EQ(dialog->size(), QSize(980, 780));
    EXPECT_EQ(dialog->minimumSize(), QSize(760, 600));
    EXPECT_EQ(dialog->parentWidget(), &f.window());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->findChild<QLabel*>("overview")->text().toStdString(),
        workflow::workflow_overview(task(WITH), language()));
    EXPECT_NE(
        dialog->findChild<QLabel*>("note")->text().toStdString().find(
            en ? "never overwrites an existing file" : "überschreibt aber keine vorhandene Datei"),
        std::string::npos);
    auto* tabs = dialog->findChild<QTabWidget*>();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0).toStdString(),
        en ? "1. Finish previous task" : "1. Alte Aufgabe abschließen");
    EXPECT_EQ(tabs->tabText(1).toStdString(), en ? "2. Start new task" : "2. Neue Aufgabe starten");
    EXPECT_EQ(tabs->widget(0)->findChild<QPlainTextEdit*>()->toPlainText().toStdString(),
        workflow::closing_prompt(task(WITH), language()));
    EXPECT_EQ(tabs->widget(1)->findChild<QPlainTextEdit*>()->toPlainText().toStdString(),
        workflow::continuation_prompt(task(WITH), language()));
    EXPECT_TRUE(tabs->widget(0)->findChild<QPlainTextEdit*>()->isReadOnly());
    EXPECT_EQ(button_names(dialog),
        (std::vector<std::string> {
            "prepareHandoff", "openWorkspace", "compactDirectly", "closeDialog" }));
    EXPECT_EQ(dialog->findChild<QPushButton*>("compactDirectly")->text().toStdString(),
        en ? "Compact context directly" : "Kontext direkt komprimieren");

    // The main window stays usable: a second dialog opens beside the first.
    QDialog* second = open_dialog(ARCHIVED);
    ASSERT_TRUE(second);
    EXPECT_NE(second, dialog);
    EXPECT_EQ(button_names(second),
        (std::vector<std::string> { "prepareHandoff", "openWorkspace", "closeDialog" }));
    QTest::mouseClick(second->findChild<QPushButton*>("closeDialog"), Qt::LeftButton);
    f.pump(20);
    EXPECT_FALSE(f.probe().shrink_dialogs().back());
}

TEST_P(Shrink, WithoutAnExistingWorkspaceThereIsNoHandoffButton) {
    for (const auto& id : { WITHOUT, VANISHED }) {
        QDialog* dialog = open_dialog(id);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(
            button_names(dialog), (std::vector<std::string> { "compactDirectly", "closeDialog" }));
        dialog->close();
    }
    const auto overview = workflow::workflow_overview(task(WITHOUT), language());
    EXPECT_NE(overview.find(language() == "en" ? "Workspace: not detected"
                                               : "Arbeitsordner: nicht ermittelt"),
        std::string::npos);
}

TEST_P(Shrink, NotExactlyOneRowShowsTheHintAndNoDialog) {
    f.select_ids({ WITH, WITHOUT });
    f.probe().commands().shrink();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, language() == "en" ? "Reduce task" : "Aufgabe verkleinern");
    EXPECT_EQ(boxes()[0].text,
        language() == "en"
            ? "Select exactly one task. The assistant will create two safe prompts tailored to it."
            : "Bitte markieren Sie genau eine Aufgabe. Der Assistent erzeugt dann zwei sichere, "
              "auf "
              "diese Aufgabe zugeschnittene Prompts.");
    EXPECT_TRUE(f.probe().shrink_dialogs().empty());
}

TEST_P(Shrink, CopyButtonsPutThePromptOnTheClipboard) {
    QDialog* dialog = open_dialog(WITH);
    ASSERT_TRUE(dialog);
    auto* tabs = dialog->findChild<QTabWidget*>();
    auto* copy = tabs->widget(1)->findChild<QPushButton*>();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
        workflow::continuation_prompt(task(WITH), language()));
    EXPECT_EQ(f.probe().status_text().toStdString(),
        (language() == "en" ? "Copy start prompt" : "Start-Prompt kopieren")
            + std::string(": Text liegt in der Zwischenablage"));
    dialog->close();
}

TEST_P(Shrink, PrepareHandoffCreatesTheFileOnceCopiesAndOpensIt) {
    QDialog* dialog = open_dialog(WITH);
    ASSERT_TRUE(dialog);
    const fs::path target = fs::path(workspace()) / "WIEDEREINSTIEG-CODEX.md";
    QTest::mouseClick(dialog->findChild<QPushButton*>("prepareHandoff"), Qt::LeftButton);
    ASSERT_TRUE(fs::is_regular_file(target));
    const std::string content = read_bytes(target);
    EXPECT_EQ(
        content.rfind(language() == "en" ? "# Resume Codex work\n" : "# Wiedereinstieg Codex\n", 0),
        0u);
    EXPECT_EQ(content.find('\r'), std::string::npos);
    EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
        workflow::closing_prompt(task(WITH), language()));
    EXPECT_EQ(f.dialogs().opened_paths, std::vector<std::string> { target.string() });
    EXPECT_EQ(f.probe().status_text().toStdString(),
        target.string() + " angelegt und geöffnet; Abschluss-Prompt kopiert");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Übergabe vorbereitet");
    EXPECT_EQ(
        boxes()[0].text.rfind("Die Datei wurde angelegt und geöffnet:\n\n" + target.string(), 0),
        0u);

    // A second time: the file (now completed by Codex) stays as it is.
    write_bytes(target, "vervollständigt\n");
    QTest::mouseClick(dialog->findChild<QPushButton*>("prepareHandoff"), Qt::LeftButton);
    EXPECT_EQ(read_bytes(target), "vervollständigt\n");
    EXPECT_EQ(f.probe().status_text().toStdString(),
        target.string() + " unverändert geöffnet; Abschluss-Prompt kopiert");
    EXPECT_EQ(boxes().back().text.rfind("Die Datei wurde unverändert geöffnet:", 0), 0u);
    EXPECT_EQ(f.dialogs().opened_paths.size(), 2u);

    QTest::mouseClick(dialog->findChild<QPushButton*>("openWorkspace"), Qt::LeftButton);
    EXPECT_EQ(f.dialogs().opened_paths.back(), workspace());
    dialog->close();
}

TEST_P(Shrink, HandoffFailuresAreGermanBoxes) {
    const fs::path target = fs::path(workspace()) / "WIEDEREINSTIEG-CODEX.md";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string text;
        bool file_stays;
    };
    const std::vector<Case> cases = {
        { "folder of that name", [&] { fs::create_directories(target); },
            "Die Übergabedatei konnte nicht vorbereitet werden:\n\n" + target.string()
                + " ist keine normale Datei",
            false },
        { "no application", [&] { f.dialogs().open_path_succeeds = false; },
            "Die Übergabedatei konnte nicht vorbereitet werden:\n\n" + target.string()
                + " konnte nicht mit der zugeordneten Anwendung geöffnet werden",
            true },
        { "workspace gone", [&] { fs::remove_all(workspace()); },
            "Der Arbeitsordner ist nicht verfügbar. Die App hat keine Datei angelegt.", false },
    };
    for (const auto& c : cases) {
        fs::remove_all(workspace());
        fs::create_directories(workspace());
        f.dialogs().open_path_succeeds = true;
        boxes().clear();
        QDialog* dialog = open_dialog(WITH);
        ASSERT_TRUE(dialog);
        c.prepare();
        const QString status_before = f.probe().status_text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("prepareHandoff"), Qt::LeftButton);
        ASSERT_EQ(boxes().size(), 1u) << c.name;
        EXPECT_EQ(boxes()[0].kind, "error") << c.name;
        EXPECT_EQ(boxes()[0].title, "Übergabe vorbereiten") << c.name;
        EXPECT_EQ(boxes()[0].text, c.text) << c.name;
        EXPECT_EQ(fs::is_regular_file(target), c.file_stays) << c.name;
        if (!c.file_stays) {
            EXPECT_EQ(f.probe().status_text(), status_before) << c.name;
        }
        dialog->close();
    }
}

TEST_P(Shrink, CompactionFromTheDialogAsksOverItAndClosesIt) {
    QDialog* dialog = open_dialog(WITH);
    ASSERT_TRUE(dialog);
    QPointer<QDialog> watched = dialog;
    f.dialogs().answer = false;
    QTest::mouseClick(dialog->findChild<QPushButton*>("compactDirectly"), Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "question");
    f.pump(20);
    EXPECT_TRUE(watched) << "a declined question keeps the dialog";

    // Confirmed: the dialog closes and the compaction starts (and fails: no Codex here).
    TempDir empty;
    ScopedEnv missing("TARNWELL_CODEX_EXE", (empty.path() / "codex").string());
    ScopedEnv path("PATH", empty.path().string());
    f.dialogs().answer = true;
    QTest::mouseClick(dialog->findChild<QPushButton*>("compactDirectly"), Qt::LeftButton);
    f.pump(20);
    EXPECT_FALSE(watched);
    QElapsedTimer timer;
    timer.start();
    while (f.app().busy() && timer.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(boxes().back().kind, "error");
}

INSTANTIATE_TEST_SUITE_P(Languages, Shrink, ::testing::Values("de", "en"));

} // namespace
} // namespace tarnwell::testing
