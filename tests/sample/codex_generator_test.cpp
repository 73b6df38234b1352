// The generator of Codex data folders behind the benchmarks and the sample: the same options give
// the same bytes, given titles change the title index and nothing else, and every task names a
// model, so that the usage of a generated folder is priced except for the one model the price
// table does not know.

#include "sample/codex_generator.hpp"
#include "scanner/scanner.hpp"
#include "support/test_support.hpp"
#include "usage/prices.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::sample {
namespace {

using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;

// A small folder of the benchmarks' kind: renamed and broken index lines, unindexed files, links.
GeneratorOptions small_options(const fs::path& base) {
    GeneratorOptions o;
    o.base = base;
    // The working folders the files name: the same for every folder, which differ in place only.
    o.named_base = fs::path("/nowhere") / "generated";
    o.tasks = 60;
    o.size_factor = 0.5;
    o.projects = 3;
    o.files_per_project = 3;
    return o;
}

// Every regular file below the folder (links not followed) by its name with "/", with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().lexically_relative(folder).generic_string()]
                = read_bytes(entry.path());
    return files;
}

// The names of the files whose bytes differ, or that only one side has.
std::vector<std::string> differing(
    const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a)
        if (!b.contains(name) || b.at(name) != bytes)
            names.push_back(name);
    for (const auto& [name, bytes] : b)
        if (!a.contains(name))
            names.push_back(name);
    return names;
}

// The thread_name of every readable line of a title index.
std::vector<std::string> index_titles(const std::string& index) {
    std::vector<std::string> titles;
    for (std::size_t begin = 0, end; (end = index.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        const auto line = nlohmann::json::parse(index.substr(begin, end - begin), nullptr, false);
        if (line.is_object() && line.contains("thread_name") && line["thread_name"].is_string())
            titles.push_back(line["thread_name"].get<std::string>());
    }
    return titles;
}

TEST(CodexGenerator, TheSameOptionsGiveTheSameBytesAndGivenTitlesChangeOnlyTheIndex) {
    TempDir dir;
    // A quote and a backslash must reach the index escaped; non-ASCII as it is.
    const std::vector<std::string> titles { "Anmeldeseite überarbeiten",
        "Fix \"quoted\" C:\\path" };
    struct Case {
        const char* name;
        std::function<void(GeneratorOptions&)> change;
        // The files that differ from the plain folder's.
        std::vector<std::string> differs;
    };
    const std::vector<Case> cases {
        { "the same options", [](GeneratorOptions&) {}, {} },
        { "given titles", [&](GeneratorOptions& o) { o.titles = titles; },
            { "codex/session_index.jsonl", "generated.json" } },
    };
    const GeneratedFolder plain = generate_codex_folder(small_options(dir / "plain"));
    const auto plain_files = files_below(dir / "plain");
    // The benchmarks keep their titles.
    for (const std::string& title :
        index_titles(read_bytes(plain.codex_root / "session_index.jsonl")))
        EXPECT_TRUE(title.starts_with("Aufgabe ") || title.starts_with("Umbenannt ")) << title;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratorOptions options = small_options(dir / c.name);
        c.change(options);
        const GeneratedFolder generated = generate_codex_folder(options);
        EXPECT_EQ(differing(files_below(dir / c.name), plain_files), c.differs);
        EXPECT_EQ(generated.session_files, plain.session_files);
        EXPECT_EQ(generated.session_bytes, plain.session_bytes);
        if (options.titles.empty())
            continue;
        const auto written = index_titles(read_bytes(generated.codex_root / "session_index.jsonl"));
        ASSERT_FALSE(written.empty());
        for (const std::string& title : written)
            EXPECT_TRUE(title == titles[0] || title == titles[1]) << title;
    }

    // Another seed, another folder.
    GeneratorOptions other = small_options(dir / "other");
    other.seed += 1;
    generate_codex_folder(other);
    EXPECT_NE(read_bytes(dir / "other" / "codex" / "session_index.jsonl"),
        plain_files.at("codex/session_index.jsonl"));
}

TEST(CodexGenerator, EveryTaskNamesAModelMostlyOneThePriceTableKnows) {
    TempDir dir;
    const GeneratedFolder generated = generate_codex_folder(small_options(dir / "generated"));
    const auto result = scanner::scan_tasks(generated.codex_root, dir / "summaries.json");
    const usage::UsageData data
        = usage::update_usage(generated.codex_root, dir / "usage_cache.json", {});
    ASSERT_TRUE(data.errors.empty());
    // A file whose only count has no figures counts nothing and names no model of a step.
    for (const auto& file : data.files) {
        if (!file.counted)
            continue;
        EXPECT_FALSE(file.first_model.empty()) << file.path;
    }

    const usage::UsageReport report = usage::build_report(data.files, result.tasks,
        usage::load_price_table(usage::shipped_price_file(), dir / "none.json"),
        usage::Grouping::model);
    std::int64_t unpriced = -1;
    int priced_models = 0;
    for (const auto& row : report.rows) {
        SCOPED_TRACE(row.key);
        EXPECT_FALSE(row.key.empty()) << "use without a model";
        if (row.key == UNPRICED_MODEL) {
            unpriced = row.unpriced_tokens;
            EXPECT_EQ(row.unpriced_tokens, row.tokens.total_tokens);
        } else {
            EXPECT_EQ(row.unpriced_tokens, 0);
            EXPECT_TRUE(row.cost());
            ++priced_models;
        }
    }
    EXPECT_GT(priced_models, 1);
    EXPECT_GT(unpriced, 0);
    EXPECT_LT(unpriced * 3, report.totals.tokens.total_tokens);
    EXPECT_EQ(report.totals.unpriced_tokens, unpriced);
}

} // namespace
} // namespace tarnwell::sample
