#include "exporters/export_error.hpp"
#include "exporters/exports.hpp"
#include "exporters/snapshot.hpp"
#include "exporters/text_forms.hpp"
#include "readers.hpp"
#include "runtime/time.hpp"
#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <tuple>

namespace fs = std::filesystem;
namespace ex = tarnwell::exporters;
using tarnwell::model::TaskRecord;
using tarnwell::runtime::CivilTime;
using tarnwell::runtime::DateTime;
using tarnwell::runtime::from_civil;
using tarnwell::scanner::ScanResult;
using namespace tarnwell::testing;

namespace {

// Everything a title can hold that the formats must carry or escape: the separators, quotes,
// tab, CR LF, markup characters, non-ASCII text, an emoji and controls that XML 1.0 forbids.
const std::string SPECIAL_TITLE = "Fix \"quotes\"; a & b < c > d\ttab\r\nnew line – Größe ✓ 😀 "
                                  "\x01"
                                  "bell\x1f"
                                  "end";
// The same title as an XML reader returns it: forbidden controls gone, CR LF read as LF.
const std::string SPECIAL_TITLE_IN_XML
    = "Fix \"quotes\"; a & b < c > d\ttab\nnew line – Größe ✓ 😀 bellend";

TaskRecord special_task() {
    TaskRecord t;
    t.task_id = "0195a3c4-1111-7aaa-8bbb-0123456789ab";
    t.title = SPECIAL_TITLE;
    t.activity_at = from_civil(CivilTime { 2025, 3, 1, 13, 5, 9, 750000 }, 0);
    t.title_updated_at = from_civil(CivilTime { 2025, 2, 28, 9, 30, 0, 0 }, 0);
    t.storage_bytes = 1536000;
    t.total_tokens = 123456;
    t.input_tokens = 100000;
    t.cached_input_tokens = 80000;
    t.output_tokens = 23456;
    t.reasoning_tokens = 1000;
    t.context_tokens = 96000;
    t.context_window = 256000;
    t.context_percent = 37.5;
    t.workspace = "/home/ana/projekte/kätzchen & co";
    t.workspace_bytes = 2048;
    t.workspace_files = 3;
    t.session_files = 2;
    t.archived = false;
    return t;
}

TaskRecord archived_unmeasured_task() {
    TaskRecord t;
    t.task_id = "0195a3c4-2222-7aaa-8bbb-0123456789ab";
    t.title = "Ältere Aufgabe";
    t.activity_at = from_civil(CivilTime { 2025, 7, 15, 8, 0, 0, 0 }, 0);
    t.storage_bytes = 1024;
    t.total_tokens = 10;
    t.input_tokens = 8;
    t.cached_input_tokens = 0;
    t.output_tokens = 2;
    t.reasoning_tokens = 0;
    t.context_tokens = 1;
    t.context_window = 2000000;
    t.context_percent = 5e-05;
    t.workspace = "/srv/alt";
    t.session_files = 1;
    t.archived = true;
    return t;
}

ScanResult golden_result() {
    ScanResult r;
    r.tasks = { special_task(), archived_unmeasured_task() };
    r.indexed_tasks = 3;
    r.matched_tasks = 2;
    r.session_files_seen = 4;
    r.scanned_files = 1;
    r.cached_files = 3;
    r.errors = { "Datei \"a.jsonl\" nicht lesbar: <kaputt> & mehr", "zweiter Fehler" };
    r.generated_at = from_civil(CivilTime { 2025, 3, 2, 9, 15, 30, 0 }, 3600);
    return r;
}

ScanResult empty_result() {
    ScanResult r;
    r.generated_at = from_civil(CivilTime { 2025, 3, 2, 9, 15, 30, 0 }, 3600);
    return r;
}

fs::path golden(const std::string& name) {
    return fs::path(TARNWELL_GOLDEN_DIR) / name;
}

std::string with_native_line_ends(const std::string& lf_text) {
    if (ex::NATIVE_LINE_END == "\n")
        return lf_text;
    // Only the layout's line feeds change; the title's own CR LF is data and stays.
    std::string out;
    for (char c : lf_text) {
        if (c == '\n' && (out.empty() || out.back() != '\r'))
            out += ex::NATIVE_LINE_END;
        else
            out.push_back(c);
    }
    return out;
}

// Compares with a golden file; TARNWELL_UPDATE_GOLDEN=1 rewrites it instead (then review the diff).
void expect_golden(const std::string& name, const std::string& actual) {
    const fs::path path = golden(name);
    if (const char* update = std::getenv("TARNWELL_UPDATE_GOLDEN"); update && *update == '1') {
        write_bytes(path, actual);
        return;
    }
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(actual, read_bytes(path)) << "differs from golden file " << name;
}

std::vector<std::string> expected_row(const TaskRecord& task) {
    const auto d = task.to_dict();
    std::vector<std::string> row;
    for (const auto& field : ex::FIELDS)
        row.push_back(ex::value_text(d.at(std::string(field.key))));
    return row;
}

std::vector<std::string> header_labels() {
    std::vector<std::string> labels;
    for (const auto& field : ex::FIELDS)
        labels.emplace_back(field.label);
    return labels;
}

const std::map<std::string, std::string> ODS_NS {
    { "office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0" },
    { "table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0" },
    { "text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0" },
    { "manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" },
};
const std::map<std::string, std::string> XLS_NS {
    { "ss", "urn:schemas-microsoft-com:office:spreadsheet" },
};

std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

} // namespace

TEST(Snapshot, SchemaMetaTotalsAndTasksInOrder) {
    const ScanResult r = golden_result();
    const auto s = ex::snapshot(r);
    std::vector<std::string> keys;
    for (const auto& [k, v] : s.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string> { "schema", "meta", "tasks" }));
    EXPECT_EQ(s["schema"], "brenholt.tarnwell.v2");

    std::vector<std::string> meta_keys;
    for (const auto& [k, v] : s["meta"].items())
        meta_keys.push_back(k);
    EXPECT_EQ(meta_keys,
        (std::vector<std::string> { "generated_at", "indexed_tasks", "matched_tasks",
            "session_files_seen", "scanned_files", "cached_files", "errors", "task_count",
            "storage_bytes", "total_tokens" }));
    EXPECT_EQ(s["meta"]["generated_at"], "2025-03-02T09:15:30+01:00");
    EXPECT_EQ(s["meta"]["task_count"], 2);
    EXPECT_EQ(s["meta"]["storage_bytes"], 1536000 + 1024);
    EXPECT_EQ(s["meta"]["total_tokens"], 123456 + 10);
    ASSERT_EQ(s["tasks"].size(), 2u);
    EXPECT_EQ(s["tasks"][0], r.tasks[0].to_dict());
    EXPECT_EQ(s["tasks"][1], r.tasks[1].to_dict());

    const auto empty = ex::snapshot(empty_result());
    EXPECT_TRUE(empty["tasks"].is_array());
    EXPECT_TRUE(empty["tasks"].empty());
    EXPECT_EQ(empty["meta"]["task_count"], 0);
}

// The exact bytes of every format for a small fixed result.
TEST(GoldenFiles, AllSixFormats) {
    const ScanResult r = golden_result();
    TempDir dir;
    const auto written = ex::write_exports(r, dir.path(), ex::all_formats(), "golden");
    ASSERT_EQ(written.size(), 6u);

    expect_golden("codex-aufgaben.json", read_bytes(dir / "golden.json"));
    expect_golden("codex-aufgaben.csv", read_bytes(dir / "golden.csv"));
    expect_golden("codex-aufgaben.txt", read_bytes(dir / "golden.txt"));
    expect_golden("codex-aufgaben.xls", read_bytes(dir / "golden.xls"));
    // Stored with line feeds; the file uses the platform's own line ends.
    const std::string xml = read_bytes(dir / "golden.xml");
    if (const char* update = std::getenv("TARNWELL_UPDATE_GOLDEN"); update && *update == '1')
        write_bytes(golden("codex-aufgaben.xml"), ex::xml_export_text(r, "\n"));
    else
        EXPECT_EQ(xml, with_native_line_ends(read_bytes(golden("codex-aufgaben.xml"))));

    const auto members = read_zip(dir / "golden.ods");
    ASSERT_EQ(members.size(), 3u);
    expect_golden("ods/mimetype", members[0].content);
    expect_golden("ods/content.xml", members[1].content);
    expect_golden("ods/META-INF/manifest.xml", members[2].content);
}

TEST(OdsArchive, ContainerLayoutThatOpenDocumentReadersRequire) {
    TempDir dir;
    // Enough rows for the compression levels to give different bytes.
    ScanResult r = golden_result();
    for (int i = 0; i < 100; ++i)
        r.tasks.push_back(r.tasks[static_cast<std::size_t>(i % 2)]);
    const DateTime before = tarnwell::runtime::now_local();
    ex::write_ods_export(dir / "t.ods", r);
    const DateTime after = tarnwell::runtime::now_local();
    const std::string bytes = read_bytes(dir / "t.ods");

    // The first local header, byte by byte: signature, method 0 (stored), name "mimetype",
    // extra field length 0, then the media type uncompressed.
    ASSERT_GT(bytes.size(), 30u + 8 + 46);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(u16(bytes, 6) & 0x0008, 0) << "no data descriptor";
    EXPECT_EQ(u16(bytes, 8), 0) << "stored";
    EXPECT_EQ(u16(bytes, 26), 8);
    EXPECT_EQ(u16(bytes, 28), 0) << "no extra field";
    EXPECT_EQ(bytes.substr(30, 8), "mimetype");
    EXPECT_EQ(bytes.substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");

    const auto members = read_zip(dir / "t.ods");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "mimetype");
    EXPECT_EQ(members[1].name, "content.xml");
    EXPECT_EQ(members[2].name, "META-INF/manifest.xml");
    EXPECT_EQ(members[0].method, 0);
    EXPECT_EQ(members[0].content, "application/vnd.oasis.opendocument.spreadsheet");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(members[i].method, 8) << members[i].name;
        // Deflate at level 6: the member's compressed bytes are zlib's level-6 output.
        EXPECT_EQ(members[i].raw, raw_deflate(members[i].content, 6)) << members[i].name;
        if (i == 1) {
            EXPECT_NE(members[i].raw, raw_deflate(members[i].content, 1));
            EXPECT_NE(members[i].raw, raw_deflate(members[i].content, 9));
        }
    }

    // Local time of writing (ZIP stores even seconds).
    const auto civil_tuple = [](const CivilTime& c, bool floor_even) {
        return std::make_tuple(c.year, c.month, c.day, c.hour, c.minute,
            floor_even ? c.second - c.second % 2 : c.second);
    };
    const auto lo = civil_tuple(tarnwell::runtime::civil(before), true);
    const auto hi = civil_tuple(tarnwell::runtime::civil(after), false);
    for (const auto& m : members) {
        const auto stamp = std::make_tuple(m.year, m.month, m.day, m.hour, m.minute, m.second);
        EXPECT_LE(lo, stamp) << m.name;
        EXPECT_LE(stamp, hi) << m.name;
    }
}

// Every XML document parses with libxml2 and gives back the title text, also when the title
// holds markup characters, quotes, tab, CR LF, non-ASCII text and forbidden controls.
TEST(XmlFormats, WellFormedAndCarryTheTitle) {
    const ScanResult r = golden_result();
    TempDir dir;
    ex::write_exports(r, dir.path(), { "xml", "xls", "ods" }, "t");

    const auto xml = parse_xml(read_bytes(dir / "t.xml"));
    ASSERT_EQ(xml.error, "");
    EXPECT_EQ(xml.select("/tarnwell/tasks/task[1]/title"),
        std::vector<std::string> { SPECIAL_TITLE_IN_XML });
    EXPECT_EQ(xml.select("/tarnwell/tasks/task/@id"),
        (std::vector<std::string> { r.tasks[0].task_id, r.tasks[1].task_id }));
    EXPECT_EQ(xml.select("/tarnwell/meta/errors"),
        std::vector<std::string> {
            "[\"Datei \\\"a.jsonl\\\" nicht lesbar: <kaputt> & mehr\", \"zweiter Fehler\"]" });
    EXPECT_EQ(xml.select("/tarnwell/@schema"), std::vector<std::string> { "brenholt.tarnwell.v2" });

    const auto xls = parse_xml(read_bytes(dir / "t.xls"));
    ASSERT_EQ(xls.error, "");
    EXPECT_EQ(xls.select("//ss:Row[2]/ss:Cell[1]/ss:Data", XLS_NS),
        std::vector<std::string> { SPECIAL_TITLE_IN_XML });
    EXPECT_EQ(xls.select("//ss:Row", XLS_NS).size(), 3u);

    const auto members = read_zip(dir / "t.ods");
    ASSERT_EQ(members.size(), 3u);
    const auto content = parse_xml(members[1].content);
    ASSERT_EQ(content.error, "");
    EXPECT_EQ(content.select("//table:table-row[2]/table:table-cell[1]/text:p", ODS_NS),
        std::vector<std::string> { SPECIAL_TITLE_IN_XML });
    const auto manifest = parse_xml(members[2].content);
    ASSERT_EQ(manifest.error, "");
    EXPECT_EQ(manifest.select("//manifest:file-entry/@manifest:full-path", ODS_NS),
        (std::vector<std::string> { "/", "content.xml" }));
}

TEST(XmlFormats, TypedCellsAndNumberTexts) {
    TempDir dir;
    ScanResult r = golden_result();
    r.tasks[0].context_percent = 100.0;
    r.tasks.push_back(archived_unmeasured_task());
    r.tasks.back().context_percent = 0.0;
    ex::write_exports(r, dir.path(), { "xls", "ods", "xml" }, "t");

    // Column 11 is the context share, 18 archived, 14 the folder size.
    const auto xls = parse_xml(read_bytes(dir / "t.xls"));
    ASSERT_EQ(xls.error, "");
    EXPECT_EQ(xls.select("//ss:Row[position()>1]/ss:Cell[11]/ss:Data", XLS_NS),
        (std::vector<std::string> { "100.0", "5e-05", "0.0" }));
    EXPECT_EQ(xls.select("//ss:Row[position()>1]/ss:Cell[11]/ss:Data/@ss:Type", XLS_NS),
        (std::vector<std::string> { "Number", "Number", "Number" }));
    EXPECT_EQ(xls.select("//ss:Row[position()>1]/ss:Cell[18]/ss:Data", XLS_NS),
        (std::vector<std::string> { "False", "True", "True" }));
    EXPECT_EQ(xls.select("//ss:Row[position()>1]/ss:Cell[18]/ss:Data/@ss:Type", XLS_NS),
        (std::vector<std::string> { "String", "String", "String" }));
    EXPECT_EQ(xls.select("//ss:Row[position()>1]/ss:Cell[14]/ss:Data/@ss:Type", XLS_NS),
        (std::vector<std::string> { "Number", "String", "String" }));
    EXPECT_EQ(xls.select("//ss:Row[1]/ss:Cell/ss:Data/@ss:Type", XLS_NS),
        std::vector<std::string>(19, "String"));

    const auto members = read_zip(dir / "t.ods");
    const auto ods = parse_xml(members.at(1).content);
    ASSERT_EQ(ods.error, "");
    const std::string cell11 = "//table:table-row[position()>1]/table:table-cell[11]";
    EXPECT_EQ(ods.select(cell11 + "/@office:value", ODS_NS),
        (std::vector<std::string> { "100.0", "5e-05", "0.0" }));
    EXPECT_EQ(ods.select(cell11 + "/text:p", ODS_NS),
        (std::vector<std::string> { "100.0", "5e-05", "0.0" }));
    EXPECT_EQ(ods.select("//table:table-row[position()>1]/table:table-cell[18]/@office:value-type",
                  ODS_NS),
        (std::vector<std::string> { "string", "string", "string" }));
    EXPECT_EQ(ods.select("//table:table-row[position()>1]/table:table-cell[14]/text:p", ODS_NS),
        (std::vector<std::string> { "2048", "", "" }));

    const auto xml = parse_xml(read_bytes(dir / "t.xml"));
    ASSERT_EQ(xml.error, "");
    EXPECT_EQ(xml.select("//task/context-percent"),
        (std::vector<std::string> { "100.0", "5e-05", "0.0" }));
    EXPECT_EQ(
        xml.select("//task/archived"), (std::vector<std::string> { "False", "True", "True" }));
}

// CSV and TXT read back with an RFC 4180 reader give the header and the 19 values of every task.
TEST(DelimitedFormats, RoundTripThroughAnRfc4180Reader) {
    ScanResult r = golden_result();
    TaskRecord tricky = special_task();
    tricky.task_id = "0195a3c4-3333-7aaa-8bbb-0123456789ab";
    tricky.title = "\"\";;\t\t\r\r\n\n\"";
    tricky.workspace = "C:\\Users\\ana;b\\\"x\"";
    r.tasks.push_back(tricky);
    for (const auto& [format, separator] : { std::pair { "csv", ';' }, { "txt", '\t' } }) {
        TempDir dir;
        ex::write_exports(r, dir.path(), { format }, "t");
        const std::string bytes = read_bytes(dir / (std::string("t.") + format));
        ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << format;
        const auto records = read_delimited(bytes.substr(3), separator);
        ASSERT_TRUE(records) << format << " is not RFC 4180";
        ASSERT_EQ(records->size(), 1 + r.tasks.size()) << format;
        EXPECT_EQ((*records)[0], header_labels()) << format;
        for (std::size_t i = 0; i < r.tasks.size(); ++i)
            EXPECT_EQ((*records)[i + 1], expected_row(r.tasks[i])) << format << " task " << i;
        // JSON, CSV and TXT keep every character, the forbidden controls included.
        EXPECT_EQ((*records)[1][0], SPECIAL_TITLE) << format;
    }
}

TEST(DelimitedFormats, QuotingDiffersBetweenCsvAndTxt) {
    ScanResult r = empty_result();
    TaskRecord t = archived_unmeasured_task();
    t.title = "a;b";
    r.tasks = { t };
    EXPECT_NE(ex::delimited_export_text(r, ';').find("\r\n\"a;b\";"), std::string::npos);
    EXPECT_NE(ex::delimited_export_text(r, '\t').find("\r\na;b\t"), std::string::npos);
}

TEST(EmptyResult, EveryFormatHoldsOnlyItsFrame) {
    const ScanResult r = empty_result();
    TempDir dir;
    ex::write_exports(r, dir.path(), ex::all_formats(), "e");

    const auto json = nlohmann::ordered_json::parse(read_bytes(dir / "e.json"));
    EXPECT_TRUE(json["tasks"].is_array() && json["tasks"].empty());
    EXPECT_EQ(json["meta"]["task_count"], 0);
    EXPECT_NE(read_bytes(dir / "e.json").find("  \"tasks\": []\n}\n"), std::string::npos);
    EXPECT_NE(read_bytes(dir / "e.json").find("\"errors\": [],\n"), std::string::npos);

    for (const auto& [format, separator] : { std::pair { "csv", ';' }, { "txt", '\t' } }) {
        const auto records
            = read_delimited(read_bytes(dir / (std::string("e.") + format)).substr(3), separator);
        ASSERT_TRUE(records);
        EXPECT_EQ(*records, std::vector<std::vector<std::string>> { header_labels() });
    }

    const std::string xml = read_bytes(dir / "e.xml");
    ASSERT_EQ(parse_xml(xml).error, "");
    EXPECT_NE(xml.find(with_native_line_ends("  <tasks />\n</tarnwell>")), std::string::npos);
    EXPECT_NE(xml.find("<errors>[]</errors>"), std::string::npos);
    EXPECT_NE(xml.find("<task_count>0</task_count>"), std::string::npos);

    const auto xls = parse_xml(read_bytes(dir / "e.xls"));
    ASSERT_EQ(xls.error, "");
    EXPECT_EQ(xls.select("//ss:Row", XLS_NS).size(), 1u);

    const auto members = read_zip(dir / "e.ods");
    ASSERT_EQ(members.size(), 3u);
    const auto ods = parse_xml(members[1].content);
    ASSERT_EQ(ods.error, "");
    EXPECT_EQ(ods.select("//table:table-row", ODS_NS).size(), 1u);
}

TEST(XmlExport, UnmeasuredFolderGivesEmptyElementTags) {
    ScanResult r = empty_result();
    TaskRecord t = archived_unmeasured_task();
    t.workspace.clear();
    r.tasks = { t };
    const std::string xml = ex::xml_export_text(r, "\n");
    for (const char* tag : { "      <workspace />\n", "      <workspace-bytes />\n",
             "      <workspace-size-human />\n", "      <workspace-files />\n" })
        EXPECT_NE(xml.find(tag), std::string::npos) << tag;
    EXPECT_NE(xml.find("      <archived>True</archived>\n"), std::string::npos);
    // No line break after the root's end tag.
    EXPECT_EQ(xml.substr(xml.size() - 12), "\n</tarnwell>");
}

TEST(WriteExports, WritesRequestedFormatsInOrderWithLowerCaseExtensions) {
    TempDir dir;
    const fs::path out = dir / "a" / "b" / "c";
    const auto written = ex::write_exports(golden_result(), out, { "XLS", "Json", "csv" });
    EXPECT_EQ(written,
        (std::vector<fs::path> {
            out / "codex-aufgaben.xls", out / "codex-aufgaben.json", out / "codex-aufgaben.csv" }));
    for (const auto& p : written)
        EXPECT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);

    // All six by default, in the order of WRITERS; a second run replaces the files.
    const auto all = ex::write_exports(empty_result(), out);
    std::vector<std::string> names;
    for (const auto& p : all)
        names.push_back(p.filename().string());
    EXPECT_EQ(names,
        (std::vector<std::string> { "codex-aufgaben.json", "codex-aufgaben.csv",
            "codex-aufgaben.txt", "codex-aufgaben.xml", "codex-aufgaben.ods",
            "codex-aufgaben.xls" }));
    EXPECT_EQ(
        read_bytes(out / "codex-aufgaben.csv"), ex::delimited_export_text(empty_result(), ';'));
}

TEST(WriteExports, UnknownFormatStopsAfterTheFormatsBeforeIt) {
    TempDir dir;
    try {
        ex::write_exports(golden_result(), dir.path(), { "json", "csv", "PDF", "xml" }, "x");
        FAIL() << "no error";
    } catch (const ex::ExportError& e) {
        // The kind and the name as asked, for whoever shows it in its language; what() in German.
        EXPECT_EQ(e.kind(), ex::ExportErrorKind::unknown_format);
        EXPECT_EQ(e.message(),
            (tarnwell::localization::Message { "export_unknown_format", { { "format", "PDF" } } }));
        EXPECT_STREQ(e.what(), "Unbekanntes Exportformat: PDF");
    }
    EXPECT_TRUE(fs::exists(dir / "x.json"));
    EXPECT_TRUE(fs::exists(dir / "x.csv"));
    EXPECT_FALSE(fs::exists(dir / "x.xml"));
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
}

TEST(WriteExports, FileSystemFailuresPassTheSystemErrorOnAndKeepEarlierFiles) {
    TempDir dir;
    // A folder that cannot be created: a file stands in the way.
    write_bytes(dir / "blocker", "x");
    write_bytes(dir / "earlier.txt", "kept");
    EXPECT_THROW(ex::write_exports(golden_result(), dir / "blocker" / "sub"), fs::filesystem_error);
    EXPECT_EQ(read_bytes(dir / "earlier.txt"), "kept");

    // A file that cannot be written: a folder has the target's name.
    fs::create_directories(dir / "out" / "x.txt");
    EXPECT_THROW(
        ex::write_exports(golden_result(), dir / "out", { "json", "csv", "txt", "xml" }, "x"),
        fs::filesystem_error);
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "x.json"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "x.csv"));
    EXPECT_FALSE(fs::exists(dir / "out" / "x.xml"));
}

TEST(TimestampedBasename, LocalDateAndTime) {
    // 23:59:59 UTC on 31 December is already the next year in Berlin.
    EXPECT_EQ(ex::timestamped_basename(
                  "codex-aufgaben", from_civil(CivilTime { 2024, 12, 31, 23, 59, 59, 999999 }, 0)),
        "codex-aufgaben-20250101-005959");
    EXPECT_EQ(ex::timestamped_basename("p", from_civil(CivilTime { 2025, 7, 1, 3, 4, 5, 0 }, 0)),
        "p-20250701-050405");
    EXPECT_TRUE(std::regex_match(
        ex::timestamped_basename(), std::regex("codex-aufgaben-20[0-9]{6}-[0-9]{6}")));
}
