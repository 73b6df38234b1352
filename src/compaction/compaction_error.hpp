#pragma once
// The one error type of the Codex operations. It says what went wrong as a kind and the data
// that belongs to it (Codex's own words, its last error output, a method name); the interfaces
// choose their text from the kind, in their language. what() is the German text.

#include "localization/message.hpp"

#include <stdexcept>
#include <string>

namespace tarnwell::compaction {

enum class CompactionErrorKind {
    codex_not_found, // no Codex executable
    task_running, // the task is working on an answer
    time_limit, // the compaction phase ran out of time
    not_completed, // the turn ended without Codex saying why
    codex_error, // Codex refused or failed; detail: its message
    interface_closed, // the app server ended; detail: its last error output, may be empty
    line_too_long, // the app server sent a line beyond the limit
    message_too_deep, // the app server sent a message nested beyond the limit
    request_timeout, // no answer in time; detail: the method
};

class CompactionError : public std::runtime_error {
public:
    explicit CompactionError(CompactionErrorKind kind, std::string detail = {});

    CompactionErrorKind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // The catalogue key the kind stands for, with the detail as its value.
    localization::Message message() const;

private:
    CompactionErrorKind kind_;
    std::string detail_;
};

} // namespace tarnwell::compaction
