#pragma once
// The parts of the text catalogue, one per file; text_entries() joins them in this order.

#include "localization/catalogue.hpp"

#include <vector>

namespace tarnwell::localization {

// The window, its dialogs, the command line's own texts and the maintenance messages.
const std::vector<TextEntry>& window_text_entries();
// The usage report (tarnwell-cli usage and the usage data of the website).
const std::vector<TextEntry>& usage_text_entries();
// The rate-limit report, the window's limits line and its alerts.
const std::vector<TextEntry>& limits_text_entries();

} // namespace tarnwell::localization
