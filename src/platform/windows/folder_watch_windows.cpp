#include "platform/folder_watch.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace tarnwell::platform {

namespace fs = std::filesystem;

namespace {
std::string utf8_of(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace

struct FolderWatch::Impl {
    HANDLE folder = INVALID_HANDLE_VALUE;
    HANDLE changed = nullptr; // the overlapped read's event
    HANDLE stop_event = nullptr;
    std::function<void()> on_change;
    std::thread thread;
    std::atomic<bool> running { false };

    void loop() {
        // DWORD-aligned, as ReadDirectoryChangesW requires.
        std::vector<DWORD> buffer(16 * 1024);
        OVERLAPPED overlapped {};
        overlapped.hEvent = changed;
        constexpr DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME
            | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
        for (;;) {
            ResetEvent(changed);
            if (!ReadDirectoryChangesW(folder, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)),
                    TRUE, filter, nullptr, &overlapped, nullptr))
                return;
            const HANDLE waits[2] = { changed, stop_event };
            const DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0) {
                CancelIoEx(folder, &overlapped);
                DWORD ignored = 0;
                GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
                return;
            }
            DWORD bytes = 0;
            if (!GetOverlappedResult(folder, &overlapped, &bytes, FALSE))
                return;
            // No bytes: the buffer overflowed and the changes are unknown, so something changed.
            bool relevant = bytes == 0;
            for (auto* at = reinterpret_cast<const char*>(buffer.data()); bytes != 0;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
                const std::string relative = utf8_of(info->FileName, static_cast<int>(info->FileNameLength / sizeof(WCHAR)));
                if (is_watched_codex_path(relative))
                    relevant = true;
                if (!info->NextEntryOffset)
                    break;
                at += info->NextEntryOffset;
            }
            if (relevant && on_change)
                on_change();
        }
    }

    void close_all() {
        if (folder != INVALID_HANDLE_VALUE)
            CloseHandle(folder);
        folder = INVALID_HANDLE_VALUE;
        for (HANDLE* h : { &changed, &stop_event })
            if (*h) {
                CloseHandle(*h);
                *h = nullptr;
            }
    }
};

FolderWatch::FolderWatch()
    : impl_(std::make_unique<Impl>()) { }

FolderWatch::~FolderWatch() {
    stop();
}

bool FolderWatch::start(const fs::path& root, std::function<void()> on_change, std::error_code& ec) {
    stop();
    // A plain file opens too, but its watch would end at once while it still says running.
    if (!fs::is_directory(root, ec)) {
        if (!ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    impl_->folder = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    impl_->changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    impl_->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (impl_->folder == INVALID_HANDLE_VALUE || !impl_->changed || !impl_->stop_event) {
        ec = { static_cast<int>(GetLastError()), std::system_category() };
        impl_->close_all();
        return false;
    }
    impl_->on_change = std::move(on_change);
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
    return true;
}

void FolderWatch::stop() {
    if (impl_->thread.joinable()) {
        SetEvent(impl_->stop_event);
        impl_->thread.join();
    }
    impl_->running = false;
    impl_->close_all();
}

bool FolderWatch::running() const {
    return impl_->running;
}

} // namespace tarnwell::platform
