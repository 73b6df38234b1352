#include "exporters/text_forms.hpp"

#include "runtime/json_text.hpp"
#include "runtime/numbers.hpp"
#include "runtime/text.hpp"

#include <cmath>

namespace tarnwell::exporters {

using runtime::append_json_string;

namespace {

using Json = nlohmann::ordered_json;

// Valid UTF-8 is used as it is; anything else is repaired first, so every writer sees the
// same characters.
template <typename Fn> void with_valid_utf8(std::string_view text, Fn&& fn) {
    if (runtime::is_valid_utf8(text)) {
        fn(text);
    } else {
        const std::string repaired = runtime::utf8_sanitize(text);
        fn(std::string_view(repaired));
    }
}

void append_json_number(std::string& out, double value) {
    // JSON has no spelling for these; a record never holds one (a missing context window
    // gives 0.0), so null is the honest fallback.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += runtime::python_float_repr(value);
}

void append_json(std::string& out, const Json& value, int depth) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        append_json_number(out, value.get<double>());
        return;
    case Json::value_t::string:
        append_json_string(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::binary:
        out += "[]";
        return;
    case Json::value_t::array:
    case Json::value_t::object:
        break;
    }
    const bool is_object = value.is_object();
    if (value.empty()) {
        out += is_object ? "{}" : "[]";
        return;
    }
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    out += is_object ? "{\n" : "[\n";
    bool first = true;
    if (is_object) {
        for (const auto& [key, item] : value.items()) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            append_json_string(out, key);
            out += ": ";
            append_json(out, item, depth + 1);
        }
    } else {
        for (const auto& item : value) {
            if (!first)
                out += ",\n";
            first = false;
            out += inner;
            append_json(out, item, depth + 1);
        }
    }
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += is_object ? "}" : "]";
}

bool xml_forbidden_ascii(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

std::string value_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return value.get<std::string>();
    case Json::value_t::number_integer:
        return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return runtime::python_float_repr(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? "True" : "False";
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        return {};
    case Json::value_t::array: {
        std::string out = "[";
        bool first = true;
        for (const auto& item : value) {
            if (!first)
                out += ", ";
            first = false;
            if (item.is_string())
                append_json_string(out, item.get_ref<const std::string&>());
            else
                out += value_text(item);
        }
        out += "]";
        return out;
    }
    case Json::value_t::object:
        break;
    }
    std::string out;
    append_json(out, value, 0);
    return out;
}

std::string json_text(const Json& value) {
    std::string out;
    append_json(out, value, 0);
    out.push_back('\n');
    return out;
}

void append_delimited_field(std::string& out, std::string_view field, char separator) {
    runtime::append_csv_field(out, field, separator);
}

void append_xml_escaped(std::string& out, std::string_view text, XmlEscape mode) {
    with_valid_utf8(text, [&](std::string_view s) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                if (mode == XmlEscape::text)
                    out.push_back('"');
                else
                    out += "&quot;";
                continue;
            case '\r':
            case '\n':
            case '\t':
                if (mode == XmlEscape::attribute)
                    out += c == '\r' ? "&#13;" : c == '\n' ? "&#10;" : "&#09;";
                else
                    out.push_back(static_cast<char>(c));
                continue;
            default:
                break;
            }
            if (xml_forbidden_ascii(c))
                continue;
            // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
            if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF
                && (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
                i += 2;
                continue;
            }
            out.push_back(static_cast<char>(c));
        }
    });
}

std::string xml_escaped(std::string_view text, XmlEscape mode) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text, mode);
    return out;
}

} // namespace tarnwell::exporters
