#pragma once
// The usage grouped by day, week, month, project, model or task, with the estimated cost, as the
// command line and the website show it.

#include "model/task_record.hpp"
#include "usage/prices.hpp"
#include "usage/usage_file.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::usage {

enum class Grouping { day, week, month, project, model, task };

// "day" … "task"; nothing for another name.
std::optional<Grouping> grouping_from_name(std::string_view name);

struct UsageFilter {
    std::string since; // YYYY-MM-DD or empty: local days from/until, both included
    std::string until;
    std::string project; // a part of the project's folder, letter case ignored
};

struct UsageRow {
    std::string key; // the date, week, month, project, model or task id; empty: none known
    std::string title; // of a task
    std::string project; // of a task
    bool indexed = true; // of a task: whether the title index lists it (else it has no title)
    std::int64_t restarts = 0; // of a task: counts that began anew
    Counters tokens;
    double priced_cost = 0; // of the tokens with a price
    std::int64_t unpriced_tokens = 0; // total tokens of models without a price

    // The cost when every token had a price.
    std::optional<double> cost() const;
};

struct UsageReport {
    Grouping grouping = Grouping::day;
    std::vector<UsageRow> rows;
    UsageRow totals;
    std::int64_t unindexed_tasks = 0; // tasks with usage that the title index does not list
    std::int64_t unindexed_tokens = 0; // their total tokens (part of the totals)
    std::int64_t restarted_tasks = 0; // tasks with a count that began anew
    std::vector<std::string> errors; // files and folders that could not be read: totals incomplete
};

// The usage of every task of `files` (see task_usage.hpp: a task's files are one count). A task
// the table lists counts in the project of its record; one the title index does not list counts
// in the working folder of its first session file and has no title. A folder is one project
// however its path is written (same workspace key), named as the table's first task names it.
// Dates ascend; projects, models and tasks come by total tokens, most first.
UsageReport build_report(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices, Grouping grouping,
    const UsageFilter& filter = {});

// The ISO week of a YYYY-MM-DD date as YYYY-Www; empty for another text.
std::string iso_week(std::string_view date);

// {"<grouping's plural>": [rows], "totals": {…}, "prices": {date, source, file, …, "models":
// [{model, source, date}]}}: each model's price says where and when it was read.
nlohmann::ordered_json report_json(const UsageReport& report, const PriceTable& prices);
// The rows with a header line, "," separated, CR LF, no totals; texts from session files without
// control characters.
std::string report_csv(const UsageReport& report);
// A readable table with totals and the note that the cost is an estimate ("de" or "en").
std::string report_text(
    const UsageReport& report, const PriceTable& prices, const std::string& language);

// The document of the website's usage view: every (day, task, model) with its tokens and cost,
// so that the page can group and filter them itself, the prices as in report_json and "totals"
// with the unindexed tasks, their tokens and the tasks whose count began anew.
nlohmann::ordered_json usage_document(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices);

} // namespace tarnwell::usage
