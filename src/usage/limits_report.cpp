#include "usage/limits_report.hpp"

#include "localization/catalogue.hpp"
#include "model/task_record.hpp"
#include "runtime/text.hpp"
#include "runtime/time.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>

namespace tarnwell::usage {

namespace {

using localization::tr;

// resets_at read from resets_in_seconds wanders by a second or two between lines.
constexpr std::int64_t same_reset_slack = 120;
// Below this span of lines a rise says nothing about a pace.
constexpr std::int64_t min_pace_data_us = 300LL * 1000000;

runtime::DateTime local_at(std::int64_t unix_seconds) {
    return runtime::to_local(runtime::Micros { std::chrono::seconds { unix_seconds } });
}

std::string digits(int value, int width) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, value);
    return b;
}

std::string window_label(std::int64_t minutes, const std::string& lang) {
    if (minutes == ONE_WEEK)
        return tr(lang, "limits_week");
    if (minutes % 1440 == 0)
        return tr(lang, "limits_days", { { "days", std::to_string(minutes / 1440) } });
    if (minutes % 60 == 0)
        return tr(lang, "limits_hours", { { "hours", std::to_string(minutes / 60) } });
    return tr(lang, "limits_minutes", { { "minutes", std::to_string(minutes) } });
}

// 14:30 today, "Di 11:00" within a week, else the date.
std::string when_text(std::int64_t at, std::int64_t now, const std::string& lang) {
    const auto t = runtime::civil(local_at(at));
    const auto today = runtime::civil(local_at(now));
    const std::string hm = digits(t.hour, 2) + ":" + digits(t.minute, 2);
    if (t.year == today.year && t.month == today.month && t.day == today.day)
        return hm;
    if (at > now && at - now < 6 * 86400) {
        using namespace std::chrono;
        const weekday wd { sys_days { year { t.year } / month { static_cast<unsigned>(t.month) }
            / day { static_cast<unsigned>(t.day) } } };
        static const char* const keys[]
            = { "limits_sunday_at", "limits_monday_at", "limits_tuesday_at", "limits_wednesday_at",
                  "limits_thursday_at", "limits_friday_at", "limits_saturday_at" };
        return tr(lang, keys[wd.c_encoding()], { { "time", hm } });
    }
    return tr(lang, "limits_date_at",
        { { "day", digits(t.day, 2) }, { "month", digits(t.month, 2) },
            { "year", digits(t.year, 4) }, { "time", hm } });
}

std::string left_text(std::int64_t seconds, const std::string& lang) {
    seconds = std::max<std::int64_t>(0, seconds);
    const std::int64_t d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60;
    const localization::Values values { { "days", std::to_string(d) },
        { "hours", std::to_string(h) }, { "minutes", std::to_string(m) } };
    return tr(lang, d ? "limits_left_days" : h ? "limits_left_hours" : "limits_minutes", values);
}

std::string credits_text(const Credits& c, const std::string& lang) {
    if (c.unlimited)
        return tr(lang, "limits_credits_unlimited");
    if (!c.balance.empty())
        return tr(
            lang, "limits_credits_balance", { { "balance", runtime::terminal_text(c.balance) } });
    return tr(lang, c.has_credits ? "limits_credits_available" : "limits_credits_none");
}

} // namespace

std::string window_name(std::int64_t minutes, bool de) {
    return window_label(minutes, de ? "de" : "en");
}

std::string percent_text(double p, const std::string& language) {
    const std::string lang = localization::normalize_language(language);
    char b[32];
    if (std::fabs(p - std::round(p)) < 1e-9)
        std::snprintf(b, sizeof b, "%.0f", p);
    else
        std::snprintf(b, sizeof b, "%.1f", p);
    std::string number = b;
    if (lang == "de")
        std::replace(number.begin(), number.end(), '.', ',');
    return tr(lang, "limits_percent", { { "percent", number } });
}

bool FamilyState::blocking() const {
    return reached_holds || std::any_of(windows.begin(), windows.end(), [](const WindowState& w) {
        return w.blocking;
    });
}

std::string iso_utc(std::int64_t unix_seconds) {
    const auto t = runtime::civil(
        runtime::DateTime { runtime::Micros { std::chrono::seconds { unix_seconds } }, 0 });
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return b;
}

LimitsReport build_limits(const std::vector<FileUsage>& files,
    const std::vector<model::TaskRecord>& tasks, std::int64_t now, LimitsGrouping grouping) {
    LimitsReport report;
    std::unordered_map<std::string, std::string> cwd_of;
    std::map<std::string, FamilyReading> families;
    std::map<std::string, CreditsReading> credits; // by family, the latest
    // Families and tasks by rank: the walk over tens of thousands of snapshots compares and looks
    // up numbers, and the ranks keep the order of the texts.
    std::vector<std::string> family_ids, task_ids;
    std::size_t readings = 0;
    for (const auto& f : files) {
        task_ids.push_back(f.task_id);
        family_ids.insert(family_ids.end(), f.limits.limit_ids.begin(), f.limits.limit_ids.end());
        readings += f.limits.readings.size() + f.limits.seen.size();
    }
    for (auto* ids : { &family_ids, &task_ids }) {
        std::sort(ids->begin(), ids->end());
        ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    }
    const auto rank = [](const std::vector<std::string>& sorted, const std::string& id) {
        return static_cast<std::uint32_t>(
            std::lower_bound(sorted.begin(), sorted.end(), id) - sorted.begin());
    };
    struct Point {
        std::int64_t at_us;
        std::int64_t resets_at;
        double used_percent;
        std::int64_t window_minutes;
        std::uint32_t family;
        std::uint32_t task;
        bool reset;
        bool repeat; // a later line of a file that still showed its last reading
    };
    std::vector<Point> all;
    all.reserve(readings);
    std::vector<std::uint32_t> family_rank;
    for (const auto& f : files) {
        report.ignored += f.limits.ignored;
        if (!cwd_of.contains(f.task_id) || cwd_of[f.task_id].empty())
            cwd_of[f.task_id] = f.cwd;
        family_rank.clear();
        for (const auto& id : f.limits.limit_ids)
            family_rank.push_back(rank(family_ids, id));
        const std::uint32_t task = rank(task_ids, f.task_id);
        for (const auto& r : f.limits.readings)
            all.push_back({ r.at_us, r.resets_at, r.used_percent, r.window_minutes,
                family_rank.at(r.family), task, false, false });
        // Repeats are not kept in a file; its latest line of a window stands for them.
        for (const auto& seen : f.limits.seen) {
            if (seen.family >= family_rank.size())
                continue;
            const auto& rs = f.limits.readings;
            const auto last = std::find_if(rs.rbegin(), rs.rend(), [&](const WindowReading& r) {
                return r.family == seen.family && r.window_minutes == seen.window_minutes;
            });
            if (last != rs.rend() && seen.at_us > last->at_us)
                all.push_back({ seen.at_us, last->resets_at, last->used_percent,
                    last->window_minutes, family_rank[seen.family], task, false, true });
        }
        for (const auto& fam : f.limits.families) {
            auto [it, added] = families.emplace(fam.limit_id, fam);
            if (!added && fam.at_us >= it->second.at_us)
                it->second = fam;
        }
        for (const auto& c : f.limits.credits) {
            if (c.family >= f.limits.limit_ids.size())
                continue;
            auto [it, added] = credits.emplace(f.limits.limit_ids[c.family], c);
            if (!added && c.at_us >= it->second.at_us)
                it->second = c;
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Point& a, const Point& b) {
        return std::tie(a.at_us, a.family, a.window_minutes, a.task, a.repeat)
            < std::tie(b.at_us, b.family, b.window_minutes, b.task, b.repeat);
    });

    // Walk each window in global time order: a rise between two snapshots is what the task whose
    // line carried the later one consumed; a new reset time, a passed reset or a drop without a
    // reset time begins a new period, whose first snapshot rose from 0.
    using WindowKey = std::pair<std::uint32_t, std::int64_t>;
    std::map<WindowKey, std::size_t> previous; // into distinct
    std::map<WindowKey, std::int64_t> shown_until; // the latest line showing that snapshot
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::int64_t>, double> by_task;
    std::map<std::tuple<std::string, std::uint32_t, std::int64_t>, double> by_day;
    // Points come in time order and the local day changes at most every quarter hour.
    std::int64_t day_bucket = -1;
    std::string day;
    std::vector<Point> distinct;
    distinct.reserve(all.size());
    for (auto& p : all) {
        const WindowKey key { p.family, p.window_minutes };
        const auto found = previous.find(key);
        double rise = 0;
        if (found == previous.end()) {
            if (p.repeat)
                continue;
            // The first snapshot known: how the window got there is not known.
            ++report.periods;
        } else {
            const Point& prev = distinct[found->second];
            if (p.used_percent == prev.used_percent && p.resets_at == prev.resets_at) {
                std::int64_t& until = shown_until[key];
                until = std::max(until, p.at_us);
                continue;
            }
            // A file that still shows an older snapshot: the change was counted where it came.
            if (p.repeat)
                continue;
            const bool new_period
                = (p.resets_at && prev.resets_at
                      && std::llabs(p.resets_at - prev.resets_at) > same_reset_slack)
                || (prev.resets_at && p.at_us / 1000000 >= prev.resets_at)
                || (!p.resets_at && p.used_percent < prev.used_percent);
            if (new_period) {
                p.reset = true;
                ++report.periods;
                rise = p.used_percent;
            } else {
                rise = std::max(0.0, p.used_percent - prev.used_percent);
            }
        }
        previous[key] = distinct.size();
        shown_until[key] = p.at_us;
        distinct.push_back(p);
        if (rise > 0) {
            by_task[{ p.task, p.family, p.window_minutes }] += rise;
            if (grouping == LimitsGrouping::day) {
                const std::int64_t bucket = p.at_us / (900LL * 1000000);
                if (bucket != day_bucket) {
                    day_bucket = bucket;
                    day = runtime::local_date_iso(runtime::DateTime {
                        runtime::Micros { std::chrono::microseconds { p.at_us } }, 0 });
                }
                by_day[{ day, p.family, p.window_minutes }] += rise;
            }
        }
    }
    report.history.reserve(distinct.size());
    for (const auto& p : distinct)
        report.history.push_back({ family_ids[p.family], p.window_minutes, p.at_us, p.used_percent,
            p.resets_at, task_ids[p.task], p.reset });
    // The latest snapshot of each window, by family text and window length.
    std::map<std::pair<std::string, std::int64_t>, std::pair<std::size_t, std::int64_t>> latest;
    for (const auto& [key, at] : previous)
        latest[{ family_ids[key.first], key.second }] = { at, shown_until[key] };

    // The state now: the latest snapshot of each window.
    for (const auto& [id, fam] : families) {
        FamilyState state;
        state.limit_id = id;
        state.limit_name = fam.limit_name;
        state.plan_type = fam.plan_type;
        state.reached_type = fam.reached_type;
        state.observed_at_us = fam.at_us;
        report.families.push_back(std::move(state));
    }
    const auto family_of = [&](const std::string& id) -> FamilyState& {
        for (auto& f : report.families)
            if (f.limit_id == id)
                return f;
        FamilyState added;
        added.limit_id = id;
        report.families.push_back(std::move(added));
        return report.families.back();
    };
    for (const auto& [key, where] : latest) {
        const auto [index, shown_us] = where;
        const HistoryPoint& last = report.history[index];
        WindowState w;
        w.limit_id = key.first;
        w.window_minutes = key.second;
        w.used_percent = last.used_percent;
        w.resets_at = last.resets_at;
        w.observed_at_us = std::max(last.at_us, shown_us);
        w.reset_since = w.resets_at > 0 && now >= w.resets_at;
        w.blocking = !w.reset_since && w.used_percent >= 100;
        // Pace: the rise over the look-back (an hour for the 5-hour window, a day for the week)
        // that ends now, or at the latest line if that is later. A stretch without change up to
        // now belongs to it, so a rise long past is never projected over a pause.
        if (!w.reset_since && w.used_percent < 100) {
            const std::int64_t lookback_us
                = std::clamp<std::int64_t>(w.window_minutes * 60 / 5, 3600, 86400) * 1000000;
            const std::int64_t end_us = std::max(now * 1000000, w.observed_at_us);
            const std::int64_t start_us = end_us - lookback_us;
            // The snapshot in force when the look-back began, or the period's first.
            const HistoryPoint* base = &last;
            std::int64_t base_us = last.at_us;
            for (std::size_t i = index + 1; i-- > 0;) {
                const HistoryPoint& h = report.history[i];
                if (h.limit_id != key.first || h.window_minutes != key.second)
                    continue;
                base = &h;
                if (h.at_us <= start_us) {
                    base_us = start_us;
                    break;
                }
                base_us = h.at_us;
                if (h.reset)
                    break;
            }
            const double risen = last.used_percent - base->used_percent;
            if (risen > 0 && w.observed_at_us - base->at_us >= min_pace_data_us) {
                const double seconds = static_cast<double>(end_us - base_us) / 1e6;
                const double full = static_cast<double>(end_us) / 1e6
                    + (100 - last.used_percent) * seconds / risen;
                if (full < 4e12 && static_cast<std::int64_t>(full) > now) {
                    w.full_at = static_cast<std::int64_t>(full);
                    w.full_before_reset = w.resets_at == 0 || *w.full_at < w.resets_at;
                }
            }
        }
        family_of(key.first).windows.push_back(w);
    }
    for (const auto& [id, c] : credits)
        family_of(id).credits = c.credits;
    for (auto& f : report.families) {
        std::sort(
            f.windows.begin(), f.windows.end(), [](const WindowState& a, const WindowState& b) {
                return a.window_minutes < b.window_minutes;
            });
        // Codex's word that a limit was reached ends with the first reset after it.
        f.reached_holds = !f.reached_type.empty()
            && std::none_of(f.windows.begin(), f.windows.end(), [&](const WindowState& w) {
                   return w.resets_at > 0 && w.resets_at <= now
                       && w.resets_at * 1000000 > f.observed_at_us;
               });
    }
    // "codex" first, the others by id.
    std::stable_sort(report.families.begin(), report.families.end(),
        [](const FamilyState& a, const FamilyState& b) {
            return std::make_tuple(a.limit_id != "codex", a.limit_id)
                < std::make_tuple(b.limit_id != "codex", b.limit_id);
        });

    std::unordered_map<std::string_view, const model::TaskRecord*> task_of;
    for (const auto& t : tasks)
        task_of.emplace(t.task_id, &t);
    const auto project_of = [&](const std::string& id) {
        const auto it = task_of.find(id);
        return it != task_of.end() ? it->second->workspace : cwd_of[id];
    };
    std::map<std::string, ConsumptionRow> rows;
    const auto add = [&](const std::string& key, const std::string& limit_id, std::int64_t minutes,
                         double percent) -> ConsumptionRow& {
        ConsumptionRow& row = rows[key];
        row.key = key;
        auto it = std::find_if(row.consumed.begin(), row.consumed.end(), [&](const Consumption& c) {
            return c.limit_id == limit_id && c.window_minutes == minutes;
        });
        if (it == row.consumed.end())
            row.consumed.push_back({ limit_id, minutes, percent });
        else
            it->percent += percent;
        return row;
    };
    if (grouping == LimitsGrouping::day) {
        for (const auto& [k, percent] : by_day)
            add(std::get<0>(k), family_ids[std::get<1>(k)], std::get<2>(k), percent);
    } else {
        for (const auto& [k, percent] : by_task) {
            const std::string& id = task_ids[std::get<0>(k)];
            const std::string& family = family_ids[std::get<1>(k)];
            if (grouping == LimitsGrouping::project) {
                add(project_of(id), family, std::get<2>(k), percent);
                continue;
            }
            ConsumptionRow& row = add(id, family, std::get<2>(k), percent);
            const auto it = task_of.find(id);
            row.indexed = it != task_of.end();
            row.title = row.indexed ? it->second->title : std::string();
            row.project = project_of(id);
        }
    }
    for (auto& [key, row] : rows) {
        std::sort(row.consumed.begin(), row.consumed.end(),
            [](const Consumption& a, const Consumption& b) {
                return std::tie(a.limit_id, a.window_minutes)
                    < std::tie(b.limit_id, b.window_minutes);
            });
        report.rows.push_back(std::move(row));
    }
    if (grouping != LimitsGrouping::day) {
        const auto weight = [](const ConsumptionRow& r) {
            double w = 0;
            for (const auto& c : r.consumed)
                w += c.percent / static_cast<double>(std::max<std::int64_t>(1, c.window_minutes));
            return w;
        };
        std::stable_sort(report.rows.begin(), report.rows.end(),
            [&](const ConsumptionRow& a, const ConsumptionRow& b) {
                return weight(a) > weight(b);
            });
    }
    return report;
}

nlohmann::ordered_json limits_json(
    const LimitsReport& report, LimitsGrouping grouping, bool history) {
    using json = nlohmann::ordered_json;
    const auto rounded = [](double p) { return std::round(p * 100) / 100; };
    json limits = json::array();
    for (const auto& f : report.families) {
        json windows = json::array();
        for (const auto& w : f.windows) {
            json out;
            out["window_minutes"] = w.window_minutes;
            out["used_percent"] = rounded(w.used_percent);
            out["resets_at"] = w.resets_at ? json(iso_utc(w.resets_at)) : json(nullptr);
            out["observed_at"] = iso_utc(w.observed_at_us / 1000000);
            out["reset_since"] = w.reset_since;
            out["blocking"] = w.blocking;
            out["full_at"] = w.full_at ? json(iso_utc(*w.full_at)) : json(nullptr);
            out["full_before_reset"] = w.full_at ? json(w.full_before_reset) : json(nullptr);
            windows.push_back(std::move(out));
        }
        json fam;
        fam["limit_id"] = f.limit_id;
        fam["limit_name"] = f.limit_name.empty() ? json(nullptr) : json(f.limit_name);
        fam["plan_type"] = f.plan_type.empty() ? json(nullptr) : json(f.plan_type);
        fam["rate_limit_reached_type"]
            = f.reached_type.empty() ? json(nullptr) : json(f.reached_type);
        fam["blocking"] = f.blocking();
        fam["observed_at"]
            = f.observed_at_us ? json(iso_utc(f.observed_at_us / 1000000)) : json(nullptr);
        if (f.credits)
            fam["credits"] = {
                { "has_credits", f.credits->has_credits }, { "unlimited", f.credits->unlimited },
                { "balance", f.credits->balance.empty() ? json(nullptr) : json(f.credits->balance) }
            };
        else
            fam["credits"] = nullptr;
        fam["windows"] = std::move(windows);
        limits.push_back(std::move(fam));
    }
    json rows = json::array();
    for (const auto& r : report.rows) {
        json out;
        switch (grouping) {
        case LimitsGrouping::task:
            out["task_id"] = r.key;
            out["title"] = r.indexed ? json(r.title) : json(nullptr);
            out["project"] = r.project.empty() ? json(nullptr) : json(r.project);
            break;
        case LimitsGrouping::project:
            out["project"] = r.key.empty() ? json(nullptr) : json(r.key);
            break;
        case LimitsGrouping::day:
            out["date"] = r.key;
            break;
        }
        json consumed = json::array();
        for (const auto& c : r.consumed)
            consumed.push_back({ { "limit_id", c.limit_id }, { "window_minutes", c.window_minutes },
                { "percent", rounded(c.percent) } });
        out["consumed"] = std::move(consumed);
        rows.push_back(std::move(out));
    }
    json out;
    out["limits"] = std::move(limits);
    out[grouping == LimitsGrouping::task          ? "tasks"
            : grouping == LimitsGrouping::project ? "projects"
                                                  : "days"]
        = std::move(rows);
    out["ignored_values"] = report.ignored;
    out["derived_from"] = "whole-percent snapshots on Codex's token_count lines";
    if (history) {
        json points = json::array();
        for (const auto& p : report.history)
            points.push_back({ { "limit_id", p.limit_id }, { "window_minutes", p.window_minutes },
                { "at", iso_utc(p.at_us / 1000000) }, { "used_percent", rounded(p.used_percent) },
                { "resets_at", p.resets_at ? json(iso_utc(p.resets_at)) : json(nullptr) },
                { "reset", p.reset }, { "task_id", p.task_id } });
        out["history"] = std::move(points);
    }
    return out;
}

std::string limits_line(const LimitsReport& report, std::int64_t now, const std::string& language) {
    const std::string lang = localization::normalize_language(language);
    std::string out;
    for (const auto& f : report.families) {
        for (const auto& w : f.windows) {
            if (!out.empty())
                out += " | ";
            if (f.limit_id != "codex")
                out += runtime::terminal_text(f.limit_name.empty() ? f.limit_id : f.limit_name)
                    + " ";
            out += window_label(w.window_minutes, lang) + ": ";
            if (w.reset_since) {
                out += tr(lang, "limits_line_reset", { { "percent", percent_text(0, lang) } });
                continue;
            }
            out += percent_text(w.used_percent, lang);
            if (w.resets_at)
                out += " · "
                    + tr(lang, "limits_line_until",
                        { { "time", when_text(w.resets_at, now, lang) } });
            if (w.blocking)
                out += " · " + tr(lang, "limits_line_blocked");
        }
    }
    return out;
}

std::string limits_text(const LimitsReport& report, LimitsGrouping grouping, std::int64_t now,
    const std::string& language) {
    const std::string lang = localization::normalize_language(language);
    std::string out;
    if (std::all_of(report.families.begin(), report.families.end(), [](const FamilyState& f) {
            return f.windows.empty() && f.reached_type.empty() && !f.credits;
        })) {
        out += tr(lang, "limits_none") + "\n";
    }
    for (const auto& f : report.families) {
        if (f.windows.empty() && f.reached_type.empty() && !f.credits)
            continue;
        std::string head = runtime::terminal_text(
            f.limit_name.empty() ? f.limit_id : f.limit_name + " (" + f.limit_id + ")");
        if (!f.plan_type.empty())
            head += " · "
                + tr(lang, "limits_plan", { { "plan", runtime::terminal_text(f.plan_type) } });
        out += head + "\n";
        for (const auto& w : f.windows) {
            const std::string window = window_label(w.window_minutes, lang);
            std::string line = "  " + window + ": ";
            if (w.reset_since) {
                line += tr(lang, "limits_reset_since",
                    { { "percent", percent_text(0, lang) },
                        { "time", when_text(w.resets_at, now, lang) },
                        { "last", percent_text(w.used_percent, lang) } });
            } else {
                line += percent_text(w.used_percent, lang);
                if (w.resets_at)
                    line += " · "
                        + tr(lang, "limits_resets",
                            { { "time", when_text(w.resets_at, now, lang) },
                                { "left", left_text(w.resets_at - now, lang) } });
                if (w.full_at)
                    line += " · "
                        + (w.full_before_reset ? tr(lang, "limits_pace_full",
                               { { "time", when_text(*w.full_at, now, lang) } })
                                               : tr(lang, "limits_pace_lasts"));
            }
            line += " · "
                + tr(lang, "limits_seen",
                    { { "time", when_text(w.observed_at_us / 1000000, now, lang) } });
            out += line + "\n";
            if (w.blocking)
                out += "  "
                    + (w.resets_at ? tr(lang, "limits_blocked_until",
                           { { "window", window }, { "time", when_text(w.resets_at, now, lang) } })
                                   : tr(lang, "limits_blocked", { { "window", window } }))
                    + "\n";
        }
        if (f.reached_holds)
            out += "  "
                + tr(lang, "limits_reached", { { "type", runtime::terminal_text(f.reached_type) } })
                + "\n";
        if (f.credits)
            out += "  " + credits_text(*f.credits, lang) + "\n";
    }
    if (!report.rows.empty()) {
        out += "\n";
        out += tr(lang,
                   grouping == LimitsGrouping::task          ? "limits_by_task"
                       : grouping == LimitsGrouping::project ? "limits_by_project"
                                                             : "limits_by_day")
            + "\n";
        for (const auto& r : report.rows) {
            std::string line = "  ";
            for (const auto& c : r.consumed) {
                line += (c.limit_id == "codex" ? "" : runtime::terminal_text(c.limit_id) + " ")
                    + window_label(c.window_minutes, lang) + " " + percent_text(c.percent, lang)
                    + "  ";
            }
            std::string name = r.key.empty() ? tr(lang, "limits_no_folder") : r.key;
            if (grouping == LimitsGrouping::task)
                name += "  " + (r.indexed ? r.title : tr(lang, "limits_untitled"));
            out += line + runtime::terminal_text(name) + "\n";
        }
    }
    if (report.ignored > 0)
        out += tr(lang, "limits_ignored", { { "count", std::to_string(report.ignored) } }) + "\n";
    return out;
}

} // namespace tarnwell::usage
