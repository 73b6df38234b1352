#include "scanner/patterns.hpp"

#include "runtime/text.hpp"
#include "scanner/byte_search.hpp"

namespace tarnwell::scanner {

const runtime::Regex& uuid_regex() {
    static const runtime::Regex re(UUID_PATTERN, true);
    return re;
}

const runtime::Regex& workdir_regex() {
    static const runtime::Regex re(WORKDIR_PATTERN, true);
    return re;
}

std::size_t next_workdir_start(std::string_view text, std::size_t from) {
    const std::size_t at = find_workdir(text, from);
    if (at != std::string_view::npos && at > from && (text[at - 1] == '"' || text[at - 1] == '\''))
        return at - 1;
    return at;
}

const runtime::Regex& windows_path_regex() {
    static const runtime::Regex re(WINDOWS_PATH_PATTERN, false);
    return re;
}

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether UUID_PATTERN, without regard to case, matches the 36 bytes from `at` on.
bool uuid_at(std::string_view text, std::size_t at) {
    for (std::size_t k = 0; k < 36; ++k) {
        const char c = text[at + k];
        if (k == 8 || k == 13 || k == 18 || k == 23 ? c != '-' : !is_hex_digit(c))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> first_uuid(std::string_view text) {
    // The leftmost match of UUID_PATTERN, found by hand: every session file name passes through
    // here, and the expression engine needs microseconds for each.
    for (std::size_t at = 0; at + 36 <= text.size(); ++at)
        if (uuid_at(text, at))
            return runtime::ascii_lower(text.substr(at, 36));
    return std::nullopt;
}

bool is_uuid(std::string_view text) {
    return text.size() == 36 && uuid_at(text, 0);
}

} // namespace tarnwell::scanner
