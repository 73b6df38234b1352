#pragma once
// Durations as HH:MM:SS, shared by the window and the command line.

#include <string>

namespace tarnwell::localization {

// Seconds rounded half to even, at least 0, as HH:MM:SS (hours may exceed two digits).
std::string duration_text(double seconds);

} // namespace tarnwell::localization
