#pragma once
// Text forms shared by the export writers and the website data mirror: the cell text of a value,
// the JSON text of the snapshot, delimited fields and XML escaping.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tarnwell::exporters {

// The text of a value in the tabular formats: text unchanged, whole numbers in plain digits,
// fractional numbers in their shortest round-trip form (0.0, 37.5, 5e-05), "True"/"False", and
// the empty text for null. An array becomes one text in bracket notation (["a", "b"], or []).
std::string value_text(const nlohmann::ordered_json& value);

// JSON with two-blank indentation, "[]"/"{}" for empty containers, non-ASCII characters as they
// are, lower-case \u00xx escapes for the other controls, and a final line feed. Invalid UTF-8
// becomes U+FFFD.
std::string json_text(const nlohmann::ordered_json& value);

// Appends one field of a delimited record: quoted only when it holds the separator, a double
// quote, CR or LF; quotes inside are doubled. Invalid UTF-8 becomes U+FFFD.
void append_delimited_field(std::string& out, std::string_view field, char separator);

enum class XmlEscape {
    text, // & < >
    attribute, // & < > " and CR, LF, tab as character references
    cell, // & < > " (spreadsheet cells)
};

// Appends text escaped for XML. Characters that XML 1.0 does not allow (controls other than
// tab, LF and CR; U+FFFE and U+FFFF) are left out, since a single one makes the whole file
// unreadable; invalid UTF-8 becomes U+FFFD.
void append_xml_escaped(std::string& out, std::string_view text, XmlEscape mode);
std::string xml_escaped(std::string_view text, XmlEscape mode);

} // namespace tarnwell::exporters
