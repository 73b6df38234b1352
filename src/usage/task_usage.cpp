#include "usage/task_usage.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace tarnwell::usage {

namespace {

void subtract(Counters& a, const Counters& b) {
    a.input_tokens -= b.input_tokens;
    a.cached_input_tokens -= b.cached_input_tokens;
    a.output_tokens -= b.output_tokens;
    a.reasoning_output_tokens -= b.reasoning_output_tokens;
    a.total_tokens -= b.total_tokens;
}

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
        auto& list = grouped[t];
        std::stable_sort(list.begin(), list.end(), [](const FileUsage* a, const FileUsage* b) {
            return std::make_tuple(a->counted, a->first_at_us, std::string_view(a->path))
                < std::make_tuple(b->counted, b->first_at_us, std::string_view(b->path));
        });
        TaskUsage& task = out[t];
        task.files = static_cast<std::int64_t>(list.size());
        for (const FileUsage* f : list) {
            if (task.cwd.empty())
                task.cwd = f->cwd;
            task.restarts += f->restarts;
            task.skipped_lines += f->skipped_lines;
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
                        subtract(bucket->tokens, task.last);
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
