#pragma once

// The resident memory of the test process, and the peak of a piece of work run
// in a child of its own. Resetting the process's own peak needs
// /proc/self/clear_refs to be writable, which a container or a fresh chroot
// may refuse; a forked child's peak starts at what the test had resident when
// it forked, which is the same baseline, and the kernel reports it at exit.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace orra::test {

// A size line of /proc/self/status ("VmHWM:", "VmRSS:") in bytes; -1 when unknown.
inline long long statusBytes(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) std::sscanf(line + n, "%lld", &kb);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// The resident size now.
inline long long residentBytes() { return statusBytes("VmRSS:"); }

// What peakInChild found: whether the work ran to its end without a failed
// expectation, and the child's peak resident size in bytes (-1 when unknown).
struct ChildPeak {
    bool passed = false;
    long long peakBytes = -1;
};

// Runs work in a forked child and returns its peak resident size. The work may
// use EXPECT_ and ASSERT_ as a test body does: the child prints its failures and
// its exit status carries them back. Only the forking thread exists in the
// child, so the work must not wait for threads the test started earlier.
inline ChildPeak peakInChild(const std::function<void()>& work) {
    std::fflush(nullptr);  // buffered output would otherwise be printed twice
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        work();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    struct rusage usage {};
    pid_t waited;
    do waited = ::wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return {};
    ChildPeak result;
    result.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakBytes = usage.ru_maxrss > 0 ? (long long)usage.ru_maxrss * 1024 : -1;
    return result;
}

}  // namespace orra::test
