#pragma once
// A deterministic generator of realistic Codex data folders, for the benchmarks and the sample
// folder: a title index with repeated and broken lines, live and archived session files of
// lognormal sizes (some over 4 MiB, a few of tens of MiB) with token counts and rate-limit
// snapshots, the model of each task in turn_context lines, tool calls naming working folders, user
// messages naming folders and compacted lines, and working-folder trees with many small files,
// nested requested folders, links and a link loop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::sample {

struct GeneratorOptions {
    std::filesystem::path base; // the folder that receives codex/ and work/
    // Where the data says it lies (working folders in session lines); empty: base. Lets a caller
    // write into a temporary folder that it renames to this place afterwards.
    std::filesystem::path named_base;
    int tasks = 2000;
    double size_factor = 1.0; // scales every session file size
    std::uint64_t seed = 20250101;
    int projects = 60; // working-folder trees
    int files_per_project = 300;
    // Session file sizes before size_factor: lognormal around the median, some files drawn from
    // the heavy range instead, and every 700th task's first file from the big range.
    double median_bytes = 96.0 * 1024;
    double sigma = 1.4;
    double heavy_chance = 0.0;
    double heavy_min_mib = 16, heavy_max_mib = 49;
    double big_min_mib = 20, big_max_mib = 40;
    double max_mib = 64; // no file larger
    // Tasks begin at random instants in [start_ms, start_ms + span_ms) (Unix milliseconds), the
    // last one at last_task_ms when that is set.
    std::int64_t start_ms = 1748736000000LL; // 2025-06-01
    std::int64_t span_ms = 200LL * 86400000;
    std::optional<std::int64_t> last_task_ms;
    // What a scanner must cope with: broken and list lines in the title index, a title of invalid
    // UTF-8 dated in the future, missing working folders, token counts without figures, session
    // files of unindexed tasks and without a task id. Without them every task has its files,
    // tokens and an existing working folder.
    bool quirks = true;
    // Links between the working-folder trees and link loops; never made on Windows, where a link
    // needs a privilege that a user rarely has.
    bool links = true;
    // Tool calls and messages name the generated trees instead of E:\codex\projekt-N (folders
    // that exist nowhere, as on the machine the benchmark's data was modelled on).
    bool names_own_folders = false;
    // Task titles of the title index, task t titled titles[t % size]; empty: "Aufgabe t: " and
    // words of the text pool, as the benchmarks have them.
    std::vector<std::string> titles;
};

// Each task works with one model, named in a turn_context line at the start of each session file:
// mostly models that assets/prices.json prices, and for one task in sixteen (the sixth, the 22nd,
// …) this one, which it does not, so that a usage view shows priced and unpriced use.
inline constexpr std::string_view UNPRICED_MODEL = "gpt-6.4-codex-preview";

// Named shapes: "default" (the options above), "medium" (about 2,300 session files, 1.0 GiB) and
// "large" (about 2,190 session files, 4.8 GiB, median 1 MiB, about 260 files above 4 MiB, the
// largest 49 MiB). False for an unknown name.
bool apply_preset(const std::string& name, GeneratorOptions& options);

struct GeneratedFolder {
    std::filesystem::path codex_root;
    std::filesystem::path work_root;
    int session_files = 0;
    std::int64_t session_bytes = 0;
    int files_over_tail = 0; // session files larger than 4 MiB
    std::int64_t largest_file = 0;
    std::int64_t longest_first_line = 0;
    int work_folders = 0;
    int work_files = 0;
};

// Writes the folder below options.base (which must be empty or missing). Throws
// std::filesystem::filesystem_error naming a file that cannot be written.
GeneratedFolder generate_codex_folder(const GeneratorOptions& options);

// Reads the description that generate_codex_folder left in options.base, when one is there and
// was made with the same options.
bool load_generated_folder(const GeneratorOptions& options, GeneratedFolder& out);

} // namespace tarnwell::sample

namespace tarnwell {
// The benchmarks and their tests name the generator by the folder it lived in before.
namespace bench = sample;
} // namespace tarnwell
