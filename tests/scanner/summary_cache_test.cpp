#include "scanner/summary_cache.hpp"
#include "support/test_support.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tarnwell::scanner {
namespace {

using tarnwell::testing::read_bytes;
using tarnwell::testing::TempDir;
using tarnwell::testing::write_bytes;

FileSummary sample_summary() {
    FileSummary s;
    s.latest_event = "2025-01-02T03:04:05.120000+01:00";
    s.total_tokens = 1275;
    s.input_tokens = 1234;
    s.cached_input_tokens = 500;
    s.output_tokens = 41;
    s.reasoning_tokens = 7;
    s.context_tokens = 900;
    s.context_window = 190000;
    s.workspace = "E:\\codex\\\"quoted\"\tä";
    s.task_id = "0197a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
    s.size = 4242;
    s.mtime_ns = 1700000000123456789LL;
    s.mtime = "2023-11-14T22:13:20.123456+00:00";
    s.archived = true;
    return s;
}

TEST(SummaryCache, CompactFormWithFixedKeyOrder) {
    SummaryCache cache;
    cache.files.assign("/c/sessions/a.jsonl", CachedFile { sample_summary(), true, true });
    FileSummary empty;
    cache.files.assign("/c/sessions/b\x01.jsonl", CachedFile { empty, true, true });
    cache.workspaces.assign("e:\\codex", make_cached_workspace(10, 2, 1700000000.25));
    EXPECT_EQ(cache_json(cache),
        "{\"version\":5,\"files\":{\"/c/sessions/"
        "a.jsonl\":{\"latest_event\":\"2025-01-02T03:04:05.120000+01:00\","
        "\"total_tokens\":1275,\"input_tokens\":1234,\"cached_input_tokens\":500,\"output_tokens\":"
        "41,"
        "\"reasoning_tokens\":7,\"context_tokens\":900,\"context_window\":190000,"
        "\"workspace\":\"E:\\\\codex\\\\\\\"quoted\\\"\\tä\",\"task_id\":\"0197a1b2-c3d4-7e5f-8a9b-"
        "0c1d2e3f4a5b\","
        "\"size\":4242,\"mtime_ns\":1700000000123456789,\"mtime\":\"2023-11-14T22:13:20.123456+00:"
        "00\","
        "\"archived\":true},\"/c/sessions/"
        "b\\u0001.jsonl\":{\"latest_event\":null,\"total_tokens\":0,"
        "\"input_tokens\":0,\"cached_input_tokens\":0,\"output_tokens\":0,\"reasoning_tokens\":0,"
        "\"context_tokens\":0,\"context_window\":0,\"workspace\":\"\",\"task_id\":\"\",\"size\":0,"
        "\"mtime_ns\":0,\"mtime\":\"\",\"archived\":false}},"
        "\"workspaces\":{\"e:\\\\codex\":{\"bytes\":10,\"files\":2,\"measured_at\":1700000000.25}}"
        "}");
}

TEST(SummaryCache, SaveAndLoadRoundTrip) {
    TempDir dir;
    const fs::path path = dir / "deeper" / "session_summaries.json";
    SummaryCache cache;
    cache.files.assign("/c/a.jsonl", CachedFile { sample_summary(), true, true });
    cache.workspaces.assign("e:\\codex", make_cached_workspace(std::nullopt, std::nullopt, 12.5));
    save_cache(path, cache);
    EXPECT_FALSE(fs::exists(dir / "deeper" / "session_summaries.json.tmp"));
    const std::string text = read_bytes(path);
    EXPECT_NE(text.back(), '\n');
    const SummaryCache loaded = load_cache(path);
    ASSERT_EQ(loaded.files.size(), 1u);
    EXPECT_EQ(loaded.files.find("/c/a.jsonl")->summary, sample_summary());
    EXPECT_TRUE(loaded.files.find("/c/a.jsonl")->matchable);
    const CachedWorkspace* w = loaded.workspaces.find("e:\\codex");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->well_formed);
    EXPECT_FALSE(w->bytes);
    EXPECT_EQ(w->measured_at, 12.5);
    // Written again, the file is the same byte for byte.
    save_cache(path, loaded);
    EXPECT_EQ(read_bytes(path), text);
}

TEST(SummaryCache, ForeignOrBrokenCachesCountAsEmpty) {
    const std::string entry = "{\"size\":1,\"mtime_ns\":2}";
    struct Case {
        const char* name;
        std::string content;
        std::size_t files;
        std::size_t workspaces;
    };
    const Case cases[] = {
        { "version 4", "{\"version\":4,\"files\":{\"/a\":" + entry + "},\"workspaces\":{}}", 0, 0 },
        { "version as text", "{\"version\":\"5\",\"files\":{\"/a\":" + entry + "}}", 0, 0 },
        { "files is a list", "{\"version\":5,\"files\":[" + entry + "],\"workspaces\":{\"k\":{}}}",
            0, 0 },
        { "workspaces is a list: file entries stay",
            "{\"version\":5,\"files\":{\"/a\":" + entry + "},\"workspaces\":[1]}", 1, 0 },
        { "no JSON", "{\"version\":5,", 0, 0 },
        { "top level is a list", "[5]", 0, 0 },
        { "invalid UTF-8", "{\"version\":5,\"files\":{\"/\xff\":" + entry + "}}", 0, 0 },
        { "float version and entries that are no objects",
            "{\"version\":5.0,\"files\":{\"/a\":" + entry + ",\"/b\":3},\"workspaces\":{\"k\":[]}}",
            1, 1 },
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_bytes(dir / "c.json", c.content);
        const SummaryCache cache = load_cache(dir / "c.json");
        EXPECT_EQ(cache.version, CACHE_VERSION) << c.name;
        EXPECT_EQ(cache.files.size(), c.files) << c.name;
        EXPECT_EQ(cache.workspaces.size(), c.workspaces) << c.name;
    }
    TempDir dir;
    EXPECT_TRUE(load_cache(dir / "missing.json").files.empty());
}

TEST(SummaryCache, EntryTypesDecideWhetherAFileCanMatch) {
    TempDir dir;
    write_bytes(dir / "c.json",
        "{\"version\":5,\"files\":{"
        "\"/int\":{\"size\":10,\"mtime_ns\":20,\"total_tokens\":\"7\",\"archived\":1},"
        "\"/float\":{\"size\":10.0,\"mtime_ns\":20},"
        "\"/text\":{\"size\":\"10\",\"mtime_ns\":20},"
        "\"/none\":3},\"workspaces\":{"
        "\"ok\":{\"bytes\":1,\"files\":null,\"measured_at\":5},"
        "\"bad-bytes\":{\"bytes\":\"x\",\"files\":1,\"measured_at\":5},"
        "\"bad-time\":{\"bytes\":1,\"files\":1,\"measured_at\":\"5\"}}}");
    const SummaryCache cache = load_cache(dir / "c.json");
    EXPECT_TRUE(cache.files.find("/int")->matchable);
    EXPECT_EQ(cache.files.find("/int")->summary.total_tokens, 7);
    EXPECT_TRUE(cache.files.find("/int")->summary.archived);
    EXPECT_TRUE(cache.files.find("/float")->matchable);
    EXPECT_FALSE(cache.files.find("/text")->matchable);
    EXPECT_EQ(cache.files.find("/none"), nullptr);
    EXPECT_TRUE(cache.workspaces.find("ok")->well_formed);
    EXPECT_FALSE(cache.workspaces.find("bad-bytes")->well_formed);
    EXPECT_FALSE(cache.workspaces.find("bad-time")->well_formed);
    // Entries are kept as written when the section is written back.
    EXPECT_EQ(
        cache.workspaces.find("bad-time")->json, "{\"bytes\":1,\"files\":1,\"measured_at\":\"5\"}");
}

TEST(SummaryCache, UnwritableCacheFailsWithTheSystemsError) {
    TempDir dir;
    write_bytes(dir / "file", "x");
    try {
        save_cache(dir / "file" / "session_summaries.json", SummaryCache {});
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
    }
    // A target that is a folder cannot be replaced; the temporary file does not stay behind.
    fs::create_directories(dir / "cache.json");
    EXPECT_THROW(save_cache(dir / "cache.json", SummaryCache {}), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "cache.json.tmp"));
}

TEST(SummaryCache, SaveRemovesStaleTemporariesOfItsOwnNamingOnly) {
    TempDir dir;
    const fs::path cache = dir / "session_summaries.json";
    const auto stale
        = fs::file_time_type::clock::now() - STALE_TEMPORARY_AGE - std::chrono::minutes(5);
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        { "session_summaries.json.123456-7-891011.tmp", true, true }, // a killed save
        { "session_summaries.json.tmp", true, true }, // the single name of earlier versions
        { "session_summaries.json.123456-8-891012.tmp", false, false }, // a save in progress
        { "session_summaries.json.notes.tmp", true, false }, // not our pattern
        { "session_summaries.json.1-2.tmp", true, false },
        { "session_summaries.json.1-2-3-4.tmp", true, false },
        { "session_summaries.json.1-2-3.tmp.bak", true, false },
        { "other.json.123456-7-891011.tmp", true, false }, // beside another file
        { "tasks.json", true, false },
    };
    for (const auto& c : cases) {
        write_bytes(dir / c.name, "left over");
        if (c.old)
            fs::last_write_time(dir / c.name, stale);
    }
    // A link and a folder of our naming are not ours to remove.
    const fs::path victim = dir / "victim.txt";
    write_bytes(victim, "keep");
    const fs::path link = dir / "session_summaries.json.5-5-5.tmp";
    fs::create_symlink(victim, link);
    const fs::path folder = dir / "session_summaries.json.6-6-6.tmp";
    fs::create_directory(folder);
    fs::last_write_time(folder, stale);
    fs::last_write_time(victim, stale);

    save_cache(cache, SummaryCache {});
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
    EXPECT_EQ(read_bytes(victim), "keep");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(load_cache(cache).files.size(), 0u);
}

} // namespace
} // namespace tarnwell::scanner
