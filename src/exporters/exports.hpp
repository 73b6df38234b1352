#pragma once
// The six export formats and write_exports.

#include "runtime/time.hpp"
#include "scanner/scan_result.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::exporters {

inline constexpr std::string_view DEFAULT_BASENAME = "codex-aufgaben";

// The XML export uses the platform's own line ends.
#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_END = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_END = "\n";
#endif

// The columns of every tabular format: task key and German header label.
struct Field {
    std::string_view key;
    std::string_view label;
};
extern const std::array<Field, 19> FIELDS;

// Writes one format of a result to a path: the whole file beside it, then renamed over it, so a
// failure leaves the file that was there whole; a link, FIFO, device or folder at the path is
// refused.
using Writer = void (*)(const std::filesystem::path& target, const scanner::ScanResult& result);
struct WriterEntry {
    std::string_view name; // lower case, also the file extension
    Writer write;
};
// json, csv, txt, xml, ods, xls: the order of "all formats".
extern const std::array<WriterEntry, 6> WRITERS;

// The names of WRITERS in order.
std::vector<std::string> all_formats();

// Creates output_dir with its parents, then writes basename.<format> for each requested format in
// the given order (names are matched in lower case) and returns the written paths. An unknown
// name throws std::invalid_argument "Unbekanntes Exportformat: {name}" after the formats before
// it were written; a file-system failure passes on the system's error.
std::vector<std::filesystem::path> write_exports(const scanner::ScanResult& result,
    const std::filesystem::path& output_dir,
    const std::vector<std::string>& formats = all_formats(),
    std::string_view basename = DEFAULT_BASENAME);

// prefix-YYYYMMDD-HHMMSS in local time now.
std::string timestamped_basename(std::string_view prefix = DEFAULT_BASENAME);
// The same for a given instant (shown in local time).
std::string timestamped_basename(std::string_view prefix, const runtime::DateTime& at);

// The writers of WRITERS.
void write_json_export(const std::filesystem::path& target, const scanner::ScanResult& result);
void write_csv_export(const std::filesystem::path& target, const scanner::ScanResult& result);
void write_txt_export(const std::filesystem::path& target, const scanner::ScanResult& result);
void write_xml_export(const std::filesystem::path& target, const scanner::ScanResult& result);
void write_ods_export(const std::filesystem::path& target, const scanner::ScanResult& result);
void write_xls_export(const std::filesystem::path& target, const scanner::ScanResult& result);

// The file contents behind the writers.
std::string json_export_text(const scanner::ScanResult& result);
std::string delimited_export_text(const scanner::ScanResult& result, char separator);
std::string xml_export_text(
    const scanner::ScanResult& result, std::string_view line_end = NATIVE_LINE_END);
std::string xls_export_text(const scanner::ScanResult& result);
std::string ods_content_xml(const scanner::ScanResult& result);
std::string ods_manifest_xml();

inline constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

// The ODS archive: mimetype (stored, no extra field), content.xml and META-INF/manifest.xml
// (Deflate level 6), each stamped with the given local time.
std::string ods_archive(const scanner::ScanResult& result, const runtime::DateTime& stamp);

} // namespace tarnwell::exporters
