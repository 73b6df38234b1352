#include "usage/task_usage.hpp"

#include "runtime/numbers.hpp"
#include "runtime/time.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace tarnwell::usage {

namespace {

void merge_days(std::vector<DayUsage>& into, const std::vector<DayUsage>& more) {
    std::vector<DayUsage> out;
    out.reserve(into.size() + more.size());
    std::size_t i = 0, j = 0;
    while (i < into.size() || j < more.size()) {
        if (j == more.size()
            || (i < into.size()
                && std::tie(into[i].date, into[i].model) < std::tie(more[j].date, more[j].model))) {
            out.push_back(std::move(into[i++]));
        } else if (i == into.size()
            || std::tie(more[j].date, more[j].model) < std::tie(into[i].date, into[i].model)) {
            out.push_back(more[j++]);
        } else {
            out.push_back(std::move(into[i++]));
            out.back().tokens += more[j++].tokens;
        }
    }
    into = std::move(out);
}

} // namespace

std::int64_t _time_of_file_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    constexpr std::string_view prefix = "rollout-";
    constexpr std::string_view form = "0000-00-00T00-00-00";
    if (!name.starts_with(prefix) || name.size() < prefix.size() + form.size())
        return 0;
    const std::string_view stamp = name.substr(prefix.size(), form.size());
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == '0' ? stamp[i] < '0' || stamp[i] > '9' : stamp[i] != form[i])
            return 0;
    const auto number = [&](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            n = n * 10 + (stamp[i] - '0');
        return n;
    };
    const runtime::CivilTime civil { number(0, 4), number(5, 2), number(8, 2), number(11, 2),
        number(14, 2), number(17, 2), 0 };
    try {
        // Codex names the file in local time. The offset in force then: first guessed from the
        // time taken as UTC, then taken again at the instant that gives.
        const int guess = runtime::to_local(runtime::from_civil(civil, 0).utc).offset_seconds;
        runtime::DateTime at = runtime::from_civil(civil, guess);
        if (const int offset = runtime::to_local(at.utc).offset_seconds; offset != guess)
            at = runtime::from_civil(civil, offset);
        return at.utc.time_since_epoch().count();
    } catch (const std::out_of_range&) { // no such day or time
        return 0;
    }
}

std::vector<TaskUsage> task_usage(const std::vector<FileUsage>& files) {
    std::unordered_map<std::string_view, std::size_t> slot;
    std::vector<std::vector<const FileUsage*>> grouped;
    std::vector<TaskUsage> out;
    for (const auto& f : files) {
        auto [it, added] = slot.emplace(f.task_id, out.size());
        if (added) {
            out.emplace_back().task_id = f.task_id;
            grouped.emplace_back();
        }
        grouped[it->second].push_back(&f);
    }
    for (std::size_t t = 0; t < out.size(); ++t) {
        // A first count whose time cannot be read would put its file before all others and make
        // a continued count look begun anew; the time in the file's name stands in for it.
        std::vector<std::pair<std::int64_t, const FileUsage*>> list;
        list.reserve(grouped[t].size());
        for (const FileUsage* f : grouped[t])
            list.emplace_back(
                f->counted && f->first_at_us == 0 ? _time_of_file_name(f->path) : f->first_at_us,
                f);
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return std::make_tuple(a.second->counted, a.first, std::string_view(a.second->path))
                < std::make_tuple(b.second->counted, b.first, std::string_view(b.second->path));
        });
        TaskUsage& task = out[t];
        task.files = static_cast<std::int64_t>(list.size());
        for (const auto& [first_at, f] : list) {
            if (task.cwd.empty())
                task.cwd = f->cwd;
            task.restarts = runtime::saturating_add(task.restarts, f->restarts);
            task.skipped_lines = runtime::saturating_add(task.skipped_lines, f->skipped_lines);
            merge_days(task.days, f->days);
            if (!f->counted)
                continue;
            if (task.counted) {
                if (f->first.any_below(task.last)) {
                    ++task.restarts;
                } else {
                    // The file's first step was counted from zero; it continues the task's count,
                    // so only what lies above the earlier file's last counters is new.
                    const auto bucket = std::lower_bound(task.days.begin(), task.days.end(),
                        std::tie(f->first_date, f->first_model),
                        [](const DayUsage& d, const auto& key) {
                            return std::tie(d.date, d.model) < key;
                        });
                    if (bucket != task.days.end() && bucket->date == f->first_date
                        && bucket->model == f->first_model) {
                        bucket->tokens = bucket->tokens.above(task.last);
                        if (bucket->tokens.empty())
                            task.days.erase(bucket);
                    }
                }
            }
            task.last = f->last;
            task.counted = true;
        }
    }
    return out;
}

} // namespace tarnwell::usage
