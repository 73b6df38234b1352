#include "usage/usage_report.hpp"

#include "runtime/text.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

namespace tarnwell::usage {

namespace {

struct GroupNames {
    const char* plural;
    const char* key;
    const char* de;
    const char* en;
};

GroupNames names_of(Grouping g) {
    switch (g) {
    case Grouping::day:
        return { "days", "date", "Tag", "Day" };
    case Grouping::week:
        return { "weeks", "week", "Woche", "Week" };
    case Grouping::month:
        return { "months", "month", "Monat", "Month" };
    case Grouping::project:
        return { "projects", "project", "Projekt", "Project" };
    case Grouping::model:
        return { "models", "model", "Modell", "Model" };
    case Grouping::task:
        break;
    }
    return { "tasks", "task_id", "Aufgabe", "Task" };
}

bool by_date(Grouping g) {
    return g == Grouping::day || g == Grouping::week || g == Grouping::month;
}

void add_bucket(UsageRow& row, const DayUsage& day, const PriceTable& prices) {
    row.tokens += day.tokens;
    if (const ModelPrice* price = prices.find(day.model))
        row.priced_cost += cost_usd(*price, day.tokens);
    else
        row.unpriced_tokens += day.tokens.total_tokens;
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

std::string grouped_number(std::int64_t value, const std::string& language) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    const char sep = language == "de" ? '.' : ',';
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string money(double value, const std::string& language) {
    const auto cents = static_cast<std::int64_t>(std::llround(value * 100));
    std::string out = grouped_number(cents / 100, language);
    char frac[8];
    std::snprintf(frac, sizeof frac, "%02lld", static_cast<long long>(cents % 100));
    return out + (language == "de" ? "," : ".") + frac;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// Display width in code points: good enough for aligning the columns of a terminal table.
std::size_t width_of(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string cut(const std::string& text, std::size_t max) {
    if (width_of(text) <= max)
        return text;
    std::size_t n = 0, i = 0;
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++n > max - 1)
            break;
    return text.substr(0, i) + "…";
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

UsageReport build_report(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices, Grouping grouping,
    const UsageFilter& filter) {
    std::unordered_map<std::string_view, const model::TaskRecord*> task_of;
    for (const auto& t : tasks)
        task_of.emplace(t.task_id, &t);
    const std::string project_part = runtime::unicode_lower(filter.project);
    UsageReport report;
    report.grouping = grouping;
    std::unordered_map<std::string, std::size_t> row_of;
    for (const auto& file : files) {
        const auto it = task_of.find(file.task_id);
        if (it == task_of.end())
            continue;
        const model::TaskRecord& task = *it->second;
        if (!project_part.empty()
            && runtime::unicode_lower(task.workspace).find(project_part) == std::string::npos)
            continue;
        for (const auto& day : file.days) {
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
                key = task.workspace;
                break;
            case Grouping::model:
                key = day.model;
                break;
            case Grouping::task:
                key = task.task_id;
                break;
            }
            auto [slot, added] = row_of.emplace(key, report.rows.size());
            if (added) {
                UsageRow row;
                row.key = key;
                if (grouping == Grouping::task) {
                    row.title = task.title;
                    row.project = task.workspace;
                }
                report.rows.push_back(std::move(row));
            }
            add_bucket(report.rows[slot->second], day, prices);
            add_bucket(report.totals, day, prices);
        }
    }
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
            out["title"] = row.title;
            out["project"] = key_json(row.project);
        }
        out.update(counters_json(row));
        out["cost_usd"] = cost_json(row.cost());
        rows.push_back(std::move(out));
    }
    nlohmann::ordered_json totals = counters_json(report.totals);
    totals["cost_usd"] = cost_json(report.totals.cost());
    totals["priced_cost_usd"] = cost_json(report.totals.priced_cost);
    totals["unpriced_tokens"] = report.totals.unpriced_tokens;
    nlohmann::ordered_json out;
    out[names.plural] = std::move(rows);
    out["totals"] = std::move(totals);
    out["prices"] = { { "date", prices.date }, { "source", prices.source },
        { "file", runtime::path_to_utf8(prices.file) }, { "estimate", true } };
    return out;
}

std::string report_csv(const UsageReport& report) {
    const GroupNames names = names_of(report.grouping);
    std::string out = names.key;
    if (report.grouping == Grouping::task)
        out += ",title,project";
    out += ",input_tokens,cached_input_tokens,output_tokens,reasoning_output_tokens,total_tokens,"
           "cost_usd\r\n";
    for (const auto& row : report.rows) {
        out += csv_field(row.key);
        if (report.grouping == Grouping::task)
            out += "," + csv_field(row.title) + "," + csv_field(row.project);
        for (std::int64_t v :
            { row.tokens.input_tokens, row.tokens.cached_input_tokens, row.tokens.output_tokens,
                row.tokens.reasoning_output_tokens, row.tokens.total_tokens })
            out += "," + std::to_string(v);
        out += ",";
        if (const auto cost = row.cost()) {
            // Six places, without trailing zeros: 2, 0.125.
            char text[48];
            std::snprintf(text, sizeof text, "%.6f", std::round(*cost * 1e6) / 1e6);
            std::string number = text;
            number.erase(number.find_last_not_of('0') + 1);
            if (number.back() == '.')
                number.pop_back();
            out += number;
        }
        out += "\r\n";
    }
    return out;
}

std::string report_text(
    const UsageReport& report, const PriceTable& prices, const std::string& language) {
    const bool de = language == "de";
    const GroupNames names = names_of(report.grouping);
    const auto label = [&](const std::string& key) -> std::string {
        if (!key.empty())
            return key;
        switch (report.grouping) {
        case Grouping::project:
            return de ? "(ohne Arbeitsordner)" : "(no working folder)";
        case Grouping::model:
            return de ? "(unbekannt)" : "(unknown)";
        default:
            return de ? "(ohne Zeit)" : "(no time)";
        }
    };
    const auto cost_text = [&](const UsageRow& row) -> std::string {
        if (const auto cost = row.cost())
            return money(*cost, language);
        return de ? "kein Preis" : "no price";
    };
    std::vector<std::vector<std::string>> table;
    table.push_back(
        { de ? names.de : names.en, de ? "Eingabe" : "Input", de ? "davon Cache" : "Cached",
            de ? "Ausgabe" : "Output", de ? "davon Reasoning" : "Reasoning",
            de ? "Gesamt" : "Total", de ? "Kosten USD (geschätzt)" : "Cost USD (estimate)" });
    if (report.grouping == Grouping::task)
        table.front().push_back(de ? "Titel" : "Title");
    const auto add = [&](const std::string& key, const UsageRow& row) {
        std::vector<std::string> cells { key, grouped_number(row.tokens.input_tokens, language),
            grouped_number(row.tokens.cached_input_tokens, language),
            grouped_number(row.tokens.output_tokens, language),
            grouped_number(row.tokens.reasoning_output_tokens, language),
            grouped_number(row.tokens.total_tokens, language), cost_text(row) };
        if (report.grouping == Grouping::task)
            cells.push_back(cut(row.title, 50));
        table.push_back(std::move(cells));
    };
    for (const auto& row : report.rows)
        add(cut(label(row.key), report.grouping == Grouping::project ? 60 : 40), row);
    add(de ? "Summe" : "Total", report.totals);

    std::vector<std::size_t> widths(table.front().size(), 0);
    for (const auto& cells : table)
        for (std::size_t c = 0; c < cells.size(); ++c)
            widths[c] = std::max(widths[c], width_of(cells[c]));
    std::string out;
    const auto emit = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(widths[c] - width_of(cells[c]), ' ');
            const bool left
                = c == 0 || (c + 1 == cells.size() && report.grouping == Grouping::task);
            if (c)
                line += "  ";
            line += left ? cells[c] + pad : pad + cells[c];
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
    out += de ? "Kosten sind eine Schätzung nach der Preistabelle vom " + prices.date + " ("
            + prices.source + ")."
              : "Costs are an estimate from the price table of " + prices.date + " ("
            + prices.source + ").";
    out += "\n";
    if (report.totals.unpriced_tokens > 0)
        out += de ? grouped_number(report.totals.unpriced_tokens, language)
                + " Token ohne Preis (Modell nicht in der Preistabelle); die Summe der Kosten "
                  "zählt nur die übrigen: "
                + money(report.totals.priced_cost, language) + " USD.\n"
                  : grouped_number(report.totals.unpriced_tokens, language)
                + " tokens without a price (model not in the price table); the cost total "
                  "counts only the rest: "
                + money(report.totals.priced_cost, language) + " USD.\n";
    return out;
}

nlohmann::ordered_json usage_document(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, const PriceTable& prices) {
    std::unordered_map<std::string_view, const model::TaskRecord*> task_of;
    for (const auto& t : tasks)
        task_of.emplace(t.task_id, &t);
    // One row per (day, task, model): a task with several files counts once per day and model.
    std::map<std::tuple<std::string, std::string, std::string>, Counters> buckets;
    for (const auto& file : files) {
        if (!task_of.contains(file.task_id))
            continue;
        for (const auto& day : file.days)
            buckets[{ day.date, file.task_id, day.model }] += day.tokens;
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& [key, tokens] : buckets) {
        const auto& [date, task_id, model_name] = key;
        const model::TaskRecord& task = *task_of.at(task_id);
        UsageRow row;
        row.tokens = tokens;
        const ModelPrice* price = prices.find(model_name);
        nlohmann::ordered_json out;
        out["date"] = key_json(date);
        out["task_id"] = task_id;
        out["title"] = task.title;
        out["project"] = key_json(task.workspace);
        out["model"] = key_json(model_name);
        out.update(counters_json(row));
        out["cost_usd"] = price ? cost_json(cost_usd(*price, tokens)) : nullptr;
        rows.push_back(std::move(out));
    }
    nlohmann::ordered_json out;
    out["status"] = "ready";
    out["prices"] = { { "date", prices.date }, { "source", prices.source },
        { "file", runtime::path_to_utf8(prices.file) }, { "estimate", true } };
    out["rows"] = std::move(rows);
    return out;
}

} // namespace tarnwell::usage
