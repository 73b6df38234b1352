// The sample folder: written below the cache folder only (never in or around the Codex folder
// read), whole and marked, replaced cleanly, and read by the real scanner and usage reading as
// tasks with readable titles in the sample's language, tokens of priced and unpriced models,
// working folders of its own and rate-limit readings.

#include "runtime/text.hpp"
#include "runtime/time.hpp"
#include "sample/codex_generator.hpp"
#include "sample/sample_folder.hpp"
#include "scanner/scanner.hpp"
#include "scanner/workspace_attribution.hpp"
#include "support/test_support.hpp"
#include "usage/limits_report.hpp"
#include "usage/prices.hpp"
#include "usage/usage_report.hpp"
#include "usage/usage_update.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::sample {
namespace {

using namespace std::chrono;
using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

// 270 minutes into a five-hour period of the rate-limit windows and two days into a week, so the
// newest readings, about an hour before, lie in the current period of both.
const runtime::DateTime NOW { runtime::Micros { sys_days { 2025y / March / 14 } + 10h + 30min } };

// Paths go into JSON texts and back; a blank, a quote and non-ASCII show faults in the escaping.
#ifdef _WIN32
constexpr std::string_view CACHE_NAME = "Zwischen speicher ü";
#else
constexpr std::string_view CACHE_NAME = "Zwischen \"speicher\" ü";
#endif

std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[runtime::path_to_utf8(entry.path().lexically_relative(folder))]
                = read_bytes(entry.path());
    return files;
}

// Every entry below a folder, links not followed.
std::vector<std::string> tree_of(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(runtime::path_to_utf8(entry.path().lexically_relative(folder)));
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(runtime::path_to_utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Compared file by file: a failure names the file instead of printing megabytes.
void expect_same_files(const std::map<std::string, std::string>& actual,
    const std::map<std::string, std::string>& expected) {
    std::vector<std::string> actual_names, expected_names;
    for (const auto& [name, bytes] : actual)
        actual_names.push_back(name);
    for (const auto& [name, bytes] : expected)
        expected_names.push_back(name);
    ASSERT_EQ(actual_names, expected_names);
    for (const auto& [name, bytes] : expected)
        EXPECT_TRUE(actual.at(name) == bytes) << name;
}

class SampleFolder : public ::testing::Test {
protected:
    TempDir dir;
    const fs::path cache = dir / runtime::path_from_utf8(CACHE_NAME);
};

TEST_F(SampleFolder, IsWrittenWholeAndMarkedBelowTheCacheFolderOnly) {
    const fs::path root = write_sample_folder(cache, { .now = NOW });
    EXPECT_EQ(root, cache / "sample" / "codex");
    EXPECT_TRUE(is_sample_folder(root));
    EXPECT_TRUE(fs::is_regular_file(root / "session_index.jsonl"));
    EXPECT_TRUE(fs::is_directory(root / "sessions"));
    EXPECT_TRUE(fs::is_directory(root / "archived_sessions"));
    EXPECT_TRUE(fs::is_directory(cache / "sample" / "work"));
    // No temporary folder left beside it, nothing outside the cache folder.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> { std::string(CACHE_NAME) });
    EXPECT_EQ(names_in(cache), std::vector<std::string> { "sample" });

    // Small, and every line of the index and the session files is JSON.
    std::size_t bytes = 0;
    for (const auto& [name, content] : files_below(cache / "sample")) {
        bytes += content.size();
        if (!name.ends_with(".jsonl"))
            continue;
        ASSERT_TRUE(content.ends_with('\n')) << name;
        for (std::size_t begin = 0, end; (end = content.find('\n', begin)) != std::string::npos;
             begin = end + 1)
            ASSERT_TRUE(nlohmann::json::accept(content.begin() + static_cast<std::ptrdiff_t>(begin),
                content.begin() + static_cast<std::ptrdiff_t>(end)))
                << name << ": " << content.substr(begin, std::min<std::size_t>(end - begin, 300));
    }
    EXPECT_LT(bytes, std::size_t { 4 } << 20);
}

// Where a sample is to be written: the cache folder, the target and the Codex folder read (empty:
// none named).
struct Place {
    fs::path cache, target, codex_root {};
};

TEST_F(SampleFolder, TargetsOutsideTheCacheFolderOrInACodexFolderAreRefused) {
    struct Case {
        const char* name;
        // Prepares the folder and gives the place.
        std::function<Place(const fs::path& dir)> prepare;
        // The link the case makes, relative to its folder: Wine makes none, and the case has
        // nothing to show there.
        const char* link = nullptr;
    };
    const std::vector<Case> cases {
        { "the cache folder itself",
            [](const fs::path& d) {
                return Place { d / "c", d / "c" };
            } },
        { "beside the cache folder",
            [](const fs::path& d) {
                return Place { d / "c", d / "sample" };
            } },
        { "out of it by ..",
            [](const fs::path& d) {
                return Place { d / "c", d / "c" / ".." / "sample" };
            } },
        { "no cache folder",
            [](const fs::path& d) {
                return Place { fs::path(), d / "s" };
            } },
        { "in a Codex folder",
            [](const fs::path& d) {
                write_bytes(d / "codex" / "session_index.jsonl", "");
                return Place { d / "codex" / "c", d / "codex" / "c" / "sample" };
            } },
        { "where something else stands",
            [](const fs::path& d) {
                write_bytes(d / "c" / "sample" / "notes.txt", "mine");
                return Place { d / "c", d / "c" / "sample" };
            } },
        { "a file at the target",
            [](const fs::path& d) {
                write_bytes(d / "c" / "sample", "mine");
                return Place { d / "c", d / "c" / "sample" };
            } },
        { "through a link out of the cache folder",
            [](const fs::path& d) {
                fs::create_directories(d / "outside");
                fs::create_directories(d / "c");
                std::error_code ec;
                fs::create_directory_symlink(d / "outside", d / "c" / "link", ec);
                return Place { d / "c", d / "c" / "link" / "sample" };
            },
            "c/link" },
        // The Codex folder read is empty or missing on a first start: no index gives it away.
        { "in the empty Codex folder read",
            [](const fs::path& d) {
                fs::create_directories(d / "codex");
                return Place { d / "codex" / "c", d / "codex" / "c" / "sample", d / "codex" };
            } },
        { "in the missing Codex folder read",
            [](const fs::path& d) {
                return Place { d / "codex", d / "codex" / "sample", d / "codex" };
            } },
        { "at the empty Codex folder read",
            [](const fs::path& d) {
                fs::create_directories(d / "c" / "sample");
                return Place { d / "c", d / "c" / "sample", d / "c" / "sample" };
            } },
        { "holding the missing Codex folder read, named with . and a final separator",
            [](const fs::path& d) {
                return Place { d / "c", d / "c" / "sample",
                    d / "c" / "." / "sample" / "codex" / "" };
            } },
        { "holding the Codex folder read deeper down",
            [](const fs::path& d) {
                return Place { d / "c", d / "c" / "sample", d / "c" / "sample" / "codex" / "x" };
            } },
        { "at the Codex folder read, named through a link",
            [](const fs::path& d) {
                fs::create_directories(d / "c");
                std::error_code ec;
                fs::create_directory_symlink(d / "c", d / "link", ec);
                return Place { d / "c", d / "c" / "sample", d / "link" / "sample" };
            },
            "link" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const Place place = c.prepare(case_dir.path());
        if (c.link && !fs::is_symlink(case_dir / c.link))
            continue;
        const auto before = tree_of(case_dir.path());
        try {
            write_sample_folder_at(
                place.cache, place.target, { .codex_root = place.codex_root, .now = NOW });
            ADD_FAILURE() << "written to " << runtime::path_to_utf8(place.target);
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::operation_not_permitted) << e.what();
        }
        // Nothing written or removed anywhere.
        EXPECT_EQ(tree_of(case_dir.path()), before);
    }
}

TEST_F(SampleFolder, ACodexFolderReadElsewhereOrTheEarlierSamplesOwnIsNoHindrance) {
    struct Case {
        const char* name;
        std::function<Place(const fs::path& dir)> prepare;
        // The Codex folder read is the earlier sample's, which the new one replaces.
        bool replaced = false;
    };
    const std::vector<Case> cases {
        { "beside the cache folder, with tasks",
            [](const fs::path& d) {
                write_bytes(d / "codex" / "session_index.jsonl", "{}\n");
                return Place { d / "c", d / "c" / "sample", d / "codex" };
            } },
        { "beside the target, its name beginning like the target's",
            [](const fs::path& d) {
                fs::create_directories(d / "c" / "sample-codex");
                return Place { d / "c", d / "c" / "sample", d / "c" / "sample-codex" };
            } },
        { "the earlier sample's own",
            [](const fs::path& d) {
                const fs::path root = write_sample_folder(d / "c", { .now = NOW });
                return Place { d / "c", d / "c" / "sample", root };
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir case_dir;
        const Place place = c.prepare(case_dir.path());
        const auto read_before = tree_of(place.codex_root);
        const fs::path root = write_sample_folder_at(place.cache, place.target,
            { .codex_root = place.codex_root, .now = runtime::DateTime { NOW.utc + days { 1 } } });
        EXPECT_TRUE(is_sample_folder(root));
        if (c.replaced) {
            EXPECT_EQ(root, place.codex_root);
            EXPECT_NE(tree_of(place.codex_root), read_before);
        } else {
            EXPECT_EQ(tree_of(place.codex_root), read_before);
        }
    }
}

TEST_F(SampleFolder, ASecondCallReplacesTheFirstWholeAndTheSameNowGivesTheSameFiles) {
    // An empty folder at the target is taken.
    fs::create_directories(cache / "sample");
    const fs::path root = write_sample_folder(cache, { .now = NOW });
    const auto first = files_below(cache / "sample");
    write_bytes(root / "sessions" / "stray.jsonl", "{}\n");
    write_bytes(cache / "sample" / "work" / "projekt-0" / "mine.txt", "x");
    fs::remove(root / "session_index.jsonl");

    EXPECT_EQ(write_sample_folder(cache, { .now = NOW }), root);
    expect_same_files(files_below(cache / "sample"), first);
    EXPECT_EQ(names_in(cache), std::vector<std::string> { "sample" });

    // The dates follow `now`, the content the seed.
    const std::string index = read_bytes(root / "session_index.jsonl");
    write_sample_folder(cache, { .now = runtime::DateTime { NOW.utc + days { 3 } } });
    EXPECT_NE(read_bytes(root / "session_index.jsonl"), index);
    write_sample_folder(cache, { .now = NOW, .seed = SAMPLE_SEED + 1 });
    EXPECT_NE(read_bytes(root / "session_index.jsonl"), index);
    EXPECT_EQ(names_in(cache), std::vector<std::string> { "sample" });
}

TEST_F(SampleFolder, LeftoversOfAnEndedWriterAreRemovedOnlyWhenOld) {
    const fs::path stale = cache / "sample.11-2-33.tmp";
    const fs::path fresh = cache / "sample.44-5-66.tmp";
    const fs::path other = cache / "sample-mine";
    for (const auto& folder : { stale, fresh, other })
        write_bytes(folder / "codex" / "session_index.jsonl", "");
    std::error_code ec;
    fs::last_write_time(stale, fs::file_time_type::clock::now() - hours { 2 }, ec);
    if (ec)
        GTEST_SKIP() << "the folder's time cannot be set here: " << ec.message();

    write_sample_folder(cache, { .now = NOW });
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh / "codex" / "session_index.jsonl"));
    EXPECT_TRUE(fs::exists(other / "codex" / "session_index.jsonl"));
}

TEST_F(SampleFolder, ScansAsRecentTasksWithTokensInWorkingFoldersOfItsOwn) {
    const fs::path root = write_sample_folder(cache, { .now = NOW });
    const auto result = scanner::scan_tasks(root, dir / "summaries.json", true);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.indexed_tasks, SAMPLE_TASKS);
    ASSERT_EQ(result.tasks.size(), static_cast<std::size_t>(SAMPLE_TASKS));

    const std::string work
        = scanner::workspace_key(runtime::path_to_utf8(cache / "sample" / "work"));
    const runtime::DateTime four_weeks_before { NOW.utc - days { 28 } };
    int archived = 0;
    runtime::DateTime newest = runtime::min_datetime();
    for (const auto& task : result.tasks) {
        SCOPED_TRACE(task.title);
        EXPECT_GT(task.total_tokens, 0);
        EXPECT_GT(task.context_tokens, 0);
        EXPECT_TRUE(task.activity_at >= four_weeks_before && task.activity_at <= NOW)
            << runtime::iso_seconds(task.activity_at);
        EXPECT_TRUE(scanner::path_is_within(scanner::workspace_key(task.workspace), work))
            << task.workspace;
        EXPECT_TRUE(task.workspace_bytes && *task.workspace_bytes > 0);
        archived += task.archived;
        newest = std::max(newest, task.activity_at);
    }
    // Live and archived tasks, and one that ran within the last hour.
    EXPECT_GT(archived, 0);
    EXPECT_LT(archived, SAMPLE_TASKS);
    EXPECT_GT(newest, runtime::DateTime { NOW.utc - hours { 1 } });
}

TEST_F(SampleFolder, UsageAndRateLimitsReadFromEverySessionFile) {
    const fs::path root = write_sample_folder(cache, { .now = NOW });
    const auto result = scanner::scan_tasks(root, dir / "summaries.json");
    const usage::UsageData data = usage::update_usage(root, dir / "usage_cache.json", {});
    EXPECT_TRUE(data.errors.empty());
    std::size_t session_files = 0;
    for (const auto& [name, content] : files_below(root))
        session_files += name.ends_with(".jsonl") && name != "session_index.jsonl";
    ASSERT_EQ(data.files.size(), session_files);
    for (const auto& file : data.files) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(file.counted);
        EXPECT_GT(file.last.total_tokens, 0);
        EXPECT_FALSE(file.days.empty());
        EXPECT_FALSE(file.limits.readings.empty());
    }

    const std::int64_t now_seconds = duration_cast<seconds>(NOW.utc.time_since_epoch()).count();
    const usage::LimitsReport report = usage::build_limits(data.files, result.tasks, now_seconds);
    ASSERT_EQ(report.families.size(), 1u);
    EXPECT_EQ(report.families[0].limit_id, "codex");
    std::vector<std::int64_t> lengths;
    for (const auto& window : report.families[0].windows) {
        SCOPED_TRACE(window.window_minutes);
        lengths.push_back(window.window_minutes);
        // The newest reading is recent and of the current period.
        EXPECT_GT(window.observed_at_us, (NOW.utc - hours { 2 }).time_since_epoch().count());
        EXPECT_FALSE(window.reset_since);
        EXPECT_GT(window.used_percent, 0);
    }
    EXPECT_EQ(lengths, (std::vector<std::int64_t> { 300, 10080 }));
    // What the tasks consumed is derived from the rises between readings.
    EXPECT_FALSE(report.rows.empty());
}

TEST_F(SampleFolder, TitlesAreReadableTasksInTheLanguageItIsWrittenFor) {
    struct Case {
        const char* language;
        const char* titles_of; // the language whose titles it takes
    };
    for (const Case c : { Case { "de", "de" }, Case { "de_AT.UTF-8", "de" }, Case { "en", "en" },
             Case { "en-GB", "en" }, Case { "fr", "en" } }) {
        SCOPED_TRACE(c.language);
        const fs::path root = write_sample_folder(cache, { .language = c.language, .now = NOW });
        const auto result = scanner::scan_tasks(root, dir / "summaries.json", true);
        std::vector<std::string> titles;
        for (const auto& task : result.tasks)
            titles.push_back(task.title);
        std::sort(titles.begin(), titles.end());
        std::vector<std::string> expected = sample_titles(c.titles_of);
        std::sort(expected.begin(), expected.end());
        // One title per task, none twice, none repeated from a rename.
        EXPECT_EQ(titles, expected);
        // Nothing of the benchmarks' text, which reads like a fault.
        for (const auto& title : titles)
            for (const char* part :
                { "Aufgabe ", "Umbenannt", "@@", "0x1F", "--git", "error:", "failed", "\\n", "\n" })
                EXPECT_EQ(title.find(part), std::string::npos) << title;
    }
    // The two languages share no title: a sample is never half German, half English.
    for (const auto& title : sample_titles("de"))
        EXPECT_EQ(std::count(sample_titles("en").begin(), sample_titles("en").end(), title), 0)
            << title;
}

TEST_F(SampleFolder, EveryTaskNamesAModelAndTheUsageShowsPricedAndUnpricedUse) {
    const fs::path root = write_sample_folder(cache, { .now = NOW });
    const auto result = scanner::scan_tasks(root, dir / "summaries.json");
    const usage::UsageData data = usage::update_usage(root, dir / "usage_cache.json", {});
    const usage::UsageReport report = usage::build_report(data.files, result.tasks,
        usage::load_price_table(usage::shipped_price_file(), dir / "none.json"),
        usage::Grouping::model);
    ASSERT_GT(report.rows.size(), 2u);
    bool unpriced_seen = false;
    for (const auto& row : report.rows) {
        SCOPED_TRACE(row.key);
        // No use before a model is named ("unknown").
        EXPECT_FALSE(row.key.empty());
        if (row.key == UNPRICED_MODEL) {
            unpriced_seen = true;
            EXPECT_EQ(row.unpriced_tokens, row.tokens.total_tokens);
            EXPECT_FALSE(row.cost());
            // A small share, beside the priced use.
            EXPECT_LT(row.tokens.total_tokens * 3, report.totals.tokens.total_tokens);
        } else {
            EXPECT_EQ(row.unpriced_tokens, 0);
            EXPECT_GT(row.priced_cost, 0);
        }
    }
    EXPECT_TRUE(unpriced_seen);
}

TEST(IsSampleFolder, OnlyTheMarkerFileMakesASample) {
    TempDir dir;
    write_bytes(dir / "plain" / "session_index.jsonl", "");
    fs::create_directories(dir / "marker-folder" / std::string(MARKER_NAME));
    write_bytes(dir / "marked" / std::string(MARKER_NAME), "");
    EXPECT_FALSE(is_sample_folder(dir / "plain"));
    EXPECT_FALSE(is_sample_folder(dir / "missing"));
    EXPECT_FALSE(is_sample_folder(dir / "marker-folder"));
    EXPECT_FALSE(is_sample_folder({}));
    EXPECT_TRUE(is_sample_folder(dir / "marked"));
}

} // namespace
} // namespace tarnwell::sample
