#include "scanner/json_util.hpp"

#include "runtime/numbers.hpp"
#include "scanner/text_util.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tarnwell::scanner::json {

std::optional<element> field(const element& value, std::string_view key) {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<element> found;
    for (const auto member : object) {
        if (member.key == key)
            found = member.value;
    }
    return found;
}

std::optional<std::string_view> text(const element& value) {
    std::string_view s;
    if (value.get_string().get(s) != simdjson::SUCCESS)
        return std::nullopt;
    return s;
}

std::optional<std::string_view> text_field(const element& value, std::string_view key) {
    const auto f = field(value, key);
    return f ? text(*f) : std::nullopt;
}

bool is_object(const element& value) {
    return value.type() == simdjson::dom::element_type::OBJECT;
}

std::optional<std::int64_t> whole_number(const element& value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
    case element_type::INT64:
        return value.get_int64().value_unsafe();
    case element_type::UINT64: {
        const std::uint64_t u = value.get_uint64().value_unsafe();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            return INT64_MAX;
        return static_cast<std::int64_t>(u);
    }
    case element_type::DOUBLE: {
        const double d = std::trunc(value.get_double().value_unsafe());
        if (std::isnan(d))
            return std::nullopt;
        if (d < -9.2233720368547758e18)
            return INT64_MIN;
        if (d >= 9.2233720368547758e18)
            return INT64_MAX;
        return static_cast<std::int64_t>(d);
    }
    case element_type::BOOL:
        return value.get_bool().value_unsafe() ? 1 : 0;
    case element_type::STRING:
        return whole_number_from_text(value.get_string().value_unsafe());
    default:
        return std::nullopt;
    }
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The line with every number that the parser cannot hold replaced by the nearest one it can:
// an integer beyond 64 bits by the largest unsigned (or smallest signed) integer, a float
// beyond the double range by +-1e308. Strings are copied as they are.
std::string with_numbers_in_range(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != '"')
                j += line[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, line.size());
            out.append(line.substr(i, j - i));
            i = j;
            continue;
        }
        if (c != '-' && !is_digit(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        // A number token: -?digits(.digits)?([eE][+-]?digits)?
        std::size_t j = i + (c == '-' ? 1 : 0);
        while (j < line.size() && is_digit(line[j]))
            ++j;
        bool integer = true;
        if (j < line.size() && line[j] == '.') {
            integer = false;
            ++j;
            while (j < line.size() && is_digit(line[j]))
                ++j;
        }
        if (j < line.size() && (line[j] == 'e' || line[j] == 'E')) {
            integer = false;
            ++j;
            if (j < line.size() && (line[j] == '+' || line[j] == '-'))
                ++j;
            while (j < line.size() && is_digit(line[j]))
                ++j;
        }
        const std::string token(line.substr(i, j - i));
        const bool negative = c == '-';
        errno = 0;
        if (integer) {
            char* end = nullptr;
            if (negative)
                std::strtoll(token.c_str(), &end, 10);
            else
                std::strtoull(token.c_str(), &end, 10);
            if (errno == ERANGE)
                out += negative ? "-9223372036854775808" : "18446744073709551615";
            else
                out += token;
        } else {
            char* end = nullptr;
            const double d = std::strtod(token.c_str(), &end);
            out += errno == ERANGE && std::isinf(d) ? (negative ? "-1e308" : "1e308") : token;
        }
        i = j;
    }
    return out;
}

} // namespace

simdjson::error_code parse_line(
    simdjson::dom::parser& parser, const char* data, std::size_t length, element& out) {
    const auto error = parser.parse(data, length, false).get(out);
    if (error != simdjson::NUMBER_ERROR)
        return error;
    const simdjson::padded_string in_range(with_numbers_in_range(std::string_view(data, length)));
    return parser.parse(in_range).get(out);
}

std::int64_t count_or_zero(const std::optional<element>& value) {
    if (!value)
        return 0;
    return whole_number(*value).value_or(0);
}

bool truthy(const element& value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return false;
    case element_type::BOOL:
        return value.get_bool().value_unsafe();
    case element_type::INT64:
        return value.get_int64().value_unsafe() != 0;
    case element_type::UINT64:
        return value.get_uint64().value_unsafe() != 0;
    case element_type::DOUBLE:
        return value.get_double().value_unsafe() != 0.0;
    case element_type::STRING:
        return !value.get_string().value_unsafe().empty();
    case element_type::ARRAY:
        return value.get_array().value_unsafe().begin() != value.get_array().value_unsafe().end();
    case element_type::OBJECT:
        return value.get_object().value_unsafe().begin() != value.get_object().value_unsafe().end();
    }
    return false;
}

std::string to_text(const element& value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
    case element_type::STRING:
        return std::string(value.get_string().value_unsafe());
    case element_type::BOOL:
        return value.get_bool().value_unsafe() ? "True" : "False";
    case element_type::NULL_VALUE:
        return "None";
    case element_type::DOUBLE:
        return runtime::python_float_repr(value.get_double().value_unsafe());
    default:
        return simdjson::minify(value);
    }
}

} // namespace tarnwell::scanner::json
