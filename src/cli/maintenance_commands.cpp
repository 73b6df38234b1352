// "compact", "archive" and "unarchive": the Codex operations on one task with a live progress line.

#include "cli/progress_line.hpp"
#include "cli/registry.hpp"
#include "compaction/operations.hpp"
#include "localization/catalogue.hpp"
#include "localization/duration_text.hpp"
#include "presentation/maintenance.hpp"
#include "runtime/text.hpp"

#include <iostream>

namespace {

using namespace tarnwell;

// The window's rule: a CompactionError's text is chosen by its kind, anything else is
// unexpected.
std::string failure_detail(const std::exception& error, const std::string& language) {
    const auto* known = dynamic_cast<const compaction::CompactionError*>(&error);
    const std::string text
        = known ? presentation::compaction_error_text(*known, language) : error.what();
    // Codex's own error output and the exception's words are part of the text.
    return runtime::terminal_text(
        presentation::compaction_failure_detail(text, known != nullptr, language));
}

int run_compact(const std::string& task_id, double timeout_seconds) {
    const std::string language = localization::detect_system_language();
    // Its percentage also moves with the clock while Codex summarises; a log wants the stages.
    cli::ProgressLine progress(language, cli::ProgressLine::LogLines::stages);
    try {
        const auto result = compaction::compact_task(
            task_id,
            [&](const compaction::CompactionProgress& report) {
                progress.update(report.percent, report.message, report.eta_seconds);
            },
            timeout_seconds);
        progress.finish();
        std::cout << localization::tr(language, "compact_success") << ": " << result.task_id << " ("
                  << localization::duration_text(result.duration_seconds) << ")\n";
        return 0;
    } catch (const std::exception& e) {
        progress.finish();
        std::cerr << "tarnwell-cli: " << localization::tr(language, "compact_failed") << ": "
                  << failure_detail(e, language) << "\n";
        return 1;
    }
}

int run_archive(const std::string& task_id, bool archived, double timeout_seconds) {
    const std::string language = localization::detect_system_language();
    cli::ProgressLine progress(language, cli::ProgressLine::LogLines::stages);
    try {
        progress.update(
            10, localization::tr(language, "archive_running", { { "title", task_id } }));
        const auto result = compaction::set_task_archived(task_id, archived, timeout_seconds);
        progress.update(
            100, localization::tr(language, archived ? "archive_action" : "unarchive"), 0.0);
        progress.finish();
        std::cout << localization::tr(language,
                         result.archived ? "task_archived" : "task_unarchived",
                         { { "task", result.task_id },
                             { "duration", localization::duration_text(result.duration_seconds) } })
                  << "\n";
        return 0;
    } catch (const std::exception& e) {
        progress.finish();
        std::cerr << "tarnwell-cli: " << localization::tr(language, "archive_failed") << ": "
                  << failure_detail(e, language) << "\n";
        return 1;
    }
}

// A limit of zero, below zero or not a number would fail the operation half-way, after Codex has
// been asked to act.
const CLI::Validator positive_seconds(
    [](std::string& text) {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !(value > 0))
            return std::string("Value must be a number of seconds above 0");
        return std::string();
    },
    "SECONDS > 0");

const cli::CommandRegistration registration(40, [](CLI::App& app, int& exit_code) {
    struct Options {
        std::string task_id;
        double timeout = 0;
    };
    auto compact_options = std::make_shared<Options>(Options { {}, 900 });
    auto* compact
        = app.add_subcommand("compact", "Let Codex compact the conversation context of one task");
    compact->add_option("TASK_ID", compact_options->task_id, "The task (Codex thread) id")
        ->required();
    compact
        ->add_option("--timeout", compact_options->timeout,
            "Seconds the compaction phase may take (default 900)")
        ->check(positive_seconds);
    compact->callback([compact_options, &exit_code] {
        exit_code = run_compact(compact_options->task_id, compact_options->timeout);
    });

    for (const bool archived : { true, false }) {
        auto options = std::make_shared<Options>(Options { {}, 120 });
        auto* sub = app.add_subcommand(archived ? "archive" : "unarchive",
            archived ? "Move one task into the Codex archive"
                     : "Move one task out of the Codex archive");
        sub->add_option("TASK_ID", options->task_id, "The task (Codex thread) id")->required();
        sub->add_option(
               "--timeout", options->timeout,
               "Seconds each request after the handshake may take (default 120; the "
               "handshake has its own fixed 60)")
            ->check(positive_seconds);
        sub->callback([options, archived, &exit_code] {
            exit_code = run_archive(options->task_id, archived, options->timeout);
        });
    }
});

} // namespace
