#pragma once
// UTF-8 text helpers and the only conversions between text and file-system paths.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwell::runtime {

bool is_valid_utf8(std::string_view bytes);

// Decodes like a tolerant UTF-8 reader: every maximal invalid subsequence becomes U+FFFD.
std::string utf8_sanitize(std::string_view bytes);

// Number of code points of valid UTF-8 (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes UTF-8 into code points (invalid bytes become U+FFFD).
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// A path's text; file names whose bytes are not UTF-8 never throw (the bytes become U+FFFD).
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// Full Unicode lower-casing (as str.lower(): "İ" → "i̇", "ẞ" → "ß") and case folding ("ß" → "ss").
std::string unicode_lower(std::string_view text);
std::string unicode_casefold(std::string_view text);

std::string ascii_lower(std::string_view text);

// The value of a hexadecimal digit of either case, -1 for any other character.
int hex_digit_value(char c);

// %XX escapes (either case) decoded to their bytes; a % without two hexadecimal digits stays as it
// is. With `plus_is_space`, as in HTML form data, a + stands for a blank.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// A text from outside data as it may reach a terminal: invalid bytes become U+FFFD, and control
// characters (C0 with ESC, DEL, C1 with CSI and OSC, line and paragraph separators) become blanks,
// so no escape sequence in a title or path can act on the terminal.
std::string terminal_text(std::string_view text);

// Whether a JSON text nests objects and arrays no deeper than `limit` (strings skipped). Parsing
// deeper documents is fine, but whoever walks or prints them recursively runs out of stack.
bool json_nesting_within(std::string_view text, int limit);

// The text cut to at most `max_bytes` bytes at a character boundary, ending in "…" when cut.
std::string utf8_truncate(std::string text, std::size_t max_bytes);

} // namespace tarnwell::runtime
