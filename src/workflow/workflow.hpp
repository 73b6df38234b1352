#pragma once
// The texts of the shrink workflow: a closing prompt for the old task, a start prompt for a new
// one, the dialog's overview and the hand-off file's first draft. The user pastes the prompts
// into Codex, so their wording is behaviour. "en" selects English; every other language German.

#include "model/task_record.hpp"
#include "runtime/time.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::workflow {

inline constexpr std::string_view HANDOFF_FILENAME = "WIEDEREINSTIEG-CODEX.md";

std::string closing_prompt(const model::TaskRecord& task, std::string_view language = "de");
std::string continuation_prompt(const model::TaskRecord& task, std::string_view language = "de");
// Five lines, an empty line and a paragraph on what compaction does and does not do.
std::string workflow_overview(const model::TaskRecord& task, std::string_view language = "de");
// Markdown ending with one line break; created_at (default now) is written in local time with
// the zone's name.
std::string handoff_draft(const model::TaskRecord& task,
    const std::optional<runtime::DateTime>& created_at = std::nullopt,
    std::string_view language = "de");

// A percentage with one decimal and a point in both languages: "87.5".
std::string percent_one_decimal(double percent);

} // namespace tarnwell::workflow
