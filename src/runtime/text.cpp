#include "runtime/text.hpp"

#include <cstring>

namespace tarnwell::runtime {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid (follows the Unicode
// "maximal subpart" rule through the caller, which then skips one byte at a time).
std::size_t valid_sequence(std::string_view s, std::size_t i, char32_t* cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    std::size_t n;
    char32_t value;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        value = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size())
            return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return n;
}

// How many bytes of an invalid sequence at s[i] form one maximal subpart (replaced by one U+FFFD).
std::size_t invalid_subpart(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else
        return 1;
    std::size_t k = 1;
    for (; k < n && i + k < s.size(); ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi)
            break;
        lo = 0x80;
        hi = 0xBF;
    }
    return k;
}
} // namespace

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        // Eight ASCII bytes at a time: most texts are mostly ASCII.
        if (std::uint64_t word; i + 8 <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t n = valid_sequence(bytes, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_sanitize(std::string_view bytes) {
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = valid_sequence(bytes, i, &cp);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_subpart(bytes, i);
        }
    }
    return out;
}

std::u32string utf8_to_u32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = valid_sequence(text, i, &cp);
        if (n) {
            out.push_back(cp);
            i += n;
        } else {
            out.push_back(U'\uFFFD');
            i += invalid_subpart(text, i);
        }
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text)
        append_utf8(out, cp);
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    // By hand, not u8string(): NTFS names may hold an unpaired surrogate, which the library's
    // conversion refuses with an exception; it becomes U+FFFD here.
    const std::wstring& units = path.native();
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
            const char32_t next = static_cast<char16_t>(units[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? char32_t { 0xFFFD } : unit);
    }
    return out;
#else
    return utf8_sanitize(path.native());
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    std::wstring units;
    units.reserve(text.size());
    for (char32_t cp : utf8_to_u32(text)) {
        if (cp >= 0x10000) {
            units.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<wchar_t>(cp));
        }
    }
    return std::filesystem::path(std::move(units));
#else
    return std::filesystem::path(std::string(text));
#endif
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string_view trim_ascii_right(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    return trim_ascii_right(text);
}

bool is_unicode_space(char32_t cp) {
    if (cp <= 0x20)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A)
        || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_right(std::string_view text) {
    while (!text.empty()) {
        // The last code point begins at most three continuation bytes before the end.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4
            && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp;
        if (start + valid_sequence(text, start, &cp) != text.size() || !is_unicode_space(cp))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view trim_unicode(std::string_view text) {
    text = trim_unicode_right(text);
    while (!text.empty()) {
        char32_t cp;
        const std::size_t length = valid_sequence(text, 0, &cp);
        if (length == 0 || !is_unicode_space(cp))
            break;
        text.remove_prefix(length);
    }
    return text;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (plus_is_space && text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0
            && hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(
                hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string terminal_text(std::string_view text) {
    std::u32string cps = utf8_to_u32(text);
    for (char32_t& c : cps)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            c = U' ';
    return u32_to_utf8(cps);
}

bool json_nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

std::string utf8_truncate(std::string text, std::size_t max_bytes) {
    static constexpr std::string_view ELLIPSIS = "\u2026";
    if (text.size() <= max_bytes)
        return text;
    std::size_t cut = max_bytes >= ELLIPSIS.size() ? max_bytes - ELLIPSIS.size() : 0;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    if (max_bytes >= ELLIPSIS.size())
        text += ELLIPSIS;
    return text;
}

std::string cut_to_width(std::string_view text, std::size_t width) {
    if (utf8_length(text) <= width)
        return std::string(text);
    if (width == 0)
        return {};
    // Keep width - 1 code points: the byte where the width-th one begins ends the kept part.
    std::size_t seen = 0, end = 0;
    for (; end < text.size(); ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && ++seen == width)
            break;
    std::string out(text.substr(0, end));
    out += "\u2026";
    return out;
}

std::string pad_to_width(std::string_view text, std::size_t width, Align align) {
    const std::size_t length = utf8_length(text);
    std::string out;
    if (align == Align::right && length < width)
        out.append(width - length, ' ');
    out.append(text);
    if (align == Align::left && length < width)
        out.append(width - length, ' ');
    return out;
}

void append_csv_field(std::string& out, std::string_view field, char delimiter) {
    std::string repaired;
    if (!is_valid_utf8(field)) {
        repaired = utf8_sanitize(field);
        field = repaired;
    }
    const char special[] = { delimiter, '"', '\r', '\n' };
    if (field.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace tarnwell::runtime
