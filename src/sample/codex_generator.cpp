#include "sample/codex_generator.hpp"

#include "runtime/json_text.hpp"
#include "runtime/text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::sample {

namespace {

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed) { }
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    bool chance(double p) { return uniform() < p; }
    double normal() {
        const double u1 = std::max(uniform(), 1e-300);
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    double lognormal(double median, double sigma) { return median * std::exp(sigma * normal()); }

private:
    std::uint64_t state_;
};

std::string hex(Random& r, int digits) {
    static const char* h = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < digits; ++i)
        s += h[r.below(16)];
    return s;
}

std::string uuid(Random& r) {
    return "019" + hex(r, 5) + "-" + hex(r, 4) + "-7" + hex(r, 3) + "-8" + hex(r, 3) + "-"
        + hex(r, 12);
}

// A pool of JSON-ready text (no quotes, backslashes only as escaped line breaks, some non-ASCII)
// with the offsets where a slice may start or end without cutting a character or an escape.
class TextPool {
public:
    explicit TextPool(Random& r) {
        static const char* words[] = { "der", "die", "das", "und", "Tests", "prüfen", "Ordner",
            "function", "return", "const", "std::string", "größer", "Übersicht", "value", "index",
            "src/main.cpp", "error:", "warning:", "build", "passed", "failed", "ms", "€", "naïve",
            "async", "await", "import", "from", "module", "line", "42", "1024", "0x1F", "TODO",
            "Zusammenfassung", "cargo", "npm", "run", "lint", "diff", "--git", "a/b", "@@", "+",
            "-" };
        constexpr std::size_t n = sizeof words / sizeof *words;
        while (text_.size() < (2u << 20)) {
            cuts_.push_back(text_.size());
            text_ += words[r.below(n)];
            text_ += r.chance(0.08) ? "\\n" : " ";
        }
        cuts_.push_back(text_.size());
    }
    // About `length` bytes of text starting at a random word.
    std::string_view slice(Random& r, std::size_t length) {
        length = std::min(length, text_.size() / 2);
        const std::size_t first = cuts_[r.below(cuts_.size() / 2)];
        const auto end_it = std::lower_bound(cuts_.begin(), cuts_.end(), first + length);
        const std::size_t last = end_it == cuts_.end() ? text_.size() : *end_it;
        return std::string_view(text_).substr(first, last - first);
    }

private:
    std::string text_;
    std::vector<std::size_t> cuts_;
};

// Models of the shipped price table that Codex has worked with; the newer ones more often.
constexpr std::array<std::string_view, 8> PRICED_MODELS { "gpt-6.2-sol", "gpt-6.1-sol",
    "gpt-6.1-sol", "gpt-6.1-terra", "gpt-5.5", "gpt-5.3-codex", "gpt-5.3-codex", "gpt-5.4-mini" };

// A stream of its own per task, so that the model leaves every other byte as it was.
std::string_view model_of_task(std::uint64_t seed, int task) {
    if (task % 16 == 5)
        return UNPRICED_MODEL;
    Random pick(seed ^ (0xD1B54A32D192ED03ULL * static_cast<std::uint64_t>(task + 1)));
    return PRICED_MODELS[pick.below(PRICED_MODELS.size())];
}

std::string iso_millis(std::int64_t ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> t { milliseconds { ms } };
    const auto day = floor<days>(t);
    const year_month_day ymd { day };
    const hh_mm_ss hms { t - day };
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
        unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
        int(hms.minutes().count()), int(hms.seconds().count()), int(hms.subseconds().count()));
    return b;
}

std::string file_stamp(std::int64_t ms) {
    std::string s = iso_millis(ms).substr(0, 19);
    std::replace(s.begin(), s.end(), ':', '-');
    return s;
}

std::string windows_project(int k) {
    return "E:\\\\codex\\\\projekt-" + std::to_string(k);
}

// The same text escaped once more, for a JSON text inside a JSON string.
std::string twice_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\\')
            out += '\\';
    }
    return out;
}

// The contents of a JSON string holding the text, without its quotes.
std::string json_inner(std::string_view text) {
    std::string quoted;
    runtime::append_json_string(quoted, text);
    return quoted.substr(1, quoted.size() - 2);
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out)
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

struct Session {
    Random& r;
    TextPool& pool;
    std::string out;
    std::int64_t clock;
    int ordinal = 0;
    std::int64_t total_tokens = 0;
    bool quirks = true;
    // The trees that lines name (JSON string contents), or none for the E:\codex names; with
    // them, tool calls work in the session's own folder (workdir, its path text).
    const std::vector<std::string>* own_folders = nullptr;
    std::string workdir {};

    std::string project_text(int k) const {
        return own_folders ? (*own_folders)[static_cast<std::size_t>(k)] : windows_project(k);
    }

    std::string head(const char* type) {
        clock += 50 + static_cast<std::int64_t>(r.below(20000));
        return "{\"timestamp\":\"" + iso_millis(clock) + "\",\"ordinal\":"
            + std::to_string(ordinal++) + ",\"type\":\"" + type + "\",\"payload\":";
    }
    void meta(const std::string& id, const std::string& cwd) {
        out += head("session_meta");
        out += "{\"account_scoped\":true,\"session_id\":\"" + id + "\",\"id\":\"" + id
            + "\",\"timestamp\":\"" + iso_millis(clock) + "\",\"cwd\":\"" + cwd
            + "\",\"runtime_workspace_roots\":[\"" + cwd
            + "\"],\"originator\":\"codex_vscode\",\"cli_version\":\"0.177.3\",\"source\":"
              "\"vscode\","
              "\"model_provider\":\"openai\",\"base_instructions\":{\"text\":\"";
        out += pool.slice(r, 20000 + r.below(4000));
        out += "\"},\"history_mode\":\"paginated\"}}\n";
    }
    // The model in force for the lines after it, at the session's clock and without a draw.
    // Returns its length.
    std::size_t turn_context(const std::string& cwd, std::string_view model) {
        const std::size_t before = out.size();
        out += "{\"timestamp\":\"" + iso_millis(clock) + "\",\"ordinal\":"
            + std::to_string(ordinal++) + ",\"type\":\"turn_context\",\"payload\":{\"cwd\":\"" + cwd
            + "\",\"approval_policy\":\"on-request\",\"sandbox_policy\":{\"type\":"
              "\"workspace-write\"},\"model\":\""
            + std::string(model) + "\",\"effort\":\"medium\",\"summary\":\"auto\"}}\n";
        return out.size() - before;
    }
    void user_message(int projects, const std::string& cwd) {
        out += head("response_item");
        out += "{\"type\":\"message\",\"id\":\"msg_" + hex(r, 16)
            + "\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"";
        const std::size_t kind = r.below(4);
        if (kind == 0)
            out += "<environment_context><cwd>" + cwd + "</cwd></environment_context>";
        else if (kind == 1)
            out += "Bitte arbeite im Ordner " + project_text(static_cast<int>(r.below(projects)))
                + " und prüfe danach die Tests. ";
        out += pool.slice(r, static_cast<std::size_t>(std::min(200000.0, r.lognormal(400, 1.2))));
        out += "\"}]}}\n";
    }
    void function_call(int projects) {
        if (own_folders) {
            call_in_own_folder();
            return;
        }
        out += head("response_item");
        out += "{\"type\":\"function_call\",\"id\":\"fc_" + hex(r, 16)
            + "\",\"name\":\"exec_command\",\"arguments\":\"{\\\"cmd\\\":\\\"rg -n value "
              "src\\\",\\\"workdir\\\":\\\""
            + (r.chance(0.7) ? twice_escaped(windows_project(static_cast<int>(r.below(projects))))
                        + "\\\\\\\\app"
                             : std::string("/home/user/projekt"))
            + "\\\"}\",\"call_id\":\"call_" + hex(r, 12) + "\"}}\n";
    }
    void call_in_own_folder() {
        out += head("response_item");
        std::string arguments = "{\"cmd\":\"rg -n value src\",\"workdir\":";
        runtime::append_json_string(arguments, workdir);
        arguments += "}";
        out += "{\"type\":\"function_call\",\"id\":\"fc_" + hex(r, 16)
            + "\",\"name\":\"exec_command\",\"arguments\":";
        runtime::append_json_string(out, arguments);
        out += ",\"call_id\":\"call_" + hex(r, 12) + "\"}}\n";
    }
    void function_output() {
        out += head("response_item");
        out += "{\"type\":\"function_call_output\",\"call_id\":\"call_" + hex(r, 12)
            + "\",\"output\":\"";
        out += pool.slice(r, static_cast<std::size_t>(std::min(400000.0, r.lognormal(2500, 1.4))));
        out += "\"}}\n";
    }
    void custom_tool(int projects) {
        out += head("response_item");
        // Two draws in one expression: the order the compiler gives them is part of the
        // benchmark's bytes, so that expression stays as it was.
        if (own_folders) {
            out += "{\"type\":\"custom_tool_call\",\"id\":\"ctc_" + hex(r, 12)
                + "\",\"name\":\"apply_patch\",\"input\":\"*** Begin Patch\\n*** Update File: "
                  "src/main.cpp\\n";
            out += "workdir: \\\"" + project_text(static_cast<int>(r.below(projects))) + "\\\"\\n";
        } else {
            out += "{\"type\":\"custom_tool_call\",\"id\":\"ctc_" + hex(r, 12)
                + "\",\"name\":\"apply_patch\",\"input\":\"*** Begin Patch\\n*** Update File: "
                  "src/main.cpp\\n"
                + "workdir: \\\"" + windows_project(static_cast<int>(r.below(projects)))
                + "\\\"\\n";
        }
        out += pool.slice(r, 1500);
        out += "\\n*** End Patch\"}}\n";
    }
    void reasoning() {
        out += head("response_item");
        out += "{\"type\":\"reasoning\",\"summary\":[],\"encrypted_content\":\"gAAAAA";
        for (std::size_t i = 0, n = 1000 + r.below(6000); i < n; ++i)
            out += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[r.below(64)];
        out += "\"}}\n";
    }
    void token_count() {
        const std::int64_t last = 2000 + static_cast<std::int64_t>(r.below(150000));
        total_tokens += last;
        const auto n = [](std::int64_t v) { return std::to_string(v); };
        const std::string usage_total = "{\"input_tokens\":" + n(total_tokens * 9 / 10)
            + ",\"cached_input_tokens\":" + n(total_tokens / 2) + ",\"cache_write_input_tokens\":0,"
            + "\"output_tokens\":" + n(total_tokens / 10) + ",\"reasoning_output_tokens\":"
            + n(total_tokens / 30) + ",\"total_tokens\":" + n(total_tokens) + "}";
        const std::string usage_last = "{\"input_tokens\":" + n(last * 9 / 10)
            + ",\"cached_input_tokens\":0,\"cache_write_input_tokens\":0,\"output_tokens\":"
            + n(last / 10) + ",\"reasoning_output_tokens\":0,\"total_tokens\":" + n(last) + "}";
        out += head("event_msg");
        if (r.chance(0.01) && quirks) {
            out += "{\"type\":\"token_count\",\"info\":null,\"rate_limits\":null}}\n";
            return;
        }
        out += "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + usage_total
            + ",\"last_token_usage\":" + usage_last
            + ",\"last_usage_includes_reasoning\":false,\"model_context_window\":258400},"
              "\"rate_limits\":"
            + rate_limits() + "}}\n";
    }
    // The account's windows as Codex reports them: the 5-hour and the weekly window fill up over
    // each period of the clock and reset at its end, in whole percents.
    std::string rate_limits() const {
        const std::int64_t minute = clock / 60000;
        const auto window = [&](std::int64_t minutes) {
            const std::int64_t into = ((minute % minutes) + minutes) % minutes;
            const std::int64_t resets_at = (minute - into + minutes) * 60;
            return "{\"used_percent\":" + std::to_string(into * 100 / minutes)
                + ".0,\"window_minutes\":" + std::to_string(minutes)
                + ",\"resets_at\":" + std::to_string(resets_at) + "}";
        };
        return "{\"limit_id\":\"codex\",\"limit_name\":null,\"primary\":" + window(300)
            + ",\"secondary\":" + window(10080)
            + ",\"credits\":null,\"plan_type\":\"plus\",\"rate_limit_reached_type\":null}";
    }
    void compacted(int projects) {
        out += head("compacted");
        out += "{\"message\":\"";
        out += pool.slice(r, 3000);
        out += "\",\"replacement_history\":[";
        for (int i = 0; i < 3; ++i) {
            if (i)
                out += ',';
            out += "{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\","
                   "\"text\":\"Weiter in "
                + project_text(static_cast<int>(r.below(projects))) + " bitte. ";
            out += pool.slice(r, 300);
            out += "\"}]}";
        }
        out += "],\"window_number\":1}}\n";
    }
    void world_state() {
        out += head("world_state");
        out += "{\"open_files\":[],\"note\":\"";
        out += pool.slice(r, 200);
        out += "\"}}\n";
    }
};

// Changes with what the generator writes, so that a folder of an older generator is made anew.
constexpr int generator_version = 4;

nlohmann::json shape_of(const GeneratorOptions& o) {
    nlohmann::json shape = { generator_version, o.median_bytes, o.sigma, o.heavy_chance,
        o.heavy_min_mib, o.heavy_max_mib, o.big_min_mib, o.big_max_mib, o.max_mib };
    // Only options away from the benchmark's add to the shape, so its folders stay valid.
    const GeneratorOptions plain;
    if (o.start_ms != plain.start_ms || o.span_ms != plain.span_ms || o.last_task_ms
        || o.quirks != plain.quirks || o.links != plain.links
        || o.names_own_folders != plain.names_own_folders || !o.titles.empty())
        shape.push_back({ { "start_ms", o.start_ms }, { "span_ms", o.span_ms },
            { "last_task_ms", o.last_task_ms ? nlohmann::json(*o.last_task_ms) : nlohmann::json() },
            { "quirks", o.quirks }, { "links", o.links },
            { "names_own_folders", o.names_own_folders }, { "titles", o.titles } });
    return shape;
}

#ifdef _WIN32
constexpr bool LINKS_POSSIBLE = false;
#else
constexpr bool LINKS_POSSIBLE = true;
#endif

} // namespace

bool apply_preset(const std::string& name, GeneratorOptions& o) {
    if (name == "default")
        return true;
    if (name == "medium") {
        o.tasks = 2000;
        o.median_bytes = 175.0 * 1024;
        o.sigma = 1.3;
        return true;
    }
    if (name == "large") {
        o.tasks = 1900;
        o.median_bytes = 0.95 * 1048576;
        o.sigma = 1.2;
        o.heavy_chance = 0.012;
        o.heavy_min_mib = 16;
        o.heavy_max_mib = 49;
        o.big_min_mib = 48;
        o.big_max_mib = 49;
        o.max_mib = 49;
        return true;
    }
    return false;
}

GeneratedFolder generate_codex_folder(const GeneratorOptions& o) {
    Random r(o.seed);
    TextPool pool(r);
    GeneratedFolder g;
    g.codex_root = o.base / "codex";
    g.work_root = o.base / "work";
    const fs::path named_work = (o.named_base.empty() ? o.base : o.named_base) / "work";
    fs::create_directories(g.codex_root);
    std::vector<std::string> own_folders;
    if (o.names_own_folders)
        for (int k = 0; k < o.projects; ++k)
            own_folders.push_back(
                json_inner(runtime::path_to_utf8(named_work / ("projekt-" + std::to_string(k)))));

    // Working-folder trees: nested folders of small files, links between trees and a loop.
    for (int k = 0; k < o.projects; ++k) {
        const fs::path project = g.work_root / ("projekt-" + std::to_string(k));
        static const char* folders[] = { "", "src", "src/core", "src/core/detail", "web", "web/css",
            "web/assets/img", "docs", "tests", "build/obj" };
        // A task's folder must exist even where a small tree drew no file for it.
        if (!o.quirks)
            for (const char* folder : folders)
                fs::create_directories(project / folder);
        for (int f = 0; f < o.files_per_project; ++f) {
            const fs::path folder = project / folders[r.below(10)];
            const auto size = static_cast<std::size_t>(std::min(200000.0, r.lognormal(1500, 1.3)));
            write_file(folder / ("file-" + std::to_string(f) + ".txt"), std::string(size, 'w'));
            ++g.work_files;
        }
        g.work_folders += 1;
        if (!o.links || !LINKS_POSSIBLE)
            continue;
        std::error_code ec;
        fs::create_directory_symlink(
            g.work_root / ("projekt-" + std::to_string((k + 1) % o.projects)),
            project / "link-to-next", ec);
        if (k % 10 == 5)
            fs::create_directory_symlink(project, project / "src" / "loop", ec);
    }

    const std::int64_t start_ms = o.start_ms;
    std::string index;
    std::vector<std::string> ids;
    for (int t = 0; t < o.tasks; ++t) {
        const std::string id = uuid(r);
        ids.push_back(id);
        std::int64_t clock
            = start_ms + static_cast<std::int64_t>(r.below(static_cast<std::size_t>(o.span_ms)));
        if (o.last_task_ms && t == o.tasks - 1)
            clock = *o.last_task_ms;
        // Most tasks share a few popular trees; some name nested folders or missing ones.
        const int project = static_cast<int>(std::min<double>(o.projects - 1, r.lognormal(4, 1.2)));
        fs::path cwd_path = named_work / ("projekt-" + std::to_string(project));
        if (r.chance(0.2))
            cwd_path /= "web";
        if (r.chance(0.1) && o.quirks)
            cwd_path = named_work / ("missing-" + std::to_string(t));
        const std::string workdir = runtime::path_to_utf8(cwd_path);
        const std::string cwd = json_inner(workdir);
        // Drawn with given titles too, so that they change nothing else.
        const std::string_view words = pool.slice(r, 40);
        const std::string title = o.titles.empty()
            ? "Aufgabe " + std::to_string(t) + ": " + std::string(words)
            : json_inner(o.titles[static_cast<std::size_t>(t) % o.titles.size()]);
        index += "{\"id\":\"" + id + "\",\"thread_name\":\"" + title + "\",\"updated_at\":\""
            + iso_millis(clock).substr(0, 23) + "208742Z\"}\n";
        // A given title stays what it is when the task is renamed.
        if (r.chance(0.1))
            index += "{\"id\":\"" + id + "\",\"thread_name\":\""
                + (o.titles.empty() ? "Umbenannt " + std::to_string(t) : title)
                + "\",\"updated_at\":\"" + iso_millis(clock + 3600000) + "\"}\n";
        if (r.chance(0.01) && o.quirks)
            index += "{\"id\":\"" + id + "\",\"thread_name\":\"kaputt\n";
        if (r.chance(0.005) && o.quirks)
            index += "[\"" + id + "\"]\n";
        if (t == 7 && o.quirks)
            index += "{\"id\":\"" + id
                + "\",\"thread_name\":\"caf\xe9 "
                  "ung\xfcltig\",\"updated_at\":\"2027-01-01T00:00:00Z\"}\n";

        const std::string_view model = model_of_task(o.seed, t);
        const int files = r.chance(0.1) ? 2 : 1;
        const bool archived = r.chance(0.15);
        std::int64_t carried_tokens = 0;
        for (int f = 0; f < files; ++f) {
            double target = r.lognormal(o.median_bytes, o.sigma);
            if (o.heavy_chance > 0 && r.chance(o.heavy_chance))
                target = (o.heavy_min_mib + r.uniform() * (o.heavy_max_mib - o.heavy_min_mib))
                    * 1048576.0;
            if (t % 700 == 350 && f == 0)
                target = (o.big_min_mib
                             + static_cast<double>(r.below(static_cast<std::size_t>(
                                 std::max(1.0, o.big_max_mib - o.big_min_mib)))))
                    * 1048576.0;
            target = std::min(target * o.size_factor, o.max_mib * 1048576.0);
            Session s { r, pool, {}, clock };
            s.quirks = o.quirks;
            if (o.names_own_folders) {
                s.own_folders = &own_folders;
                s.workdir = workdir;
            }
            // Every other task's second file goes on with the first one's counters, as a
            // resumed session of today's Codex does; the others begin a new count, as older
            // versions did.
            if (f == 1 && t % 2 == 0)
                s.total_tokens = carried_tokens;
            s.out.reserve(static_cast<std::size_t>(target) + 600000);
            s.meta(id, cwd);
            const std::size_t first_line = s.out.size();
            // Not counted against the target, so the other lines and the sizes stay what they
            // were without models.
            const std::size_t model_line = s.turn_context(cwd, model);
            while (static_cast<double>(s.out.size() - model_line) < target) {
                const std::size_t kind = r.below(100);
                if (kind < 30)
                    s.function_output();
                else if (kind < 42)
                    s.function_call(o.projects);
                else if (kind < 55)
                    s.token_count();
                else if (kind < 65)
                    s.reasoning();
                else if (kind < 75)
                    s.user_message(o.projects, cwd);
                else if (kind < 82)
                    s.custom_tool(o.projects);
                else if (kind < 83)
                    s.compacted(o.projects);
                else
                    s.world_state();
            }
            s.token_count();
            clock = s.clock;
            carried_tokens = s.total_tokens;
            const std::string suffix = f == 0 ? "" : "_" + uuid(r);
            const std::string stamp = file_stamp(clock);
            const std::string name = "rollout-" + stamp + "-" + id + suffix + ".jsonl";
            const fs::path path = archived ? g.codex_root / "archived_sessions" / name
                                           : g.codex_root / "sessions" / stamp.substr(0, 4)
                    / stamp.substr(5, 2) / stamp.substr(8, 2) / name;
            write_file(path, s.out);
            ++g.session_files;
            g.session_bytes += static_cast<std::int64_t>(s.out.size());
            g.largest_file
                = std::max<std::int64_t>(g.largest_file, static_cast<std::int64_t>(s.out.size()));
            g.longest_first_line = std::max<std::int64_t>(
                g.longest_first_line, static_cast<std::int64_t>(first_line));
            if (s.out.size() > 4194304)
                ++g.files_over_tail;
        }
    }
    // Files of tasks that are not indexed, and files without a task id in their name.
    for (int i = 0; o.quirks && i < o.tasks / 20; ++i) {
        Session s { r, pool, {}, start_ms };
        const std::string id = uuid(r);
        s.meta(id, "/home/user/unindexed");
        s.turn_context("/home/user/unindexed", model_of_task(o.seed, o.tasks + i));
        s.token_count();
        const std::string name
            = i % 5 == 0 ? "notes-" + std::to_string(i) + ".jsonl" : "rollout-" + id + ".jsonl";
        write_file(g.codex_root / "sessions" / "2025" / "06" / "01" / name, s.out);
        ++g.session_files;
        g.session_bytes += static_cast<std::int64_t>(s.out.size());
    }
    write_file(g.codex_root / "session_index.jsonl", index);

    nlohmann::json description
        = { { "tasks", o.tasks }, { "size_factor", o.size_factor }, { "seed", o.seed },
              { "projects", o.projects }, { "files_per_project", o.files_per_project },
              { "shape", shape_of(o) }, { "session_files", g.session_files },
              { "session_bytes", g.session_bytes }, { "files_over_tail", g.files_over_tail },
              { "largest_file", g.largest_file }, { "longest_first_line", g.longest_first_line },
              { "work_folders", g.work_folders }, { "work_files", g.work_files } };
    write_file(o.base / "generated.json", description.dump(2));
    return g;
}

bool load_generated_folder(const GeneratorOptions& o, GeneratedFolder& g) {
    std::ifstream in(o.base / "generated.json");
    if (!in)
        return false;
    const auto d = nlohmann::json::parse(in, nullptr, false);
    if (d.is_discarded() || d.value("tasks", -1) != o.tasks
        || d.value("size_factor", -1.0) != o.size_factor
        || d.value("seed", std::uint64_t { 0 }) != o.seed || d.value("projects", -1) != o.projects
        || d.value("files_per_project", -1) != o.files_per_project
        || d.value("shape", nlohmann::json()) != shape_of(o))
        return false;
    g.codex_root = o.base / "codex";
    g.work_root = o.base / "work";
    g.session_files = d.value("session_files", 0);
    g.session_bytes = d.value("session_bytes", std::int64_t { 0 });
    g.files_over_tail = d.value("files_over_tail", 0);
    g.largest_file = d.value("largest_file", std::int64_t { 0 });
    g.longest_first_line = d.value("longest_first_line", std::int64_t { 0 });
    g.work_folders = d.value("work_folders", 0);
    g.work_files = d.value("work_files", 0);
    return true;
}

} // namespace tarnwell::sample
