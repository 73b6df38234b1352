// The usage report's texts.
#include "localization/catalogue_parts.hpp"

namespace tarnwell::localization {

const std::vector<TextEntry>& usage_text_entries() {
    static const std::vector<TextEntry> entries {};
    return entries;
}

} // namespace tarnwell::localization
