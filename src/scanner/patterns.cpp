#include "scanner/patterns.hpp"

#include "runtime/text.hpp"

namespace tarnwell::scanner {

const runtime::Regex& uuid_regex() {
    static const runtime::Regex re(UUID_PATTERN, true);
    return re;
}

const runtime::Regex& workdir_regex() {
    static const runtime::Regex re(WORKDIR_PATTERN, true);
    return re;
}

const runtime::Regex& windows_path_regex() {
    static const runtime::Regex re(WINDOWS_PATH_PATTERN, false);
    return re;
}

std::optional<std::string> first_uuid(std::string_view text) {
    const auto m = uuid_regex().search(text);
    if (!m)
        return std::nullopt;
    return runtime::ascii_lower(*m->groups[1]);
}

bool is_uuid(std::string_view text) {
    return uuid_regex().full_match(text);
}

} // namespace tarnwell::scanner
