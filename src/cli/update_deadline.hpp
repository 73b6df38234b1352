#pragma once
// The update deadline holds for the command line as for the window: once it has passed, the
// commands that scan refuse to run. Decided from the stored update state only; the command line
// never asks the update server itself.

#include <string_view>

namespace tarnwell::cli {

// The exit code of a command refused by the deadline.
inline constexpr int UPDATE_REQUIRED_EXIT_CODE = 3;

// True when the stored state says the deadline has passed; the notice has then been written to
// standard error in the command line's language, after "tarnwell-cli {command}: ".
bool refused_by_update_deadline(std::string_view command);

} // namespace tarnwell::cli
