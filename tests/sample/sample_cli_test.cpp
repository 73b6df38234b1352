// tarnwell-cli sample, run as a child process: it prints the sample's Codex folder, which
// tarnwell-cli scan then reads, its titles in the user's language; a refused place (also one in
// the Codex folder read) fails with the reason in the user's language.

#include "runtime/text.hpp"
#include "sample/sample_folder.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::sample {
namespace {

using tarnwell::testing::run_program;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

std::vector<std::string> env_for(
    const TempDir& dir, const std::string& language = "en", const fs::path& codex_root = {}) {
    // Nothing may land in the checkout: the program folder is the test's folder.
    return { "TARNWELL_PROGRAM_DIR=" + runtime::path_to_utf8(dir.path()),
        "TARNWELL_CODEX_ROOT=" + runtime::path_to_utf8(codex_root),
        "CODEX_HOME=", "TARNWELL_CACHE=", "TARNWELL_LANGUAGE=" + language };
}

// The printed path without its line end.
std::string printed_path(std::string out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(SampleCli, PrintsTheSampleBesideTheSummaryCacheAndScanReadsIt) {
    TempDir dir;
    const auto sample = run_program(TARNWELL_CLI_PATH, { "sample" }, env_for(dir));
    ASSERT_EQ(sample.exit_code, 0) << sample.err;
    const std::string root = printed_path(sample.out);
    // One line: the path and nothing else, for a shell's command substitution.
    EXPECT_EQ(root.find('\n'), std::string::npos) << sample.out;
    EXPECT_TRUE(is_sample_folder(runtime::path_from_utf8(root))) << root;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(
        runtime::path_from_utf8(root), dir / ".cache" / "tarnwell" / "sample" / "codex", ec))
        << root;

    const auto scan
        = run_program(TARNWELL_CLI_PATH, { "scan", "--codex-root", root, "--json" }, env_for(dir));
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    const auto out = nlohmann::json::parse(scan.out);
    EXPECT_EQ(out["indexed_tasks"], SAMPLE_TASKS);
    EXPECT_TRUE(out["errors"].empty()) << out["errors"].dump();
    ASSERT_EQ(out["tasks"].size(), static_cast<std::size_t>(SAMPLE_TASKS));
    for (const auto& task : out["tasks"])
        EXPECT_GT(task["total_tokens"].get<std::int64_t>(), 0) << task["title"];
}

TEST(SampleCli, TheCacheOptionPlacesTheSampleBesideThatFile) {
    TempDir dir;
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "sample", "--cache", runtime::path_to_utf8(dir / "elsewhere" / "summaries.json") },
        env_for(dir));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(
        runtime::path_from_utf8(printed_path(r.out)), dir / "elsewhere" / "sample" / "codex", ec))
        << r.out;
    EXPECT_FALSE(fs::exists(dir / ".cache" / "tarnwell" / "sample"));
}

TEST(SampleCli, ARefusedPlaceFailsWithTheReasonInTheUsersLanguage) {
    struct Case {
        const char* language;
        const char* text;
    };
    for (const Case c : { Case { "en", "The sample folder could not be written: " },
             Case { "de", "Der Beispielordner konnte nicht angelegt werden: " } }) {
        SCOPED_TRACE(c.language);
        TempDir dir;
        // The cache file inside a Codex folder: the sample would land in it.
        write_bytes(dir / "codex" / "session_index.jsonl", "");
        const auto r = run_program(TARNWELL_CLI_PATH,
            { "sample", "--cache", runtime::path_to_utf8(dir / "codex" / "summaries.json") },
            env_for(dir, c.language));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(std::string("tarnwell-cli sample: ") + c.text), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "codex" / "sample"));
    }
}

TEST(SampleCli, TheTitlesAreInTheUsersLanguage) {
    for (const char* language : { "de", "en" }) {
        SCOPED_TRACE(language);
        TempDir dir;
        const auto sample = run_program(TARNWELL_CLI_PATH, { "sample" }, env_for(dir, language));
        ASSERT_EQ(sample.exit_code, 0) << sample.err;
        const auto scan = run_program(TARNWELL_CLI_PATH,
            { "scan", "--codex-root", printed_path(sample.out), "--json" }, env_for(dir, language));
        ASSERT_EQ(scan.exit_code, 0) << scan.err;
        std::vector<std::string> titles;
        const auto document = nlohmann::json::parse(scan.out);
        for (const auto& task : document.at("tasks"))
            titles.push_back(task["title"].get<std::string>());
        std::vector<std::string> expected = sample_titles(language);
        std::sort(titles.begin(), titles.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(titles, expected);
    }
}

TEST(SampleCli, ThePlaceIsRefusedInTheEmptyCodexFolderRead) {
    TempDir dir;
    // Codex installed, nothing written yet: no index gives the folder away.
    fs::create_directories(dir / "codex");
    const auto r = run_program(TARNWELL_CLI_PATH,
        { "sample", "--cache", runtime::path_to_utf8(dir / "codex" / "summaries.json") },
        env_for(dir, "en", dir / "codex"));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("tarnwell-cli sample: The sample folder could not be written: "),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "codex"));
}

} // namespace
} // namespace tarnwell::sample
