#include "platform/process_tree.hpp"

#include <windows.h>

namespace tarnwell::platform {

ProcessTree::ProcessTree() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(
            job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return;
    }
    job_ = job;
}

ProcessTree::~ProcessTree() {
    // KILL_ON_JOB_CLOSE: closing the last handle ends every process still in the job.
    if (job_)
        CloseHandle(static_cast<HANDLE>(job_));
}

void ProcessTree::become_group_leader() { }

bool ProcessTree::adopt(std::int64_t pid, void* process_handle, void* thread_handle) {
    leader_ = pid;
    process_ = process_handle;
    const bool joined = job_ && process_handle
        && AssignProcessToJobObject(static_cast<HANDLE>(job_), static_cast<HANDLE>(process_handle));
    // The child was started suspended so that nothing it starts escapes the job.
    if (thread_handle)
        ResumeThread(static_cast<HANDLE>(thread_handle));
    return joined;
}

bool ProcessTree::terminate() {
    return process_ && TerminateProcess(static_cast<HANDLE>(process_), 1);
}

void ProcessTree::kill() {
    if (job_)
        TerminateJobObject(static_cast<HANDLE>(job_), 1);
}

} // namespace tarnwell::platform
