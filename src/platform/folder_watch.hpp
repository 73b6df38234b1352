#pragma once
// Watching the Codex folder for new session lines without polling: inotify on Linux,
// ReadDirectoryChangesW on Windows. Only what the program reads counts as a change: files ending
// in ".jsonl" below sessions/ and archived_sessions/, and session_index.jsonl; the databases Codex
// rewrites all the time beside them are ignored.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace tarnwell::platform {

// Whether a path relative to the watched root (either separator) is one the program reads.
bool is_watched_codex_path(std::string_view relative);

class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch(); // stops
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches root and everything below it (folders made later too) on a thread of its own, which
    // calls on_change after each batch of relevant changes. False with ec when the root cannot be
    // watched; a root that does not exist yet is refused.
    bool start(const std::filesystem::path& root, std::function<void()> on_change, std::error_code& ec);
    // Ends the thread; on_change is not called after this returns.
    void stop();
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwell::platform
