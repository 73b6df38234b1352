#include "platform/process_tree.hpp"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tarnwell::platform {

ProcessTree::ProcessTree() = default;

ProcessTree::~ProcessTree() {
    kill();
}

void ProcessTree::become_group_leader() {
    ::setpgid(0, 0);
}

bool ProcessTree::adopt(std::int64_t pid, void*, void*) {
    if (pid <= 0)
        return false;
    // The child does the same; whichever runs first wins, and EACCES after its exec is harmless.
    if (::setpgid(static_cast<pid_t>(pid), static_cast<pid_t>(pid)) != 0 && errno != EACCES)
        return false;
    leader_ = pid;
    return true;
}

bool ProcessTree::terminate() {
    return leader_ > 0 && ::kill(-static_cast<pid_t>(leader_), SIGTERM) == 0;
}

void ProcessTree::kill() {
    // The group keeps its id while any member lives, so the id cannot name someone else's group.
    if (leader_ > 0)
        ::kill(-static_cast<pid_t>(leader_), SIGKILL);
}

} // namespace tarnwell::platform
