#include "help_content/help_content.hpp"

#include "platform/platform.hpp"

#include <cstdlib>

#ifndef TARNWELL_DEFAULT_CONTACT_ADDRESS
#define TARNWELL_DEFAULT_CONTACT_ADDRESS "tarnwell@brenholt-software.example"
#endif

namespace tarnwell::help_content {

std::array<std::string_view, 4> help_sections(std::string_view language) {
    if (language == "en")
        return { COLUMN_HELP_EN, RELATION_HELP_EN, SHRINK_HELP_EN, OPERATION_HELP_EN };
    return { COLUMN_HELP, RELATION_HELP, SHRINK_HELP, OPERATION_HELP };
}

std::string contact_address() {
    if (auto value = platform::environment_variable("TARNWELL_CONTACT_ADDRESS");
        value && !value->empty())
        return std::move(*value);
    return TARNWELL_DEFAULT_CONTACT_ADDRESS;
}

} // namespace tarnwell::help_content
