/*
 * Gives the exporter tests ways to read their output back: a strict record splitter for separated
 * text, libxml2 parsing with XPath selection, a minizip walk over a zip archive that keeps both
 * the decoded and the stored bytes of each member, and a zlib raw-deflate helper. parse_xml only
 * records the parse error and keeps the text. select() parses that text again on each call, so an
 * XmlCheck holds no libxml2 state between calls. read_zip and raw_deflate report failure by
 * throwing std::runtime_error, while read_delimited returns nullopt.
 */
#include "readers.hpp"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <memory>
#include <minizip/unzip.h>
#include <stdexcept>
#include <zlib.h>

namespace tarnwell::testing {

// Walks the text once, and i always points at the start of a field. Each field must end at the
// separator or at CR LF, so anything after a closing quote reaches the nullopt at the bottom.
// Example with ';': a;"x""y" followed by CR LF gives one record {a, x"y}.
std::optional<std::vector<std::vector<std::string>>> read_delimited(
    const std::string& text, char separator) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt; // unterminated quote
                if (text[i] == '"') {
                    // A doubled quote inside quotes stands for one literal quote and does not
                    // close the field.
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(text[i++]);
            }
        } else {
            // An empty field, as between two separators in a row, leaves field empty and still
            // gets pushed below.
            while (i < n && text[i] != separator && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"')
                    return std::nullopt; // a quote inside an unquoted field
                field.push_back(text[i++]);
            }
        }
        // A separator always opens another field, so a; followed by CR LF gives {a, ""}.
        if (i < n && text[i] == separator) {
            record.push_back(std::move(field));
            field.clear();
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            i += 2;
            continue;
        }
        return std::nullopt; // a bare CR or LF, or the last record without CR LF
    }
    // The loop only ends after a continue that cleared field, so this catches text ending right
    // after a separator (a; leaves {a} pending). An empty text returns an empty list.
    if (!record.empty() || !field.empty())
        return std::nullopt;
    return records;
}

namespace {
// Deleter so the document is freed with xmlFreeDoc on every return path.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The last error is reset first so the message read after a failed parse belongs to this parse.
// NOERROR and NOWARNING keep libxml2 from printing, and NONET stops network fetches. error may be
// null when only the tree is wanted.
DocPtr read_doc(const std::string& document, std::string* error) {
    xmlResetLastError();
    DocPtr doc(xmlReadMemory(document.data(), static_cast<int>(document.size()), "export.xml",
        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc && error) {
        const xmlError* e = xmlGetLastError();
        *error = e && e->message ? e->message : "not well-formed";
        if (e)
            *error += " (line " + std::to_string(e->line) + ")";
    }
    return doc;
}
} // namespace

// The parsed tree is dropped at once. An empty check.error means well-formed, and the text is kept
// so select() can parse it again.
XmlCheck parse_xml(const std::string& document) {
    XmlCheck check;
    check.document = document;
    read_doc(document, &check.error);
    return check;
}

// Returns an empty list when the stored text is not well-formed, the expression fails to evaluate,
// or the result carries no node set.
std::vector<std::string> XmlCheck::select(
    const std::string& xpath, const std::map<std::string, std::string>& namespaces) const {
    std::vector<std::string> values;
    DocPtr doc = read_doc(document, nullptr);
    if (!doc)
        return values;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(
        xmlXPathNewContext(doc.get()), &xmlXPathFreeContext);
    // Prefixes used in the expression resolve only against these registrations, not against the
    // prefixes written in the document.
    for (const auto& [prefix, uri] : namespaces)
        xmlXPathRegisterNs(ctx.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
            reinterpret_cast<const xmlChar*>(uri.c_str()));
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()),
        &xmlXPathFreeObject);
    if (!result || !result->nodesetval)
        return values;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        // The content is a libxml2-allocated copy. It is copied into a std::string and freed, and
        // a null result becomes an empty string.
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
    }
    return values;
}

// Each member is opened twice. In decoded mode the bytes go into content and closing checks the
// CRC; in raw mode the undecoded bytes go into raw.
std::vector<ZipMember> read_zip(const std::filesystem::path& archive) {
    unzFile zip = unzOpen64(archive.string().c_str());
    if (!zip)
        throw std::runtime_error("unzip cannot open " + archive.string());
    std::vector<ZipMember> members;
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        unz_file_info64 info {};
        char name[512];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        ZipMember m;
        m.name = name;
        m.method = static_cast<int>(info.compression_method);
        m.compressed_size = info.compressed_size;
        // tmu_date holds the full year and a zero-based month, so March 2025 gives year 2025 and
        // month 2+1=3.
        m.year = static_cast<int>(info.tmu_date.tm_year);
        m.month = static_cast<int>(info.tmu_date.tm_mon) + 1;
        m.day = static_cast<int>(info.tmu_date.tm_mday);
        m.hour = static_cast<int>(info.tmu_date.tm_hour);
        m.minute = static_cast<int>(info.tmu_date.tm_min);
        m.second = static_cast<int>(info.tmu_date.tm_sec);
        // raw is 0 on the first pass and 1 on the second, selecting which string of m the bytes go
        // into.
        for (const int raw : { 0, 1 }) {
            int method = 0, level = 0;
            if (unzOpenCurrentFile2(zip, &method, &level, raw) != UNZ_OK) {
                unzClose(zip);
                throw std::runtime_error("unzip cannot open member " + m.name);
            }
            std::string& target = raw ? m.raw : m.content;
            char buf[16384];
            int got;
            while ((got = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
                target.append(buf, static_cast<std::size_t>(got));
            // In raw mode there is no CRC to check; otherwise a bad CRC shows up here.
            const int closed = unzCloseCurrentFile(zip);
            if (got < 0 || (!raw && closed != UNZ_OK)) {
                unzClose(zip);
                throw std::runtime_error("unzip cannot read member " + m.name);
            }
        }
        members.push_back(std::move(m));
        // Any status other than UNZ_OK ends the loop. Only reaching the end of the list counts as
        // success, and that is checked after the archive is closed.
        status = unzGoToNextFile(zip);
    }
    unzClose(zip);
    if (status != UNZ_END_OF_LIST_OF_FILE)
        throw std::runtime_error("unzip stopped early in " + archive.string());
    return members;
}

// Negative window bits select raw deflate with no header or checksum, and memLevel 8 is zlib's
// default. The buffer is sized by deflateBound, so a single Z_FINISH call should reach
// Z_STREAM_END, and any other status throws.
std::string raw_deflate(const std::string& data, int level) {
    z_stream s {};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&s, Z_FINISH);
    // Trims to the bytes actually produced. deflateEnd runs before the status check, so the stream
    // is released on the throwing path too.
    out.resize(s.total_out);
    deflateEnd(&s);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace tarnwell::testing
