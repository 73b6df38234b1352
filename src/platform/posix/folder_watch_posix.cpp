#include "platform/folder_watch.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace tarnwell::platform {

namespace fs = std::filesystem;

struct FolderWatch::Impl {
    int inotify = -1;
    int stop_pipe[2] = { -1, -1 };
    fs::path root;
    std::function<void()> on_change;
    std::unordered_map<int, std::string> relative_of; // watch descriptor → folder below root
    std::thread thread;
    std::atomic<bool> running { false };

    static constexpr std::uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE
        | IN_MOVED_FROM | IN_MOVED_TO;

    void add(const std::string& relative) {
        const fs::path folder = relative.empty() ? root : root / relative;
        const int wd = inotify_add_watch(inotify, folder.c_str(), mask);
        if (wd < 0)
            return;
        relative_of[wd] = relative;
        // The root: only the folders that hold session files are followed down.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_directory(ec) || it->is_symlink(ec))
                continue;
            const std::string child
                = relative.empty() ? it->path().filename().string() : relative + "/" + it->path().filename().string();
            if (relative.empty() && child != "sessions" && child != "archived_sessions")
                continue;
            add(child);
        }
    }

    void loop() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = { { inotify, POLLIN, 0 }, { stop_pipe[0], POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            const ssize_t n = read(inotify, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            bool relevant = false;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    relevant = true; // events were lost: the reader decides what changed
                    continue;
                }
                const auto folder = relative_of.find(event->wd);
                if (folder == relative_of.end() || !event->len)
                    continue;
                const std::string name = event->name;
                const std::string relative = folder->second.empty() ? name : folder->second + "/" + name;
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))
                    && (!folder->second.empty() || name == "sessions" || name == "archived_sessions"))
                    add(relative);
                if (is_watched_codex_path(relative))
                    relevant = true;
            }
            if (relevant && on_change)
                on_change();
        }
    }

    void close_all() {
        for (int* fd : { &inotify, &stop_pipe[0], &stop_pipe[1] })
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        relative_of.clear();
    }
};

FolderWatch::FolderWatch()
    : impl_(std::make_unique<Impl>()) { }

FolderWatch::~FolderWatch() {
    stop();
}

bool FolderWatch::start(const fs::path& root, std::function<void()> on_change, std::error_code& ec) {
    stop();
    if (!fs::is_directory(root, ec)) {
        if (!ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    impl_->inotify = inotify_init1(IN_CLOEXEC);
    if (impl_->inotify < 0 || pipe2(impl_->stop_pipe, O_CLOEXEC) != 0) {
        ec = { errno, std::generic_category() };
        impl_->close_all();
        return false;
    }
    impl_->root = root;
    impl_->on_change = std::move(on_change);
    impl_->add("");
    if (impl_->relative_of.empty()) {
        ec = { errno ? errno : EACCES, std::generic_category() };
        impl_->close_all();
        return false;
    }
    impl_->running = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
    return true;
}

void FolderWatch::stop() {
    if (impl_->thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(impl_->stop_pipe[1], &byte, 1);
        impl_->thread.join();
    }
    impl_->running = false;
    impl_->close_all();
}

bool FolderWatch::running() const {
    return impl_->running;
}

} // namespace tarnwell::platform
