#include "usage/usage_report.hpp"

#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"
#include "usage/task_usage.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>
#include <unordered_map>

namespace tarnwell::usage {

namespace {

struct GroupNames {
    const char* plural;
    const char* key;
    const char* heading; // catalogue key of the table's first column
};

GroupNames names_of(Grouping g) {
    switch (g) {
    case Grouping::day:
        return { "days", "date", "usage_heading_day" };
    case Grouping::week:
        return { "weeks", "week", "usage_heading_week" };
    case Grouping::month:
        return { "months", "month", "usage_heading_month" };
    case Grouping::project:
        return { "projects", "project", "usage_heading_project" };
    case Grouping::model:
        return { "models", "model", "usage_heading_model" };
    case Grouping::task:
        break;
    }
    return { "tasks", "task_id", "usage_heading_task" };
}

bool by_date(Grouping g) {
    return g == Grouping::day || g == Grouping::week || g == Grouping::month;
}

void add_bucket(UsageRow& row, const DayUsage& day, const PriceTable& prices) {
    row.tokens += day.tokens;
    if (const ModelPrice* price = prices.find(day.model))
        row.priced_cost += cost_usd(*price, day.tokens);
    else
        row.unpriced_tokens = runtime::saturating_add(row.unpriced_tokens, day.tokens.total_tokens);
}

nlohmann::ordered_json counters_json(const UsageRow& row) {
    nlohmann::ordered_json out;
    out["input_tokens"] = row.tokens.input_tokens;
    out["cached_input_tokens"] = row.tokens.cached_input_tokens;
    out["output_tokens"] = row.tokens.output_tokens;
    out["reasoning_output_tokens"] = row.tokens.reasoning_output_tokens;
    out["total_tokens"] = row.tokens.total_tokens;
    return out;
}

nlohmann::ordered_json cost_json(const std::optional<double>& cost) {
    if (!cost)
        return nullptr;
    // Cents to six places: enough for a cheap model's single step, no float noise.
    return std::round(*cost * 1e6) / 1e6;
}

nlohmann::ordered_json key_json(const std::string& key) {
    return key.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(key);
}

// The table's date and source, and where each model's figures come from, so that every cost
// shown can be traced to the price it was made with.
nlohmann::ordered_json prices_json(const PriceTable& prices) {
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (const auto& [name, price] : prices.models)
        models.push_back(
            { { "model", name }, { "source", key_json(price.source) }, { "date", key_json(price.date) } });
    return { { "date", prices.date }, { "source", prices.source },
        { "file", runtime::path_to_utf8(prices.file) }, { "estimate", true },
        { "models", std::move(models) } };
}

// Counts as the program writes them in both languages: "." groups thousands.
std::string grouped_number(std::int64_t value) {
    return model::human_number(value);
}

// Dollars with "." grouping thousands and "," before the cents, as the program writes amounts.
std::string money(double value) {
    if (!std::isfinite(value) || value >= 9.2e16)
        return "> " + grouped_number(static_cast<std::int64_t>(9.2e14)) + ",00";
    const auto cents = static_cast<std::int64_t>(std::llround(std::max(0.0, value) * 100));
    char frac[8];
    std::snprintf(frac, sizeof frac, "%02lld", static_cast<long long>(cents % 100));
    return grouped_number(cents / 100) + "," + frac;
}

// A text from a session file in a CSV cell: no control characters that a terminal or a
// spreadsheet would act on.
std::string clean(const std::string& text) {
    return runtime::terminal_text(text);
}

std::string csv_field(const std::string& raw) {
    std::string out;
    runtime::append_csv_field(out, clean(raw), ',');
    return out;
}

} // namespace

std::optional<double> UsageRow::cost() const {
    if (unpriced_tokens > 0)
        return std::nullopt;
    return priced_cost;
}

std::optional<Grouping> grouping_from_name(std::string_view name) {
    for (Grouping g : { Grouping::day, Grouping::week, Grouping::month, Grouping::project,
             Grouping::model, Grouping::task }) {
        const GroupNames n = names_of(g);
        if (name == std::string_view(n.plural).substr(0, std::string_view(n.plural).size() - 1))
            return g;
    }
    return std::nullopt;
}

std::string iso_week(std::string_view date) {
    using namespace std::chrono;
    int y = 0;
    unsigned m = 0, d = 0;
    if (date.size() != 10 || std::sscanf(std::string(date).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return {};
    const year_month_day ymd { year { y }, month { m }, day { d } };
    if (!ymd.ok())
        return {};
    const sys_days day_point { ymd };
    // The ISO week belongs to the year of its Thursday.
    const int weekday_index = static_cast<int>(weekday { day_point }.iso_encoding()); // 1..7
    const sys_days thursday = day_point + days { 4 - weekday_index };
    const year_month_day thursday_ymd { thursday };
    const sys_days year_start { thursday_ymd.year() / January / 1 };
    const int week = static_cast<int>((thursday - year_start).count() / 7 + 1);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-W%02d", static_cast<int>(thursday_ymd.year()), week);
    return out;
}

namespace {

// A task as the report shows it: its record where the table lists it, else its first file's
// working folder and no title.
struct TaskView {
    const TaskUsage* usage;
    std::string title;
    std::string project;
    bool indexed;
};

// One working folder is one project however its path is written ("/a/b/", "/a/./b", another
// letter case on Windows): folders are told apart by their workspace key, as the task table's
// totals do, and each is shown as the first task of the table names it.
class ProjectNames {
public:
    explicit ProjectNames(const std::vector<model::TaskRecord>& tasks) {
        std::error_code ec;
        base_ = runtime::path_to_utf8(std::filesystem::current_path(ec));
        for (const auto& t : tasks)
            name_of(t.workspace);
    }

    std::string name_of(const std::string& folder) {
        if (folder.empty())
            return folder;
        return shown_
            .try_emplace(model::normalize_workspace(folder, model::native_path_style(), base_), folder)
            .first->second;
    }

private:
    std::string base_;
    std::unordered_map<std::string, std::string> shown_;
};

std::vector<TaskView> task_views(
    const std::vector<TaskUsage>& usages, const std::vector<model::TaskRecord>& tasks) {
    std::unordered_map<std::string_view, const model::TaskRecord*> task_of;
    for (const auto& t : tasks)
        task_of.emplace(t.task_id, &t);
    ProjectNames projects(tasks);
    std::vector<TaskView> out;
    out.reserve(usages.size());
    for (const auto& u : usages) {
        const auto it = task_of.find(u.task_id);
        if (it != task_of.end())
            out.push_back({ &u, it->second->title, projects.name_of(it->second->workspace), true });
        else
            out.push_back({ &u, {}, projects.name_of(u.cwd), false });
    }
    return out;
}

// What the totals say about the tasks behind them: unindexed ones and their tokens, and those
// with a count that began anew. Tasks without tokens (in the days asked for) are not counted.
struct TaskShares {
    std::int64_t unindexed_tasks = 0;
    std::int64_t unindexed_tokens = 0;
    std::int64_t restarted_tasks = 0;

    void add(const TaskView& task, std::int64_t tokens) {
        if (tokens <= 0)
            return;
        if (!task.indexed) {
            ++unindexed_tasks;
            unindexed_tokens = runtime::saturating_add(unindexed_tokens, tokens);
        }
        if (task.usage->restarts > 0)
            ++restarted_tasks;
    }
};

} // namespace

UsageReport build_report(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices, Grouping grouping,
    const UsageFilter& filter) {
    const std::vector<TaskUsage> usages = task_usage(files);
    const std::string project_part = runtime::unicode_lower(filter.project);
    UsageReport report;
    report.grouping = grouping;
    std::unordered_map<std::string, std::size_t> row_of;
    TaskShares shares;
    for (const TaskView& task : task_views(usages, tasks)) {
        if (!project_part.empty()
            && runtime::unicode_lower(task.project).find(project_part) == std::string::npos)
            continue;
        std::int64_t task_tokens = 0;
        for (const auto& day : task.usage->days) {
            if ((!filter.since.empty() && (day.date.empty() || day.date < filter.since))
                || (!filter.until.empty() && (day.date.empty() || day.date > filter.until)))
                continue;
            std::string key;
            switch (grouping) {
            case Grouping::day:
                key = day.date;
                break;
            case Grouping::week:
                key = iso_week(day.date);
                break;
            case Grouping::month:
                key = day.date.substr(0, 7);
                break;
            case Grouping::project:
                key = task.project;
                break;
            case Grouping::model:
                key = day.model;
                break;
            case Grouping::task:
                key = task.usage->task_id;
                break;
            }
            auto [slot, added] = row_of.emplace(key, report.rows.size());
            if (added) {
                UsageRow row;
                row.key = key;
                if (grouping == Grouping::task) {
                    row.title = task.title;
                    row.project = task.project;
                    row.indexed = task.indexed;
                    row.restarts = task.usage->restarts;
                }
                report.rows.push_back(std::move(row));
            }
            add_bucket(report.rows[slot->second], day, prices);
            add_bucket(report.totals, day, prices);
            task_tokens = runtime::saturating_add(task_tokens, day.tokens.total_tokens);
        }
        shares.add(task, task_tokens);
    }
    report.unindexed_tasks = shares.unindexed_tasks;
    report.unindexed_tokens = shares.unindexed_tokens;
    report.restarted_tasks = shares.restarted_tasks;
    if (by_date(grouping))
        std::sort(report.rows.begin(), report.rows.end(),
            [](const UsageRow& a, const UsageRow& b) { return a.key < b.key; });
    else
        std::sort(report.rows.begin(), report.rows.end(), [](const UsageRow& a, const UsageRow& b) {
            if (a.tokens.total_tokens != b.tokens.total_tokens)
                return a.tokens.total_tokens > b.tokens.total_tokens;
            return a.key < b.key;
        });
    return report;
}

nlohmann::ordered_json report_json(const UsageReport& report, const PriceTable& prices) {
    const GroupNames names = names_of(report.grouping);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& row : report.rows) {
        nlohmann::ordered_json out;
        out[names.key] = key_json(row.key);
        if (report.grouping == Grouping::task) {
            out["title"] = row.indexed ? nlohmann::ordered_json(row.title) : nullptr;
            out["project"] = key_json(row.project);
            out["indexed"] = row.indexed;
            out["restarts"] = row.restarts;
        }
        out.update(counters_json(row));
        out["cost_usd"] = cost_json(row.cost());
        // A row partly without a price still says what its priced part costs.
        out["priced_cost_usd"] = cost_json(row.priced_cost);
        out["unpriced_tokens"] = row.unpriced_tokens;
        rows.push_back(std::move(out));
    }
    nlohmann::ordered_json totals = counters_json(report.totals);
    totals["cost_usd"] = cost_json(report.totals.cost());
    totals["priced_cost_usd"] = cost_json(report.totals.priced_cost);
    totals["unpriced_tokens"] = report.totals.unpriced_tokens;
    totals["unindexed_tasks"] = report.unindexed_tasks;
    totals["unindexed_tokens"] = report.unindexed_tokens;
    totals["restarted_tasks"] = report.restarted_tasks;
    totals["complete"] = report.errors.empty();
    nlohmann::ordered_json out;
    out[names.plural] = std::move(rows);
    out["totals"] = std::move(totals);
    out["errors"] = report.errors;
    out["prices"] = prices_json(prices);
    return out;
}

namespace {
// Six places, without trailing zeros: 2, 0.125.
std::string csv_number(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.6f", std::round(value * 1e6) / 1e6);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number;
}
} // namespace

std::string report_csv(const UsageReport& report) {
    const GroupNames names = names_of(report.grouping);
    std::string out = names.key;
    if (report.grouping == Grouping::task)
        out += ",title,project";
    out += ",input_tokens,cached_input_tokens,output_tokens,reasoning_output_tokens,total_tokens,"
           "cost_usd,priced_cost_usd,unpriced_tokens\r\n";
    for (const auto& row : report.rows) {
        out += csv_field(row.key);
        if (report.grouping == Grouping::task)
            out += "," + csv_field(row.indexed ? row.title : "") + "," + csv_field(row.project);
        for (std::int64_t v :
            { row.tokens.input_tokens, row.tokens.cached_input_tokens, row.tokens.output_tokens,
                row.tokens.reasoning_output_tokens, row.tokens.total_tokens })
            out += "," + std::to_string(v);
        out += ",";
        if (const auto cost = row.cost())
            out += csv_number(*cost);
        out += "," + csv_number(row.priced_cost) + "," + std::to_string(row.unpriced_tokens);
        out += "\r\n";
    }
    return out;
}

std::string report_text(
    const UsageReport& report, const PriceTable& prices, const std::string& language) {
    const auto text = [&](std::string_view key, const localization::Values& values = {}) {
        return localization::tr(language, key, values);
    };
    const GroupNames names = names_of(report.grouping);
    const auto label = [&](const std::string& key) -> std::string {
        if (!key.empty())
            return key;
        switch (report.grouping) {
        case Grouping::project:
            return text("usage_no_folder");
        case Grouping::model:
            return text("usage_unknown_model");
        default:
            return text("usage_no_time");
        }
    };
    const auto cost_text = [&](const UsageRow& row) -> std::string {
        if (const auto cost = row.cost())
            return money(*cost);
        // Partly priced: at least the priced part; the unpriced tokens are said below the table.
        if (row.unpriced_tokens < row.tokens.total_tokens)
            return text("usage_at_least", { { "cost", money(row.priced_cost) } });
        return text("usage_no_price");
    };
    std::vector<std::vector<std::string>> table;
    table.push_back({ text(names.heading), text("usage_heading_input"),
        text("usage_heading_cached"), text("usage_heading_output"),
        text("usage_heading_reasoning"), text("usage_heading_total"), text("usage_heading_cost"),
        text("usage_heading_unpriced") });
    if (report.grouping == Grouping::task)
        table.front().push_back(text("usage_heading_title"));
    const std::string untitled = text("usage_untitled");
    const auto add = [&](const std::string& key, const UsageRow& row) {
        // Each cell is cleaned on its own: texts from session files must not act on the
        // terminal, and the table's own line feeds must stay.
        std::vector<std::string> cells { runtime::terminal_text(key),
            grouped_number(row.tokens.input_tokens), grouped_number(row.tokens.cached_input_tokens),
            grouped_number(row.tokens.output_tokens),
            grouped_number(row.tokens.reasoning_output_tokens),
            grouped_number(row.tokens.total_tokens), cost_text(row),
            row.unpriced_tokens ? grouped_number(row.unpriced_tokens) : std::string("-") };
        if (report.grouping == Grouping::task)
            cells.push_back(row.indexed ? runtime::cut_to_width(runtime::terminal_text(row.title), 50) : untitled);
        table.push_back(std::move(cells));
    };
    for (const auto& row : report.rows)
        add(runtime::cut_to_width(label(row.key), report.grouping == Grouping::project ? 60 : 40), row);
    add(text("usage_sum"), report.totals);

    std::vector<std::size_t> widths(table.front().size(), 0);
    for (const auto& cells : table)
        for (std::size_t c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], runtime::utf8_length(cells[c]));
    std::string out;
    const auto emit = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool left
                = c == 0 || (c + 1 == cells.size() && report.grouping == Grouping::task);
            if (c)
                line += "  ";
            line += runtime::pad_to_width(
                cells[c], widths[c], left ? runtime::Align::left : runtime::Align::right);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    };
    for (std::size_t r = 0; r < table.size(); ++r) {
        if (r + 1 == table.size()) {
            std::size_t total_width = 0;
            for (auto w : widths)
                total_width += w + 2;
            out += std::string(total_width - 2, '-') + "\n";
        }
        emit(table[r]);
    }
    out += text("usage_estimate_note",
               { { "date", runtime::terminal_text(prices.date) },
                   { "source", runtime::terminal_text(prices.source) } })
        + "\n";
    if (report.totals.unpriced_tokens > 0)
        out += text("usage_unpriced_note",
                   { { "tokens", grouped_number(report.totals.unpriced_tokens) },
                       { "cost", money(report.totals.priced_cost) } })
            + "\n";
    if (report.unindexed_tasks > 0) {
        const auto total = std::max<std::int64_t>(1, report.totals.tokens.total_tokens);
        std::string share = runtime::format_fixed(
            100.0 * static_cast<double>(report.unindexed_tokens) / static_cast<double>(total), 1);
        std::replace(share.begin(), share.end(), '.', ',');
        out += text("usage_unindexed_note",
                   { { "tokens", grouped_number(report.unindexed_tokens) }, { "share", share },
                       { "tasks", grouped_number(report.unindexed_tasks) } })
            + "\n";
    }
    if (report.restarted_tasks > 0)
        out += text("usage_restarted_note", { { "tasks", grouped_number(report.restarted_tasks) } })
            + "\n";
    if (!report.errors.empty())
        out += text("usage_incomplete_note",
                   { { "count",
                       grouped_number(static_cast<std::int64_t>(report.errors.size())) } })
            + "\n";
    return out;
}

nlohmann::ordered_json usage_document(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices) {
    const std::vector<TaskUsage> usages = task_usage(files);
    const std::vector<TaskView> views = task_views(usages, tasks);
    // One row per (day, task, model), by date: the task's files are already one count.
    std::vector<std::pair<const TaskView*, const DayUsage*>> order;
    TaskShares shares;
    for (const TaskView& task : views) {
        std::int64_t task_tokens = 0;
        for (const auto& day : task.usage->days) {
            order.emplace_back(&task, &day);
            task_tokens = runtime::saturating_add(task_tokens, day.tokens.total_tokens);
        }
        shares.add(task, task_tokens);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second->date, a.first->usage->task_id, a.second->model)
            < std::tie(b.second->date, b.first->usage->task_id, b.second->model);
    });
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    {
        for (const auto& [task_ptr, day_ptr] : order) {
            const TaskView& task = *task_ptr;
            const DayUsage& day = *day_ptr;
            UsageRow row;
            row.tokens = day.tokens;
            const ModelPrice* price = prices.find(day.model);
            nlohmann::ordered_json out;
            out["date"] = key_json(day.date);
            out["task_id"] = task.usage->task_id;
            out["title"] = task.indexed ? nlohmann::ordered_json(task.title) : nullptr;
            out["project"] = key_json(task.project);
            out["model"] = key_json(day.model);
            out.update(counters_json(row));
            out["cost_usd"] = price ? cost_json(cost_usd(*price, day.tokens)) : nullptr;
            rows.push_back(std::move(out));
        }
    }
    nlohmann::ordered_json out;
    out["status"] = "ready";
    out["prices"] = prices_json(prices);
    // The rows are grouped by the page; what it cannot tell from them is said here.
    out["totals"] = { { "unindexed_tasks", shares.unindexed_tasks },
        { "unindexed_tokens", shares.unindexed_tokens },
        { "restarted_tasks", shares.restarted_tasks } };
    out["rows"] = std::move(rows);
    return out;
}

} // namespace tarnwell::usage
