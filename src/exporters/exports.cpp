#include "exporters/exports.hpp"

#include "exporters/export_error.hpp"
#include "exporters/snapshot.hpp"
#include "exporters/text_forms.hpp"
#include "runtime/file_contents.hpp"
#include "runtime/text.hpp"

#include <cstdio>

namespace fs = std::filesystem;

namespace tarnwell::exporters {

const std::array<Field, 19> FIELDS { {
    { "title", "Aufgabe" },
    { "storage_bytes", "Größe (Bytes)" },
    { "storage_human", "Größe" },
    { "total_tokens", "Tokens gesamt" },
    { "input_tokens", "Eingabe-Tokens" },
    { "cached_input_tokens", "Cache-Tokens" },
    { "output_tokens", "Ausgabe-Tokens" },
    { "reasoning_tokens", "Reasoning-Tokens" },
    { "context_tokens", "Letzter Kontext (Tokens)" },
    { "context_window", "Kontextfenster" },
    { "context_percent", "Kontextanteil (%)" },
    { "activity_at", "Letzte Aktivität" },
    { "workspace", "Arbeitsordner" },
    { "workspace_bytes", "Ordnergröße (Bytes)" },
    { "workspace_size_human", "Ordnergröße" },
    { "workspace_files", "Dateien im Arbeitsordner" },
    { "session_files", "Sitzungsdateien" },
    { "archived", "Archiviert" },
    { "task_id", "Aufgaben-ID" },
} };

const std::array<WriterEntry, 6> WRITERS { {
    { "json", &write_json_export },
    { "csv", &write_csv_export },
    { "txt", &write_txt_export },
    { "xml", &write_xml_export },
    { "ods", &write_ods_export },
    { "xls", &write_xls_export },
} };

namespace {

struct Cell {
    std::string text;
    bool number = false;
};
using Row = std::array<Cell, FIELDS.size()>;

Row header_row() {
    Row row;
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        row[i] = Cell { std::string(FIELDS[i].label), false };
    return row;
}

// The 19 cells of every task, built from the task's dictionary form.
template <typename Fn> void for_each_task_row(const scanner::ScanResult& result, Fn&& fn) {
    static const std::array<std::string, FIELDS.size()> keys = [] {
        std::array<std::string, FIELDS.size()> k;
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            k[i] = std::string(FIELDS[i].key);
        return k;
    }();
    Row row;
    for (const auto& task : result.tasks) {
        const nlohmann::ordered_json d = task.to_dict();
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            const auto it = d.find(keys[i]);
            if (it == d.end()) {
                row[i] = Cell {};
            } else {
                row[i] = Cell { value_text(*it), it->is_number() };
            }
        }
        fn(row);
    }
}

void append_delimited_row(std::string& out, const Row& row, char separator) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            out.push_back(separator);
        append_delimited_field(out, row[i].text, separator);
    }
    out += "\r\n";
}

void append_xls_row(std::string& out, const Row& row, bool header) {
    out += header ? "<Row ss:StyleID=\"Header\">" : "<Row>";
    for (const auto& cell : row) {
        out += cell.number ? "<Cell><Data ss:Type=\"Number\">" : "<Cell><Data ss:Type=\"String\">";
        append_xml_escaped(out, cell.text, XmlEscape::cell);
        out += "</Data></Cell>";
    }
    out += "</Row>\n";
}

void append_ods_row(std::string& out, const Row& row, bool header) {
    out += header ? "<table:table-row table:style-name=\"ro1\">" : "<table:table-row>";
    for (const auto& cell : row) {
        if (cell.number) {
            const std::string escaped = xml_escaped(cell.text, XmlEscape::cell);
            out += "<table:table-cell office:value-type=\"float\" office:value=\"";
            out += escaped;
            out += "\"><text:p>";
            out += escaped;
        } else {
            out += "<table:table-cell office:value-type=\"string\"><text:p>";
            append_xml_escaped(out, cell.text, XmlEscape::cell);
        }
        out += "</text:p></table:table-cell>";
    }
    out += "</table:table-row>\n";
}

// One XML element on its own line: start tag, text, end tag, or an empty-element tag.
void append_xml_element(std::string& out, int depth, std::string_view name, std::string_view text,
    std::string_view line_end) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string escaped = xml_escaped(text, XmlEscape::text);
    out.push_back('<');
    out += name;
    if (escaped.empty()) {
        out += " />";
    } else {
        out.push_back('>');
        out += escaped;
        out += "</";
        out += name;
        out.push_back('>');
    }
    out += line_end;
}

std::string dashed(std::string_view key) {
    std::string name(key);
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

} // namespace

std::vector<std::string> all_formats() {
    std::vector<std::string> names;
    for (const auto& writer : WRITERS)
        names.emplace_back(writer.name);
    return names;
}

std::string json_export_text(const scanner::ScanResult& result) {
    return json_text(snapshot(result));
}

std::string delimited_export_text(const scanner::ScanResult& result, char separator) {
    std::string out = "\xEF\xBB\xBF";
    append_delimited_row(out, header_row(), separator);
    for_each_task_row(result, [&](const Row& row) { append_delimited_row(out, row, separator); });
    return out;
}

std::string xml_export_text(const scanner::ScanResult& result, std::string_view line_end) {
    static const std::array<std::string, FIELDS.size()> element_names = [] {
        std::array<std::string, FIELDS.size()> names;
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            names[i] = dashed(FIELDS[i].key);
        return names;
    }();
    std::string out = "<?xml version='1.0' encoding='utf-8'?>";
    out += line_end;
    out += "<tarnwell schema=\"";
    append_xml_escaped(out, SNAPSHOT_SCHEMA, XmlEscape::attribute);
    out += "\">";
    out += line_end;

    out += "  <meta>";
    out += line_end;
    const nlohmann::ordered_json meta = snapshot_meta(result);
    for (const auto& [key, value] : meta.items())
        append_xml_element(out, 2, key, value_text(value), line_end);
    out += "  </meta>";
    out += line_end;

    if (result.tasks.empty()) {
        out += "  <tasks />";
        out += line_end;
    } else {
        out += "  <tasks>";
        out += line_end;
        std::size_t index = 0;
        for_each_task_row(result, [&](const Row& row) {
            out += "    <task id=\"";
            append_xml_escaped(out, result.tasks[index++].task_id, XmlEscape::attribute);
            out += "\">";
            out += line_end;
            for (std::size_t i = 0; i < row.size(); ++i)
                append_xml_element(out, 3, element_names[i], row[i].text, line_end);
            out += "    </task>";
            out += line_end;
        });
        out += "  </tasks>";
        out += line_end;
    }
    out += "</tarnwell>";
    return out;
}

std::string xls_export_text(const scanner::ScanResult& result) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<?mso-application progid=\"Excel.Sheet\"?>\n"
                      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
                      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
                      " <Styles><Style ss:ID=\"Header\"><Font ss:Bold=\"1\"/><Interior "
                      "ss:Color=\"#DCEBFF\" ss:Pattern=\"Solid\"/></Style></Styles>\n"
                      " <Worksheet ss:Name=\"Codex Aufgaben\"><Table>\n";
    append_xls_row(out, header_row(), true);
    for_each_task_row(result, [&](const Row& row) { append_xls_row(out, row, false); });
    out += " </Table></Worksheet>\n"
           "</Workbook>\n";
    return out;
}

std::string ods_content_xml(const scanner::ScanResult& result) {
    std::string out
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<office:document-content\n"
          " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
          " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"\n"
          " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
          " office:version=\"1.3\">\n"
          " <office:automatic-styles><style:style "
          "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" style:name=\"ro1\" "
          "style:family=\"table-row\"/></office:automatic-styles>\n"
          " <office:body><office:spreadsheet><table:table table:name=\"Codex Aufgaben\">\n";
    append_ods_row(out, header_row(), true);
    for_each_task_row(result, [&](const Row& row) { append_ods_row(out, row, false); });
    out += " </table:table></office:spreadsheet></office:body>\n"
           "</office:document-content>\n";
    return out;
}

std::string ods_manifest_xml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<manifest:manifest "
           "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
           "manifest:version=\"1.3\">\n"
           " <manifest:file-entry manifest:full-path=\"/\" "
           "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
           " <manifest:file-entry manifest:full-path=\"content.xml\" "
           "manifest:media-type=\"text/xml\"/>\n"
           "</manifest:manifest>\n";
}

void write_json_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, json_export_text(result));
}

void write_csv_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, delimited_export_text(result, ';'));
}

void write_txt_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, delimited_export_text(result, '\t'));
}

void write_xml_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, xml_export_text(result));
}

void write_ods_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, ods_archive(result, runtime::now_local()));
}

void write_xls_export(const fs::path& target, const scanner::ScanResult& result) {
    runtime::write_file_replacing(target, xls_export_text(result));
}

std::vector<fs::path> write_exports(const scanner::ScanResult& result, const fs::path& output_dir,
    const std::vector<std::string>& formats, std::string_view basename) {
    fs::create_directories(output_dir);
    std::vector<fs::path> written;
    for (const auto& requested : formats) {
        const std::string name = runtime::ascii_lower(requested);
        const WriterEntry* writer = nullptr;
        for (const auto& entry : WRITERS)
            if (entry.name == name)
                writer = &entry;
        if (!writer)
            throw ExportError(ExportErrorKind::unknown_format, requested);
        const fs::path target
            = output_dir / runtime::path_from_utf8(std::string(basename) + "." + name);
        writer->write(target, result);
        written.push_back(target);
    }
    return written;
}

std::string timestamped_basename(std::string_view prefix, const runtime::DateTime& at) {
    const runtime::CivilTime c = runtime::civil(runtime::to_local(at));
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour,
        c.minute, c.second);
    return std::string(prefix) + "-" + stamp;
}

std::string timestamped_basename(std::string_view prefix) {
    return timestamped_basename(prefix, runtime::now_utc());
}

} // namespace tarnwell::exporters
