#pragma once
// JSON text written by hand where the byte form is fixed (exports, the summary cache), and JSON
// documents read back from disk or from a server.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarnwell::runtime {

// Appends text as a JSON string: quotes, backslashes and control characters escaped (\n, \t, …,
// else \u00xx in lower case), everything else as it is; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The deepest nesting of objects and arrays, the outermost included, that a document the program
// reads may have. nlohmann parses any depth, but copying, comparing or printing a value recurses
// once per level, so a deeper document would overflow the stack later, wherever the value happens
// to be used; it is therefore refused where it is read.
inline constexpr int MAX_JSON_DEPTH = 256;

// A document that is no JSON, or nests deeper than MAX_JSON_DEPTH.
class JsonDocumentError : public std::runtime_error {
public:
    JsonDocumentError(const std::string& message, bool too_deep)
        : std::runtime_error(message)
        , too_deep(too_deep) { }
    bool too_deep;
};

// The whole text as one JSON document (nlohmann's strict syntax, no comments). Throws
// JsonDocumentError. Json is nlohmann::json or nlohmann::ordered_json.
template <class Json = nlohmann::ordered_json> Json parse_json_document(std::string_view text);

// The same for a file of ours or of the user's: a damaged document is nothing, never an exception.
template <class Json = nlohmann::ordered_json>
std::optional<Json> try_parse_json_document(std::string_view text);

} // namespace tarnwell::runtime
