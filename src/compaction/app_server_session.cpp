#include "compaction/app_server_session.hpp"

#include "compaction/launch.hpp"
#include "platform/platform.hpp"
#include "platform/process_tree.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/text.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace bp = boost::process;
using Clock = std::chrono::steady_clock;

namespace tarnwell::compaction {

namespace {

constexpr std::size_t STDERR_LINES = 40;
constexpr auto TERMINATE_WAIT = std::chrono::seconds(5);
constexpr auto STDERR_GRACE = std::chrono::milliseconds(500);

// Far beyond any message of the app server; a longer line is a fault, not a message to keep.
constexpr std::size_t MAX_LINE_BYTES = std::size_t { 64 } << 20;
// Standard error lines are only shown: longer ones are cut.
constexpr std::size_t MAX_STDERR_LINE_BYTES = 64 * 1024;
// Messages nest a few levels; deep nesting would only exhaust the stack of whoever walks it.
constexpr int MAX_MESSAGE_DEPTH = 256;

std::chrono::nanoseconds seconds_to_duration(double seconds) {
    if (!(seconds > 0))
        return std::chrono::nanoseconds(0);
    // Beyond a year a wait is as good as endless; keeps the conversion in range.
    seconds = std::min(seconds, 365.0 * 24 * 3600);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

// Splits a byte stream into lines ending in LF, CR LF or CR. A line that grows beyond `limit`
// bytes is cut there and marked as cut; its rest up to the line end is dropped.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t limit)
        : limit_(limit) { }
    // False once `emit` has asked to stop.
    template <typename Emit> bool feed(const char* data, std::size_t size, Emit&& emit) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (after_cr_) {
                after_cr_ = false;
                if (c == '\n')
                    continue;
            }
            if (c == '\n' || c == '\r') {
                after_cr_ = c == '\r';
                if (!end_line(emit))
                    return false;
            } else if (line_.size() < limit_) {
                line_.push_back(c);
            } else if (!cut_) {
                cut_ = true;
                // The caller may stop at once rather than wait for the line's end.
                if (!emit(std::string(), true))
                    return false;
            }
        }
        return true;
    }
    template <typename Emit> void finish(Emit&& emit) {
        if (!line_.empty() || cut_)
            end_line(emit);
    }

private:
    // A cut line has been announced already; its kept start follows as an ordinary line.
    template <typename Emit> bool end_line(Emit&& emit) {
        cut_ = false;
        std::string line = std::move(line_);
        line_.clear();
        return emit(std::move(line), false);
    }

    std::string line_;
    std::size_t limit_;
    bool after_cr_ = false;
    bool cut_ = false;
};

// Feeds `emit(line, too_long)` with the lines of the pipe until it ends or `emit` returns false.
template <typename Emit> void read_lines(bp::pipe& pipe, std::size_t limit, Emit&& emit) {
    LineSplitter splitter(limit);
    std::string buffer(64 * 1024, '\0');
    try {
        for (;;) {
            const int n = pipe.read(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0)
                break;
            if (!splitter.feed(buffer.data(), static_cast<std::size_t>(n), emit))
                return;
        }
    } catch (...) {
        // A read error ends the stream like its end does.
    }
    splitter.finish(emit);
}

} // namespace

struct AppServerSession::Shared {
    bp::pipe out;
    bp::pipe err;

    std::mutex queue_mutex;
    std::condition_variable queue_changed;
    // An empty optional is the end-of-stream marker.
    std::deque<std::optional<Json>> messages;
    // Why the output was given up before its end (a line too long, a message too deep).
    std::optional<CompactionErrorKind> failure;

    mutable std::mutex stderr_mutex;
    std::condition_variable stderr_ended_changed;
    std::deque<std::string> stderr_lines;
    bool stderr_ended = false;

    void fail(CompactionErrorKind kind) {
        {
            std::lock_guard lock(queue_mutex);
            failure = kind;
        }
        push(std::nullopt);
    }

    std::optional<CompactionErrorKind> failure_kind() {
        std::lock_guard lock(queue_mutex);
        return failure;
    }

    void push(std::optional<Json> entry) {
        {
            std::lock_guard lock(queue_mutex);
            messages.push_back(std::move(entry));
        }
        queue_changed.notify_one();
    }

    // Waits up to `timeout` for the next entry; nothing when none arrived.
    std::optional<std::optional<Json>> pop(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(queue_mutex);
        if (!queue_changed.wait_for(lock, timeout, [&] { return !messages.empty(); }))
            return std::nullopt;
        auto entry = std::move(messages.front());
        messages.pop_front();
        return entry;
    }
};

struct AppServerSession::Process {
    bp::pipe in;
    // Declared before the child: destroyed after it, ending whatever the child left running.
    platform::ProcessTree tree;
    bp::child child;
    bool input_open = true;
};

AppServerSession::AppServerSession(const std::filesystem::path& executable) {
    detail::prepare_launch();
    shared_ = std::make_shared<Shared>();
    process_ = std::make_unique<Process>();
    process_->child = detail::launch_child(executable, { "app-server", "--stdio" },
        runtime::app_root(), process_->in, shared_->out, shared_->err, process_->tree);
    // Background readers own what they read from, so they may outlive the session.
    std::thread([shared = shared_] { _read_stdout(shared); }).detach();
    std::thread([shared = shared_] { _read_stderr(shared); }).detach();
}

AppServerSession::~AppServerSession() {
    try {
        close();
    } catch (...) { }
}

std::int64_t AppServerSession::pid() const {
    return static_cast<std::int64_t>(process_->child.id());
}

void AppServerSession::_read_stdout(std::shared_ptr<Shared> shared) {
    platform::set_current_thread_name("CodexCompactOutput");
    bool failed = false;
    try {
        read_lines(shared->out, MAX_LINE_BYTES, [&](std::string line, bool too_long) {
            if (too_long || !runtime::json_nesting_within(line, MAX_MESSAGE_DEPTH)) {
                shared->fail(too_long ? CompactionErrorKind::line_too_long
                                      : CompactionErrorKind::message_too_deep);
                failed = true;
                return false;
            }
            Json value = Json::parse(runtime::utf8_sanitize(line), nullptr, false);
            if (value.is_object())
                shared->push(std::move(value));
            return true;
        });
    } catch (...) { }
    if (!failed)
        shared->push(std::nullopt);
}

void AppServerSession::_read_stderr(std::shared_ptr<Shared> shared) {
    platform::set_current_thread_name("CodexCompactErrors");
    try {
        read_lines(shared->err, MAX_STDERR_LINE_BYTES, [&](std::string line, bool too_long) {
            if (too_long)
                return true; // the kept start follows as the line
            std::string text(runtime::trim_ascii_right(runtime::utf8_sanitize(line)));
            std::lock_guard lock(shared->stderr_mutex);
            shared->stderr_lines.push_back(std::move(text));
            while (shared->stderr_lines.size() > STDERR_LINES)
                shared->stderr_lines.pop_front();
            return true;
        });
    } catch (...) { }
    {
        std::lock_guard lock(shared->stderr_mutex);
        shared->stderr_ended = true;
    }
    shared->stderr_ended_changed.notify_all();
}

CompactionError AppServerSession::_closed_error() const {
    std::string joined;
    {
        std::unique_lock lock(shared_->stderr_mutex);
        // A dying child's last words (a panic, say) may still be in the pipe when its output
        // ends; give the error reader a moment to take them.
        shared_->stderr_ended_changed.wait_for(
            lock, STDERR_GRACE, [&] { return shared_->stderr_ended; });
        for (std::size_t i = 0; i < shared_->stderr_lines.size(); ++i) {
            if (i > 0)
                joined += '\n';
            joined += shared_->stderr_lines[i];
        }
    }
    return CompactionError(
        CompactionErrorKind::interface_closed, std::string(runtime::trim_ascii(joined)));
}

CompactionError AppServerSession::_ended_error() const {
    if (const auto failure = shared_->failure_kind())
        return CompactionError(*failure);
    return _closed_error();
}

bool AppServerSession::_child_exited() {
    std::error_code ec;
    const bool running = process_->child.running(ec);
    return !running;
}

void AppServerSession::_send(const Json& message) {
    if (_child_exited() || !process_->input_open || !process_->in.is_open())
        throw _closed_error();
    std::string line = runtime::dump_compact(message);
    line += detail::line_end();
    try {
        std::size_t written = 0;
        while (written < line.size()) {
            const int n = process_->in.write(
                line.data() + written, static_cast<int>(line.size() - written));
            if (n <= 0)
                throw _closed_error();
            written += static_cast<std::size_t>(n);
        }
    } catch (const CompactionError&) {
        throw;
    } catch (...) {
        // A broken pipe: the child is gone or no longer reads.
        throw _closed_error();
    }
}

std::string AppServerSession::_error_text(const Json& error) {
    if (error.is_object()) {
        auto it = error.find("message");
        if (it != error.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return runtime::dump_compact(error);
}

Json AppServerSession::request(
    const std::string& method, const Json& params, double timeout_seconds) {
    const std::int64_t id = ++request_id_;
    Json message = Json::object();
    message["method"] = method;
    message["id"] = id;
    message["params"] = params.is_object() ? params : Json::object();
    _send(message);
    const auto deadline = Clock::now() + seconds_to_duration(timeout_seconds);
    for (;;) {
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            throw CompactionError(CompactionErrorKind::request_timeout, method);
        const auto wait = std::min<std::chrono::nanoseconds>(remaining, std::chrono::seconds(1));
        auto entry = shared_->pop(wait);
        if (!entry) {
            if (_child_exited())
                throw _closed_error();
            continue;
        }
        if (!*entry)
            throw _ended_error();
        Json& value = **entry;
        auto id_it = value.find("id");
        if (id_it == value.end() || !id_it->is_number_integer()
            || id_it->get<std::int64_t>() != id) {
            notifications_.push_back(std::move(value));
            continue;
        }
        if (auto error = value.find("error"); error != value.end())
            throw CompactionError(CompactionErrorKind::codex_error, _error_text(*error));
        auto result = value.find("result");
        if (result != value.end() && result->is_object())
            return *result;
        return Json::object();
    }
}

void AppServerSession::notify(const std::string& method, const Json& params) {
    Json message = Json::object();
    message["method"] = method;
    message["params"] = params.is_object() ? params : Json::object();
    _send(message);
}

Json AppServerSession::next_notification(double timeout_seconds) {
    if (!notifications_.empty()) {
        Json front = std::move(notifications_.front());
        notifications_.pop_front();
        return front;
    }
    auto entry = shared_->pop(seconds_to_duration(timeout_seconds));
    if (!entry) {
        if (_child_exited())
            throw _closed_error();
        return Json::object();
    }
    if (!*entry)
        throw _ended_error();
    return std::move(**entry);
}

void AppServerSession::close() {
    if (closed_)
        return;
    closed_ = true;
    auto& child = process_->child;
    std::error_code ec;
    if (child.valid() && child.running(ec)) {
        // The request goes to the child and what it started alike.
        if (!process_->tree.terminate())
            platform::terminate_process(static_cast<std::int64_t>(child.id()));
        const auto deadline = Clock::now() + TERMINATE_WAIT;
        while (child.running(ec) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (child.running(ec))
            child.terminate(ec);
        child.wait(ec);
    }
    // Whatever the child started and left behind ends with it, also when the child ended first.
    process_->tree.kill();
    process_->in.close();
    process_->input_open = false;
}

} // namespace tarnwell::compaction
