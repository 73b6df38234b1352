// The shrink dialog's texts and the hand-off file: created only when no entry of that name
// exists, never overwritten.

#include "platform/platform.hpp"
#include "presentation/shrink.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
namespace {

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Whether a descriptor of this process still refers to the file.
bool file_is_open(const fs::path& file) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(entry.path(), link_ec) == file)
            return true;
    }
    return false;
}

} // namespace

// A message-queue file system refuses fsync (EINVAL) for real. A child process mounts one in
// namespaces of its own, so nothing outside it sees the mount, and creates the file there.
TEST(Handoff, FailedSyncStillClosesTheFile) {
    TempDir dir;
    const fs::path mount_point = dir.path() / "mq";
    fs::create_directories(mount_point);
    enum Outcome { closed = 0, left_open = 1, no_error = 2, no_mount = 3 };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int flags = CLONE_NEWNS | CLONE_NEWIPC | (uid == 0 ? 0 : CLONE_NEWUSER);
        if (::unshare(flags) != 0)
            ::_exit(no_mount);
        if (uid != 0
            && !(write_text("/proc/self/setgroups", "deny")
                && write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
                && write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")))
            ::_exit(no_mount);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("mqueue", mount_point.c_str(), "mqueue", 0, nullptr) != 0)
            ::_exit(no_mount);
        const fs::path file = mount_point / "WIEDEREINSTIEG-CODEX.md";
        try {
            platform::create_new_file(file, "");
        } catch (const std::system_error&) {
            ::_exit(file_is_open(file) ? left_open : closed);
        }
        ::_exit(no_error);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == no_mount)
        GTEST_SKIP() << "no mount namespace for a message-queue file system here";
    EXPECT_NE(WEXITSTATUS(status), no_error) << "fsync did not fail";
    EXPECT_EQ(WEXITSTATUS(status), closed) << "the failed file stayed open";
}
#endif

TEST(Handoff, TextsOfTheCopyAndTheFailure) {
    EXPECT_EQ(prompt_copied_status("Copy start prompt"),
        "Copy start prompt: Text liegt in der Zwischenablage");
    EXPECT_EQ(handoff_failed_text("kaputt"),
        "Die Übergabedatei konnte nicht vorbereitet werden:\n\nkaputt");
    EXPECT_EQ(closing_prompt_copied_label("en"), "Closing prompt copied");
    EXPECT_EQ(closing_prompt_copied_label("de"), "Abschluss-Prompt kopiert");
}

// The dialog fills its widgets from these fields by name, so a text under the wrong field would
// put a button's label on a tab: every field is pinned in both languages.
TEST(ShrinkDialog, EachFieldHoldsItsTextInBothLanguages) {
    const auto de = shrink_texts("de");
    const auto en = shrink_texts("en");
    struct Case {
        const std::string ShrinkTexts::*field;
        const char* de;
        const char* en;
    };
    const Case cases[] = {
        { &ShrinkTexts::no_selection,
            "Bitte markieren Sie genau eine Aufgabe. Der Assistent erzeugt dann zwei sichere, auf "
            "diese Aufgabe zugeschnittene Prompts.",
            "Select exactly one task. The assistant will create two safe prompts tailored to it." },
        { &ShrinkTexts::window_title, "Aufgabe sicher verkleinern", "Safely reduce task" },
        { &ShrinkTexts::heading, "Kontrollierter Wechsel in eine kleine Aufgabe",
            "Controlled move to a small task" },
        { &ShrinkTexts::note,
            "Die Übergabefunktion kann eine strukturierte Wiedereinstiegsdatei anlegen und öffnen, "
            "überschreibt aber keine vorhandene Datei. Sie erstellt oder archiviert keine "
            "Codex-Aufgabe und löscht nichts. Nur die separaten Schaltflächen Archivieren und "
            "Entarchivieren ändern den Codex-Archivstatus der gewählten Aufgabe.",
            "The hand-off function can create and open a structured hand-off file but never "
            "overwrites an existing file. It does not create or archive Codex tasks and deletes "
            "nothing. The separate Archive and Unarchive buttons change only the selected task's "
            "Codex archive status." },
        { &ShrinkTexts::closing_tab, "1. Alte Aufgabe abschließen", "1. Finish previous task" },
        { &ShrinkTexts::start_tab, "2. Neue Aufgabe starten", "2. Start new task" },
        { &ShrinkTexts::copy_closing, "Abschluss-Prompt kopieren", "Copy closing prompt" },
        { &ShrinkTexts::copy_start, "Start-Prompt kopieren", "Copy start prompt" },
        { &ShrinkTexts::prepare_handoff, "Übergabe vorbereiten", "Prepare hand-off" },
        { &ShrinkTexts::open_workspace, "Arbeitsordner öffnen", "Open workspace" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(de.*c.field, c.de);
        EXPECT_EQ(en.*c.field, c.en);
    }
}
