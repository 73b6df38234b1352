#pragma once
// Independent readers for the export files: an RFC 4180 record reader, libxml2 for XML and
// minizip's unzip for the ODS container.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwell::testing {

// Strict RFC 4180 reading with a chosen separator and CR LF record ends. Returns nothing when the
// text is not well-formed (a stray quote, a record without CR LF, text after a closing quote).
std::optional<std::vector<std::vector<std::string>>> read_delimited(
    const std::string& text, char separator);

// Parses a document with libxml2; empty error text when it is well-formed.
struct XmlCheck {
    std::string error;
    // Text content of the nodes that an XPath expression selects (namespace prefixes as given).
    std::vector<std::string> select(
        const std::string& xpath, const std::map<std::string, std::string>& namespaces = {}) const;
    std::string document; // kept for select()
};
XmlCheck parse_xml(const std::string& document);

struct ZipMember {
    std::string name;
    int method = -1; // 0 stored, 8 deflate
    std::uint64_t compressed_size = 0;
    std::string content; // uncompressed
    std::string raw; // the stored or compressed bytes as they are in the archive
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Every member in archive order, read with unzip; throws when the archive cannot be read.
std::vector<ZipMember> read_zip(const std::filesystem::path& archive);

// Raw deflate (no zlib header) at the given level with zlib's default window and memory.
std::string raw_deflate(const std::string& data, int level);

} // namespace tarnwell::testing
