// tarnwell-cli scan --export FORMATS --out DIR on a small Codex folder.

#include "readers.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace fs = std::filesystem;
using namespace tarnwell::testing;

namespace {

constexpr const char* TASK_ID = "0195a3c4-1111-7aaa-8bbb-0123456789ab";

class ScanExport : public ::testing::Test {
protected:
    void SetUp() override {
        // A title with separators, markup, a tab, CR LF, an emoji and a control character.
        write_bytes(dir / "codex" / "session_index.jsonl",
            std::string("{\"id\":\"") + TASK_ID
                + "\",\"thread_name\":\"Plan; a & b <c> \\\"q\\\"\\tT\\r\\nZeile 😀 \\u0001x\","
                  "\"updated_at\":\"2025-03-01T10:00:00Z\"}\n");
        write_bytes(dir / "codex" / "sessions" / "2025" / "03" / "01"
                / (std::string("rollout-2025-03-01T10-00-00-") + TASK_ID + ".jsonl"),
            std::string("{\"timestamp\":\"2025-03-01T10:00:00.000Z\",\"type\":\"session_meta\","
                        "\"payload\":{\"id\":\"")
                + TASK_ID + "\",\"cwd\":" + nlohmann::json((dir / "work").string()).dump()
                + "}}\n"
                  "{\"timestamp\":\"2025-03-01T10:05:00.000Z\",\"type\":\"event_msg\",\"payload\":"
                  "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":100,"
                  "\"cached_input_tokens\":50,\"output_tokens\":20,\"reasoning_output_tokens\":5,"
                  "\"total_tokens\":120},\"last_token_usage\":{\"input_tokens\":80,"
                  "\"cached_input_tokens\":0,\"output_tokens\":10,\"reasoning_output_tokens\":0,"
                  "\"total_tokens\":90},\"model_context_window\":1000}}}\n");
        write_bytes(dir / "work" / "a.txt", "abc");
    }

    ProcessOutput scan(
        const std::vector<std::string>& extra, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> args { "scan", "--codex-root", (dir / "codex").string(), "--cache",
            (dir / "cache.json").string() };
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env { "TARNWELL_PROGRAM_DIR=" + (dir / "program").string() };
        env.insert(env.end(), environment.begin(), environment.end());
        return run_program(TARNWELL_CLI_PATH, args, env);
    }

    std::vector<std::string> files_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

} // namespace

TEST_F(ScanExport, AllWritesSixFilesWithOneTimeStampedName) {
    const auto run = scan({ "--export", "all", "--out", (dir / "out" / "new").string() });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto names = files_in(dir / "out" / "new");
    ASSERT_EQ(names.size(), 6u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(names[0], m, std::regex(R"((codex-aufgaben-\d{8}-\d{6})\.csv)")))
        << names[0];
    const std::string base = m[1];
    EXPECT_EQ(names,
        (std::vector<std::string> { base + ".csv", base + ".json", base + ".ods", base + ".txt",
            base + ".xls", base + ".xml" }));

    const auto json = nlohmann::json::parse(read_bytes(dir / "out" / "new" / (base + ".json")));
    ASSERT_EQ(json["tasks"].size(), 1u);
    EXPECT_EQ(json["tasks"][0]["task_id"], TASK_ID);
    EXPECT_EQ(json["tasks"][0]["workspace_files"], 1);

    const auto members = read_zip(dir / "out" / "new" / (base + ".ods"));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(parse_xml(members[1].content).error, "");
    EXPECT_EQ(parse_xml(read_bytes(dir / "out" / "new" / (base + ".xls"))).error, "");
    EXPECT_EQ(parse_xml(read_bytes(dir / "out" / "new" / (base + ".xml"))).error, "");
    for (const auto& paths : { base + ".json", base + ".ods" })
        EXPECT_NE(run.err.find(paths), std::string::npos) << run.err;
}

TEST_F(ScanExport, UnknownFormatFailsAfterTheFormatsBeforeIt) {
    // The product fixes the sentence in German; an English user gets it as it stands.
    const struct {
        const char* language;
        const char* said;
    } cases[] = {
        { "de", "Unbekanntes Exportformat: pdf" },
        { "en", "Unbekanntes Exportformat: pdf" },
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out" / c.language;
        const auto run = scan({ "--export", "CSV, pdf ,xml", "--out", out.string() },
            { std::string("TARNWELL_LANGUAGE=") + c.language });
        EXPECT_EQ(run.exit_code, 1) << c.language;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const auto names = files_in(out);
        ASSERT_EQ(names.size(), 1u) << c.language;
        EXPECT_TRUE(names[0].ends_with(".csv")) << names[0];
    }
}

TEST_F(ScanExport, FolderThatCannotBeCreatedGivesTheSystemError) {
    write_bytes(dir / "blocker", "a file");
    const auto run = scan({ "--export", "json", "--out", (dir / "blocker" / "out").string() });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("tarnwell-cli scan: "), std::string::npos) << run.err;
    // The system's error names the folder.
    EXPECT_NE(run.err.find((dir / "blocker").string()), std::string::npos) << run.err;
    EXPECT_EQ(read_bytes(dir / "blocker"), "a file");
}

TEST_F(ScanExport, ExportAndOutNeedEachOther) {
    for (const auto& args : std::vector<std::vector<std::string>> {
             { "--export", "json" }, { "--out", (dir / "out").string() } }) {
        const auto run = scan(args);
        EXPECT_NE(run.exit_code, 0);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(ScanExport, AListWithoutAFormatNameIsAUsageError) {
    std::vector<std::string> lists { ",,, ,", " ", "," };
#ifndef _WIN32
    lists.push_back(""); // Boost cannot put an empty argument on a Windows command line
#endif
    for (const std::string& list : lists) {
        const auto run = scan({ "--export", list, "--out", (dir / "out").string() });
        EXPECT_NE(run.exit_code, 0) << "'" << list << "'";
        EXPECT_NE(run.exit_code, 1) << "'" << list << "' is refused before the scan";
        EXPECT_NE(run.err.find("--export"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("names no export format"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "cache.json")) << "no scan";
    }
}
