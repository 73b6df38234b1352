#pragma once
// One `codex app-server --stdio` child for the length of one operation: line-framed JSON-RPC
// requests and notifications, responses matched by id, everything else buffered for the caller.

#include "compaction/compaction_error.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwell::compaction {

using Json = nlohmann::ordered_json;

class AppServerSession {
public:
    // Starts the child in the program folder and both reader threads. A failure to start the
    // child is passed on as it is (a std::system_error), not as a CompactionError.
    explicit AppServerSession(const std::filesystem::path& executable);
    // Closes the child if close() was not called.
    ~AppServerSession();
    AppServerSession(const AppServerSession&) = delete;
    AppServerSession& operator=(const AppServerSession&) = delete;

    // The response's `result` (an empty object unless it is an object). Throws CompactionError
    // on time-out, error response or an ended child.
    Json request(const std::string& method, const Json& params, double timeout_seconds = 60);
    void notify(const std::string& method, const Json& params);
    // The next message that is not a response to the current request, or an empty object when
    // nothing arrived in time while the child runs.
    Json next_notification(double timeout_seconds);
    // Ends the child if it still runs: terminate, up to 5 s, then kill.
    void close();

    std::int64_t pid() const;

    // The text of an error response: its `message`, or the whole error value when that is
    // missing or empty.
    static std::string _error_text(const Json& error);

private:
    struct Shared;
    struct Process;

    void _send(const Json& message);
    // interface_closed with the child's last error output.
    CompactionError _closed_error() const;
    // The closed error, or why the child's output was given up.
    CompactionError _ended_error() const;
    bool _child_exited();
    static void _read_stdout(std::shared_ptr<Shared> shared);
    static void _read_stderr(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Process> process_;
    std::deque<Json> notifications_;
    std::int64_t request_id_ = 0;
    bool closed_ = false;
};

} // namespace tarnwell::compaction
