// tarnwell: the window program.

#include "gui/tarnwell_app.hpp"
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace tarnwell;
    platform::ignore_sigpipe();
    // The installation identifier is ensured here once the update check lands.
    const int code = gui::run_gui(argc, argv);
    // Abandoned workers (a running scan) must not keep the process or meet torn-down statics.
    std::fflush(nullptr);
    std::_Exit(code);
}
