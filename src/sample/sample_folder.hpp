#pragma once
// The sample folder for a first start without Codex data: a small generated Codex data folder with
// the working folders it names, written below the program's cache folder (never into a Codex
// folder) and marked, so that it is scanned like real data and shown as a sample.

#include "runtime/time.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::sample {

// The file in the sample's Codex folder that marks it.
inline constexpr std::string_view MARKER_NAME = "TARNWELL-SAMPLE";
inline constexpr std::uint64_t SAMPLE_SEED = 20250101;
// Indexed tasks in the sample; each has at least one session file with token counts.
inline constexpr int SAMPLE_TASKS = 36;

struct SampleSettings {
    // The language the sample is written for ("de", "en"; regional forms allowed): its task titles
    // are in it. The window passes its own at the moment it writes the sample.
    std::string language = "de";
    // The Codex folder the program reads (missing or empty on a first start). The sample never
    // lies in it and never holds it, unless it is an earlier sample's own Codex folder, which a
    // new sample replaces. Empty: nothing to compare.
    std::filesystem::path codex_root {};
    // The tasks lie in the four weeks before it, the newest an hour before, so that usage and
    // limits show recent data.
    runtime::DateTime now = runtime::now_utc();
    std::uint64_t seed = SAMPLE_SEED;
};

// Where write_sample_folder puts the sample: cache_folder / "sample" (its Codex folder is the
// "codex" folder in it).
std::filesystem::path sample_folder(const std::filesystem::path& cache_folder);

// Writes the sample to sample_folder(cache_folder) and returns its Codex folder; the same
// settings give the same files. See write_sample_folder_at.
std::filesystem::path write_sample_folder(
    const std::filesystem::path& cache_folder, const SampleSettings& settings = {});

// The same at `target`, which must lie below cache_folder, must not be inside a Codex folder (a
// folder above it holding session_index.jsonl) and must neither lie in settings.codex_root nor
// hold it; what stands at the target must be an earlier sample or an empty folder. The sample is
// written into a fresh temporary folder beside the target and renamed into place, so a sample that
// is there is always whole; an earlier one is replaced. Throws std::filesystem::filesystem_error:
// for a refused target with std::errc::operation_not_permitted, else what the file system said.
std::filesystem::path write_sample_folder_at(const std::filesystem::path& cache_folder,
    const std::filesystem::path& target, const SampleSettings& settings = {});

// The sample's task titles in a language ("de", else English), as many as it has tasks.
const std::vector<std::string>& sample_titles(std::string_view language);

// Where the current exports go while a sample's Codex folder is read: "data" in the sample folder,
// beside that Codex folder, so the user's own exports keep the user's own tasks.
std::filesystem::path sample_exports_folder(const std::filesystem::path& codex_root);

// Whether a Codex folder is a sample's (holds the marker).
bool is_sample_folder(const std::filesystem::path& codex_root);

} // namespace tarnwell::sample
