// tarnwell: the window program.

#include "gui/run_gui.hpp"
#include "installation/installation.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace tarnwell;
    platform::prepare_heap();
    platform::ignore_sigpipe();
    // Before the single-instance guard, so a second copy that ends at once has still run it. A
    // failure does not stop the start: the update check records it as its error of the day.
    try {
        installation::ensure_installation_id();
    } catch (...) { }
    const int code = gui::run_gui(argc, argv);
    // Abandoned workers (a running scan) must not keep the process or meet torn-down statics.
    std::fflush(nullptr);
    std::_Exit(code);
}
