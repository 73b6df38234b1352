// Version texts and their order.

#include "runtime/text.hpp"
#include "updates/updates.hpp"

#include <vector>

namespace tarnwell::updates {

namespace {

int compare_numbers(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
    // A version is short; a huge one would only end up in the notice's layout.
    if (text.size() > MAX_VERSION_LENGTH)
        return std::nullopt;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    std::vector<std::string> numbers;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('.', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view part = runtime::trim_ascii(text.substr(start, end - start));
        if (part.empty())
            return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9')
                return std::nullopt;
        while (part.size() > 1 && part.front() == '0')
            part.remove_prefix(1);
        numbers.emplace_back(part);
        if (last)
            break;
        start = end + 1;
    }
    Version version;
    for (std::size_t i = 0; i < 4; ++i)
        version.parts[i] = i < numbers.size() ? numbers[i] : "0";
    return version;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    const auto a = parse_version(candidate);
    if (!a)
        return false;
    const auto b = parse_version(current);
    if (!b)
        return true;
    for (std::size_t i = 0; i < 4; ++i)
        if (const int order = compare_numbers(a->parts[i], b->parts[i]); order != 0)
            return order > 0;
    return false;
}

} // namespace tarnwell::updates
