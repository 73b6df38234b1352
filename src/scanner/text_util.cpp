#include "scanner/text_util.hpp"

#include <limits>

namespace tarnwell::scanner {

bool is_unicode_space(char32_t cp) {
    if (cp <= 0x20)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A)
        || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {
// Decodes the code point starting at pos; invalid sequences give U+FFFD over one byte.
char32_t decode_at(std::string_view t, std::size_t pos, std::size_t& length) {
    const auto c = static_cast<unsigned char>(t[pos]);
    length = 1;
    if (c < 0x80)
        return c;
    std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || pos + n > t.size())
        return 0xFFFD;
    char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(t[pos + i]);
        if ((d & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (d & 0x3F);
    }
    length = n;
    return cp;
}
} // namespace

std::string_view trim_space_right(std::string_view text) {
    while (!text.empty()) {
        // Start of the last code point: step back over continuation bytes (at most three).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4
            && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t length = 0;
        const char32_t cp = decode_at(text, start, length);
        if (start + length != text.size() || !is_unicode_space(cp))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trim_space(std::string_view text) {
    text = trim_space_right(text);
    while (!text.empty()) {
        std::size_t length = 0;
        if (!is_unicode_space(decode_at(text, 0, length)))
            break;
        text.remove_prefix(length);
    }
    return text;
}

std::optional<std::int64_t> whole_number_from_text(std::string_view text) {
    text = trim_space(text);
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
