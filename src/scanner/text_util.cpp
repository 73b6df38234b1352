#include "scanner/text_util.hpp"

#include "runtime/text.hpp"

#include <limits>

namespace tarnwell::scanner {

std::optional<std::int64_t> whole_number_from_text(std::string_view text) {
    text = runtime::trim_unicode(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest value fits; beyond it, saturate.
    std::int64_t value = 0;
    bool previous_digit = false;
    bool beyond = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (!previous_digit || i + 1 == text.size())
                return std::nullopt;
            previous_digit = false;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        previous_digit = true;
        if (beyond || value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            beyond = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (beyond)
        return negative ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::numeric_limits<std::int64_t>::max();
        value = -value;
    }
    return value;
}

} // namespace tarnwell::scanner
