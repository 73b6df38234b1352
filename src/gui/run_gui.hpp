#pragma once
// The window program's process: the single-instance guard, the window and the event loop.

#include <string>

namespace tarnwell::gui {

// refresh: the first scan rereads every session file. Returns the event loop's exit code, or 0 at
// once when another instance runs.
int run_gui(int& argc, char** argv, bool refresh = false);
bool acquire_single_instance(const std::string& name = "Local\\BrenholtSoftware.Tarnwell.GUI");

} // namespace tarnwell::gui
