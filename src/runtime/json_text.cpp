/*
 * Writes JSON strings byte by byte for output whose bytes must stay fixed, and parses JSON
 * documents with a nesting limit checked before any value is built. Both parse templates are
 * defined here and explicitly instantiated for nlohmann::json and nlohmann::ordered_json only.
 */
#include "runtime/json_text.hpp"

#include "runtime/text.hpp"

#include <nlohmann/json.hpp>

namespace tarnwell::runtime {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string repaired;
    // The repaired copy lives to the end of the function, so the view rebound to it stays valid.
    if (!is_valid_utf8(text)) {
        repaired = utf8_sanitize(text);
        text = repaired;
    }
    out.push_back('"');
    // Runs of characters that stay as they are are copied whole; most texts are one such run.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up, and 0x7F, pass unescaped; the UTF-8 was made valid above.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // For the text a"b: a is copied here, the escaped quote follows, and b is copied after the
        // loop.
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

template <class Json> Json parse_json_document(std::string_view text) {
    // Counted on the raw bytes first, so a too deep value is never built at all.
    if (!json_nesting_within(text, MAX_JSON_DEPTH))
        throw JsonDocumentError(
            "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels", true);
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw JsonDocumentError(e.what(), false);
    }
}

template <class Json> std::optional<Json> try_parse_json_document(std::string_view text) {
    if (!json_nesting_within(text, MAX_JSON_DEPTH))
        return std::nullopt;
    // With exceptions off, a syntax error yields a discarded value instead of throwing.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

template nlohmann::json parse_json_document<nlohmann::json>(std::string_view);
template nlohmann::ordered_json parse_json_document<nlohmann::ordered_json>(std::string_view);
template std::optional<nlohmann::json> try_parse_json_document<nlohmann::json>(std::string_view);
template std::optional<nlohmann::ordered_json> try_parse_json_document<nlohmann::ordered_json>(
    std::string_view);

} // namespace tarnwell::runtime
