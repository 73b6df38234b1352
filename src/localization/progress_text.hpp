#pragma once
// Progress texts shared by the window and the command line: the English rendering of the
// German progress messages and durations as HH:MM:SS.

#include <string>
#include <string_view>

namespace tarnwell::localization {

// German: unchanged. English: the fixed German pieces replaced, counts and paths kept.
std::string scan_message(std::string_view message, std::string_view language);

// Seconds rounded half to even, at least 0, as HH:MM:SS (hours may exceed two digits).
std::string duration_text(double seconds);

} // namespace tarnwell::localization
