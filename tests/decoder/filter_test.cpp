// The helper's system-call filter, applied in a child process that then
// makes one call: what the filter lets through, what it refuses with an
// error, and what stops the process (its SIGSYS handler exits with
// kExitStopped after naming the call).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "decoder/restrictions.h"

namespace mura::decoder {
namespace {

constexpr int kAllowed = 0;
constexpr int kStopped = -1;

// Runs call in a child under the filter: kStopped when the filter stopped
// the child, else the errno the call failed with, or kAllowed.
int underFilter(const std::function<long()>& call) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!installFilter(-1).empty()) ::_exit(99);
        errno = 0;
        const long rc = call();
        ::_exit(rc < 0 ? (errno > 0 && errno < 60 ? errno : 60) : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitStopped) return kStopped;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

TEST(DecoderFilterTest, OnlyWhatDecodingNeedsGetsThrough) {
    const struct Row {
        const char* what;
        std::function<long()> call;
        int expected;
    } rows[] = {
        // Reading files, as fonts and the descriptors handed over are read.
        {"open read-only", [] { return long(::open("/etc/hostname", O_RDONLY)); }, kAllowed},
        {"openat read-only", [] { return long(::openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY)); }, kAllowed},
        {"open to write", [] { return long(::open("/dev/null", O_WRONLY)); }, kStopped},
        {"open to read and write", [] { return long(::open("/dev/null", O_RDWR)); }, kStopped},
        {"open to create", [] { return long(::open("/tmp/x", O_RDONLY | O_CREAT, 0600)); }, kStopped},
        {"open to truncate", [] { return long(::open("/dev/null", O_RDONLY | O_TRUNC)); }, kStopped},
        // Memory: pixels and memfds, never code.
        {"memory", [] { return long(::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0); }, kAllowed},
        {"memfd", [] { return long(::memfd_create("x", MFD_CLOEXEC)); }, kAllowed},
        {"executable memory", [] { return long(::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0); }, kStopped},
        {"made executable", [] {
             void* p = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             return long(::mprotect(p, 4096, PROT_READ | PROT_EXEC));
         }, kStopped},
        // Threads, but no other process.
        {"a thread", [] { std::thread([] {}).join(); return 0L; }, kAllowed},
        {"fork", [] { return long(::fork()); }, kStopped},
        {"clone3", [] { return ::syscall(SYS_clone3, nullptr, 0); }, ENOSYS},
        {"exec", [] { return long(::execl("/bin/true", "true", nullptr)); }, kStopped},
        {"ptrace", [] { return ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, kStopped},
        {"kill another process", [] { return long(::kill(1, 0)); }, kStopped},
        // No network, no way out of the limits or the namespaces.
        {"socket", [] { return long(::socket(AF_INET, SOCK_STREAM, 0)); }, kStopped},
        {"socket pair", [] { int sv[2]; return long(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv)); }, kStopped},
        {"raise a limit", [] { rlimit r{RLIM_INFINITY, RLIM_INFINITY}; return long(::setrlimit(RLIMIT_AS, &r)); }, kStopped},
        {"unshare", [] { return long(::unshare(CLONE_NEWUSER)); }, kStopped},
        {"mount", [] { return ::syscall(SYS_mount, "none", "/tmp", "tmpfs", 0, nullptr); }, kStopped},
        // Asked harmlessly by libraries: refused with an error they expect.
        {"ioctl", [] { winsize w; return long(::ioctl(2, TIOCGWINSZ, &w)); }, ENOTTY},
        {"prctl", [] { return long(::prctl(PR_SET_DUMPABLE, 1)); }, EPERM},
    };
    for (const Row& row : rows) EXPECT_EQ(underFilter(row.call), row.expected) << row.what;
}

}  // namespace
}  // namespace mura::decoder
