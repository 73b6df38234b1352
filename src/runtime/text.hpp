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

// The text without blank, tab, line feed, carriage return, form feed and vertical tab at either
// end (the C locale's isspace): for our own files, version texts and command-line lists.
std::string_view trim_ascii(std::string_view text);
// The same at the end only.
std::string_view trim_ascii_right(std::string_view text);

// White space as str.isspace() knows it (ASCII blanks, U+001C..U+001F, U+0085, U+00A0, the
// Unicode space separators, line and paragraph separators).
bool is_unicode_space(char32_t cp);
// The text without such white space at both ends or at its end only: for texts from outside
// data, whose blanks may be any of them. Bytes that are not valid UTF-8 are no white space.
std::string_view trim_unicode(std::string_view text);
std::string_view trim_unicode_right(std::string_view text);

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

// Columns of a terminal table. Widths are code points as utf8_length counts them: right for most
// texts, not for wide East Asian characters or combining marks.
//
// The text cut to at most `width` code points, the last one kept being "…" when cut.
std::string cut_to_width(std::string_view text, std::size_t width);
enum class Align { left, right };
// The text filled with blanks to `width` code points: after it when aligned left, before it when
// aligned right. A wider text stays as it is.
std::string pad_to_width(std::string_view text, std::size_t width, Align align);

// Appends one field of a delimited record (CSV with an ASCII delimiter): quoted only when it holds
// the delimiter, a double quote, CR or LF; quotes inside are doubled. Invalid UTF-8 becomes
// U+FFFD.
void append_csv_field(std::string& out, std::string_view field, char delimiter);

} // namespace tarnwell::runtime
