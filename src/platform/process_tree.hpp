#pragma once
// A child process together with every process it starts, so that ending it leaves nothing behind.
// POSIX: the child leads a process group of its own; Windows: the child runs in a job object that
// ends every process in it when its last handle closes. Sources: platform/posix/process_tree_posix.cpp
// or platform/windows/process_tree_windows.cpp.

#include <cstdint>

namespace tarnwell::platform {

class ProcessTree {
public:
    ProcessTree();
    // Ends whatever is still running in the tree (Windows: by closing the job).
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // POSIX: runs in the child between fork and exec; makes it the leader of a new process group.
    // Async-signal-safe. Does nothing on Windows.
    static void become_group_leader();

    // Takes in the started child. POSIX: pid of the child (the group is also set from this side, so
    // no signal can reach the tree before the child has run). Windows: the child's process and
    // thread handles, started suspended; the process joins the job, then its thread is resumed.
    // False when the child could not be taken in (it then runs as a single process).
    bool adopt(std::int64_t pid, void* process_handle = nullptr, void* thread_handle = nullptr);

    // Asks the child to end: SIGTERM to the whole group on POSIX, TerminateProcess of the child on
    // Windows (which has no gentler request).
    bool terminate();
    // Ends every process left in the tree at once: SIGKILL to the group, TerminateJobObject.
    void kill();

private:
    std::int64_t leader_ = 0;
    void* job_ = nullptr; // Windows job handle
    void* process_ = nullptr; // Windows process handle (owned by the caller)
};

} // namespace tarnwell::platform
