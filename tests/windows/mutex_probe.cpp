// Tries the single-instance guard from a process of its own: exit 0 when it may run, 1 when
// another process holds the mutex, 2 when the mutex could not be created.
#include "platform/platform.hpp"

#include <exception>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    try {
        return tarnwell::platform::acquire_named_mutex(argv[1]) ? 0 : 1;
    } catch (const std::exception&) {
        return 2;
    }
}
