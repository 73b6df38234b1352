// The rate-limit texts: the report, the window's limits line.
#include "localization/catalogue_parts.hpp"

namespace tarnwell::localization {

const std::vector<TextEntry>& limits_text_entries() {
    static const std::vector<TextEntry> entries {};
    return entries;
}

} // namespace tarnwell::localization
