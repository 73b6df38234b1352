#include "cli/update_deadline.hpp"

#include "localization/catalogue.hpp"
#include "presentation/update_notice.hpp"
#include "runtime/app_paths.hpp"
#include "updates/updates.hpp"

#include <iostream>
#include <string>

namespace tarnwell::cli {

bool refused_by_update_deadline(std::string_view command) {
    const auto status = updates::cached_update_status(runtime::PROGRAM_VERSION);
    if (!status.mandatory)
        return false;
    std::cerr << "tarnwell-cli " << command << ": "
              << presentation::update_notice_for_terminal(
                     status, localization::detect_system_language());
    return true;
}

} // namespace tarnwell::cli
