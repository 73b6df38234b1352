#include "scanner/json_util.hpp"

#include "runtime/numbers.hpp"
#include "scanner/text_util.hpp"

#include <cmath>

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
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case element_type::DOUBLE: {
        const double d = std::trunc(value.get_double().value_unsafe());
        if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            return std::nullopt;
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
