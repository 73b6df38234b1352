// The hand-off file: created only when no entry of that name exists, never overwritten.

#include "platform/platform.hpp"
#include "presentation/shrink.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace tarnwell;
using namespace tarnwell::presentation;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

TEST(Handoff, CreatedOnceThenLeftUnchanged) {
    TempDir dir;
    const auto first = ensure_handoff_file(dir.path(), "# Entwurf\n");
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.target, dir.path() / "WIEDEREINSTIEG-CODEX.md");
    EXPECT_EQ(read_bytes(first.target), "# Entwurf\n");

    write_bytes(first.target, "von Codex vervollständigt\n");
    const auto second = ensure_handoff_file(dir.path(), "# Entwurf\n");
    EXPECT_FALSE(second.created);
    EXPECT_EQ(read_bytes(second.target), "von Codex vervollständigt\n");
    EXPECT_EQ(handoff_status_text(second),
        second.target.string() + " unverändert geöffnet; Abschluss-Prompt kopiert");
    EXPECT_EQ(handoff_status_text(first),
        first.target.string() + " angelegt und geöffnet; Abschluss-Prompt kopiert");
    EXPECT_EQ(handoff_done_text(first),
        "Die Datei wurde angelegt und geöffnet:\n\n" + first.target.string()
            + "\n\nDer Abschluss-Prompt liegt zusätzlich in der Zwischenablage. Fügen Sie ihn "
              "jetzt "
              "in die alte Codex-Aufgabe ein.");
}

TEST(Handoff, EntriesThatAreNotRegularFilesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& target)> make;
    };
    const Case cases[] = {
        { "folder", [](const fs::path& t) { fs::create_directories(t); } },
        // A dangling link: creating through it would write somewhere else.
        { "dangling link",
            [](const fs::path& t) { fs::create_symlink(t.parent_path() / "elsewhere.md", t); } },
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto target = dir.path() / "WIEDEREINSTIEG-CODEX.md";
        c.make(target);
        try {
            ensure_handoff_file(dir.path(), "draft");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), target.string() + " ist keine normale Datei")
                << c.name;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.md")) << c.name;
    }
}

TEST(Handoff, LinkToARegularFileCountsAsAnExistingFile) {
    TempDir dir;
    write_bytes(dir.path() / "real.md", "kept");
    fs::create_symlink(dir.path() / "real.md", dir.path() / "WIEDEREINSTIEG-CODEX.md");
    EXPECT_FALSE(ensure_handoff_file(dir.path(), "draft").created);
    EXPECT_EQ(read_bytes(dir.path() / "real.md"), "kept");
}

TEST(Handoff, ExclusiveCreateNeverWritesAnExistingEntry) {
    TempDir dir;
    const auto path = dir.path() / "f.md";
    EXPECT_TRUE(platform::create_new_file(path, "eins"));
    EXPECT_FALSE(platform::create_new_file(path, "zwei"));
    EXPECT_EQ(read_bytes(path), "eins");
    EXPECT_THROW(
        platform::create_new_file(dir.path() / "missing" / "f.md", "x"), std::system_error);
    EXPECT_THROW(ensure_handoff_file(dir.path() / "missing", "x"), std::system_error);
}

TEST(Handoff, TextsOfTheCopyAndTheFailure) {
    EXPECT_EQ(prompt_copied_status("Copy start prompt"),
        "Copy start prompt: Text liegt in der Zwischenablage");
    EXPECT_EQ(handoff_failed_text("kaputt"),
        "Die Übergabedatei konnte nicht vorbereitet werden:\n\nkaputt");
    EXPECT_EQ(closing_prompt_copied_label("en"), "Closing prompt copied");
    EXPECT_EQ(closing_prompt_copied_label("de"), "Abschluss-Prompt kopiert");
}
