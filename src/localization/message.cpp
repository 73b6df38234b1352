#include "localization/message.hpp"

#include "localization/catalogue.hpp"

namespace tarnwell::localization {

std::string render(const Message& message, std::string_view language) {
    return tr(language, message.key, message.args);
}

} // namespace tarnwell::localization
