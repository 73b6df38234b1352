// Compaction and archive operations over one app-server session each.

#include "compaction/operations.hpp"

#include "compaction/launch.hpp"
#include "platform/platform.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace tarnwell::compaction {

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Read through the platform layer: on Windows the narrow environment is in the ANSI code page,
// which cannot hold every profile folder's name.
std::optional<std::string> env_text(const char* name) {
    auto value = platform::environment_variable(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

bool is_existing_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::canonical(path, ec);
    if (ec)
        result = fs::absolute(path, ec);
    return result;
}

// The running check after thread/read and thread/resume.
void refuse_active(const Json& result) {
    auto thread = result.find("thread");
    if (thread == result.end() || !thread->is_object())
        return;
    auto status = thread->find("status");
    if (status == thread->end() || !status->is_object())
        return;
    auto type = status->find("type");
    if (type != status->end() && type->is_string() && type->get<std::string>() == "active")
        throw CompactionError(CompactionErrorKind::task_running);
}

void handshake(AppServerSession& session) {
    Json client_info = Json::object();
    client_info["name"] = "tarnwell";
    client_info["title"] = "Tarnwell";
    client_info["version"] = std::string(runtime::PROGRAM_VERSION);
    Json params = Json::object();
    params["clientInfo"] = std::move(client_info);
    session.request("initialize", params, 60);
    session.notify("initialized", Json::object());
}

Json thread_params(const std::string& task_id) {
    Json params = Json::object();
    params["threadId"] = task_id;
    return params;
}

// Closes the session on every path out of an operation.
struct SessionCloser {
    AppServerSession& session;
    ~SessionCloser() {
        try {
            session.close();
        } catch (...) { }
    }
};

const Json* member(const Json& object, const char* name) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

fs::path _native_codex_binary(const fs::path& executable) {
    const std::string name = runtime::ascii_lower(runtime::path_to_utf8(executable.filename()));
    fs::path wrapper_js;
    if (name == "codex.js") {
        wrapper_js = executable;
    } else if (name == "codex.cmd" || name == "codex.ps1") {
        // npm's global shims lie beside node_modules.
        wrapper_js
            = executable.parent_path() / "node_modules" / "@openai" / "codex" / "bin" / "codex.js";
    } else {
        return executable;
    }
    const auto layout = detail::native_package();
    const fs::path package_root = wrapper_js.parent_path().parent_path(); // .../@openai/codex
    const fs::path vendored = fs::path("vendor") / layout.triple / "bin" / layout.binary;
    // The platform package is nested below the main package or hoisted beside it.
    for (const fs::path& platform_root :
        { package_root / "node_modules" / "@openai" / layout.package,
            package_root.parent_path() / layout.package, package_root })
        if (is_existing_file(platform_root / vendored))
            return resolved(platform_root / vendored);
    return executable;
}

fs::path find_codex_executable() {
    std::vector<fs::path> candidates;
    if (auto configured = env_text("TARNWELL_CODEX_EXE"))
        candidates.push_back(runtime::path_from_utf8(*configured));
    if (auto hit = detail::search_path("codex.exe"))
        candidates.push_back(*hit);
    else if (auto hit = detail::search_path("codex"))
        candidates.push_back(*hit);
    if (auto local = env_text("LOCALAPPDATA")) {
        const fs::path base = runtime::path_from_utf8(*local);
        candidates.push_back(base / "Programs" / "OpenAI" / "Codex" / "bin" / "codex.exe");
        candidates.push_back(base / "OpenAI" / "Codex" / "bin" / "codex.exe");
    }
    for (const auto& candidate : candidates)
        if (is_existing_file(candidate))
            return resolved(candidate);
    throw CompactionError(CompactionErrorKind::codex_not_found);
}

ArchiveResult set_task_archived(const std::string& task_id, bool archived, double timeout_seconds) {
    const auto started = Clock::now();
    const fs::path executable = _native_codex_binary(find_codex_executable());
    AppServerSession session(executable);
    SessionCloser closer { session };
    handshake(session);
    if (archived) {
        Json read_params = thread_params(task_id);
        read_params["includeTurns"] = false;
        refuse_active(session.request("thread/read", read_params, timeout_seconds));
        refuse_active(session.request("thread/resume", thread_params(task_id), timeout_seconds));
    }
    session.request(
        archived ? "thread/archive" : "thread/unarchive", thread_params(task_id), timeout_seconds);
    return ArchiveResult { task_id, archived, seconds_since(started) };
}

bool _is_context_compaction(const Json& message, const std::string& method) {
    const Json* m = member(message, "method");
    if (!m || !m->is_string() || m->get_ref<const std::string&>() != method)
        return false;
    const Json* params = member(message, "params");
    if (!params || !params->is_object())
        return false;
    const Json* item = member(*params, "item");
    if (!item || !item->is_object())
        return false;
    const Json* type = member(*item, "type");
    if (!type || !type->is_string())
        return false;
    const std::string& t = type->get_ref<const std::string&>();
    return t == "compaction" || t == "contextCompaction" || t == "context_compaction";
}

double _expected_work_seconds(double expected_total_seconds, double spent_seconds) {
    return std::max(15.0, expected_total_seconds - spent_seconds);
}

PhaseFigures _phase_figures(double elapsed, double work) {
    const double e = std::max(0.0, elapsed);
    if (e <= work)
        return { 45 + 45 * e / work, work - e };
    return { 90 + 5 * (1 - std::pow(2.718281828, -(e - work) / work)), std::max(15.0, 0.2 * work) };
}

CompactionResult compact_task(
    const std::string& task_id, const StatusCallback& status_callback, double timeout_seconds) {
    const auto t0 = Clock::now();
    const double expected = _estimated_duration_seconds();
    auto report = [&](double percent, const localization::Message& message,
                      std::optional<double> eta) {
        if (!status_callback)
            return;
        if (eta)
            eta = std::max(0.0, *eta);
        status_callback(CompactionProgress { std::clamp(percent, 0.0, 100.0), message, eta, true });
    };
    auto remaining_total = [&] { return std::max(0.0, expected - seconds_since(t0)); };

    report(2, STAGE_CHECK, expected);
    report(8, STAGE_START, expected);
    const fs::path executable = _native_codex_binary(find_codex_executable());
    AppServerSession session(executable);
    SessionCloser closer { session };

    report(13, STAGE_INITIALIZE, remaining_total());
    handshake(session);
    report(20, STAGE_CROSS_CHECK, remaining_total());
    Json read_params = thread_params(task_id);
    read_params["includeTurns"] = false;
    refuse_active(session.request("thread/read", read_params, 120));
    report(27, STAGE_LOAD, remaining_total());
    refuse_active(session.request("thread/resume", thread_params(task_id), 120));
    report(36, STAGE_SEND, remaining_total());
    session.request("thread/compact/start", thread_params(task_id), 120);

    const auto t1 = Clock::now();
    const double work
        = _expected_work_seconds(expected, std::chrono::duration<double>(t1 - t0).count());
    // Beyond a year a limit is as good as none; keeps the tick count of the deadline in range.
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            timeout_seconds > 0 ? std::min(timeout_seconds, 365.0 * 24 * 3600) : 0.0));
    bool compaction_item_completed = false;
    bool turn_completed = false;
    report(42, STAGE_PREPARE, work);

    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            throw CompactionError(CompactionErrorKind::time_limit);
        const double left = std::chrono::duration<double>(deadline - now).count();
        const Json m = session.next_notification(std::min(left, 1.0));
        const auto figures = _phase_figures(seconds_since(t1), work);
        if (compaction_item_completed)
            report(96, STAGE_FINISH, 2);
        else
            report(figures.percent, STAGE_SUMMARIZE, figures.eta_seconds);
        if (_is_context_compaction(m, "item/started"))
            report(std::max(45.0, figures.percent), STAGE_SUMMARIZE, figures.eta_seconds);
        if (_is_context_compaction(m, "item/completed")) {
            compaction_item_completed = true;
            report(std::max(96.0, figures.percent), STAGE_FINISH, 2);
        }
        const Json* method = member(m, "method");
        if (method && method->is_string()
            && method->get_ref<const std::string&>() == "turn/completed") {
            const Json* params = member(m, "params");
            const Json* turn = params ? member(*params, "turn") : nullptr;
            const Json* status = turn ? member(*turn, "status") : nullptr;
            const std::string status_text
                = status && status->is_string() ? status->get<std::string>() : std::string();
            if (status_text == "failed" || status_text == "cancelled"
                || status_text == "interrupted") {
                const Json* error = member(*turn, "error");
                const Json* message = error ? member(*error, "message") : nullptr;
                if (message && message->is_string()
                    && !message->get_ref<const std::string&>().empty())
                    throw CompactionError(
                        CompactionErrorKind::codex_error, message->get<std::string>());
                throw CompactionError(CompactionErrorKind::not_completed);
            }
            turn_completed = status_text == "completed";
        }
        if (compaction_item_completed && turn_completed) {
            const double duration = seconds_since(t0);
            report(100, STAGE_DONE, 0);
            try {
                _remember_duration(task_id, duration);
            } catch (...) {
                // Codex has compacted the task; a history that cannot be written (a read-only
                // program folder) only costs the next estimate.
            }
            return CompactionResult { task_id, duration };
        }
    }
}

} // namespace tarnwell::compaction
