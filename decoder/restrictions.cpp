#include "decoder/restrictions.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoder/protocol.h"

namespace mura::decoder {

std::string enterNamespaces() {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) != 0)
        return std::string("no namespaces of its own (") + std::strerror(errno) + ")";
    return {};
}

std::string hideUserFolders() {
    // Mounts made here must not reach back into the namespace they came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("user folders not hidden (") + std::strerror(errno) + ")";
    std::string failed;
    for (const char* folder : {"/home", "/root", "/tmp", "/var/tmp", "/run/user", "/media", "/mnt"}) {
        struct stat st;
        if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (::mount("none", folder, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "size=4k,nr_inodes=2") != 0)
            failed += std::string(failed.empty() ? "" : ", ") + folder;
    }
    return failed.empty() ? std::string() : "user folders not hidden: " + failed;
}

std::string limitResources(long long maxImageBytes) {
    std::string failed;
    auto limit = [&failed](int resource, rlim_t soft, rlim_t hard, const char* name) {
        rlimit r{soft, hard};
        if (::setrlimit(resource, &r) != 0)
            failed += std::string(failed.empty() ? "" : ", ") + name + " (" +
                      std::strerror(errno) + ")";
    };
#if defined(MURA_DECODER_SANITIZED)
    // The sanitizers reserve terabytes of shadow memory: no address-space cap.
    (void)maxImageBytes;
    failed = "address space not limited (sanitizer build)";
#else
    // The decoded image, its converted and scaled copies and the copy sent
    // back, plus the libraries' own reservations (thread stacks, malloc arenas).
    const rlim_t as = rlim_t(std::max(maxImageBytes, 1LL << 20)) * 4 + (2ULL << 30);
    limit(RLIMIT_AS, as, as, "address space");
#endif
    // A helper serves many decodes: the CPU cap stops one that runs away even
    // when Mura is no longer there to notice; Mura itself gives up after 5 s.
    limit(RLIMIT_CPU, 300, 310, "CPU time");
    limit(RLIMIT_NOFILE, 128, 128, "open files");
    limit(RLIMIT_CORE, 0, 0, "core files");
    return failed.empty() ? std::string() : "limits not set: " + failed;
}

namespace {

// The names of the system calls by number, made before the filter applies:
// the SIGSYS handler may call nothing that allocates.
constexpr int kNames = 512;
const char* gNames[kNames];
int gReportSocket = -1;

void writeAll(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= size_t(w);
    }
}

void onSigsys(int, siginfo_t* info, void*) {
    const int nr = info->si_syscall;
    ReplyHeader reply;
    reply.status = kStopped;
    reply.syscall = nr;
    if (gReportSocket >= 0) (void)::send(gReportSocket, &reply, sizeof reply, MSG_NOSIGNAL);
    char number[16];
    int i = sizeof number - 1;
    number[i] = 0;
    unsigned v = unsigned(nr);
    do number[--i] = char('0' + v % 10), v /= 10;
    while (v && i > 0);
    writeAll(2, "mura-decode: the sandbox stopped the system call ");
    writeAll(2, nr >= 0 && nr < kNames && gNames[nr] ? gNames[nr] : "?");
    writeAll(2, " (");
    writeAll(2, number + i);
    writeAll(2, ")\n");
    ::_exit(kExitStopped);
}

struct Rule {
    const char* name;
    int kind;  // see below
};
enum Kind {
    kAllow,
    kReadOnlyOpen2,   // open(path, flags): flags read-only, no create or truncate
    kReadOnlyOpen3,   // openat(dir, path, flags): the same
    kNoExecMap,       // mmap/mprotect: no PROT_EXEC
    kThreadOnly,      // clone: threads only, never a new process
    kSelfOnly,        // tgkill: signals to this process only (abort)
    kErrnoNoSys,      // fails with ENOSYS (clone3, so that glibc falls back to clone)
    kErrnoNotTty,     // fails with ENOTTY (ioctl: a library asking whether stderr is a tty)
    kErrnoPerm,       // fails with EPERM
};

// Everything decoding needs: memory, threads (the JPEG XL and AVIF decoders
// use a few), time, reading the descriptors it was given or opens read-only
// (fonts), the socket pair it answers on, and the memfds it answers with.
// Creating sockets, exec, ptrace, fork and any open for writing stop it.
constexpr Rule kRules[] = {
    {"read", kAllow}, {"pread64", kAllow}, {"readv", kAllow}, {"preadv", kAllow},
    {"write", kAllow}, {"writev", kAllow}, {"lseek", kAllow}, {"close", kAllow},
    {"fstat", kAllow}, {"newfstatat", kAllow}, {"stat", kAllow}, {"lstat", kAllow},
    {"statx", kAllow}, {"fstatfs", kAllow}, {"statfs", kAllow}, {"getdents64", kAllow},
    {"readlink", kAllow}, {"readlinkat", kAllow}, {"access", kAllow}, {"faccessat", kAllow},
    {"faccessat2", kAllow}, {"getcwd", kAllow}, {"fcntl", kAllow}, {"dup", kAllow},
    {"open", kReadOnlyOpen2}, {"openat", kReadOnlyOpen3},
    {"mmap", kNoExecMap}, {"mprotect", kNoExecMap}, {"munmap", kAllow}, {"mremap", kAllow},
    {"madvise", kAllow}, {"brk", kAllow}, {"memfd_create", kAllow}, {"ftruncate", kAllow},
    {"fallocate", kAllow},
    {"futex", kAllow}, {"set_robust_list", kAllow}, {"rseq", kAllow}, {"sched_yield", kAllow},
    {"sched_getaffinity", kAllow}, {"clone", kThreadOnly}, {"clone3", kErrnoNoSys},
    {"exit", kAllow}, {"exit_group", kAllow}, {"getpid", kAllow}, {"gettid", kAllow},
    {"getuid", kAllow}, {"geteuid", kAllow}, {"getgid", kAllow}, {"getegid", kAllow},
    {"uname", kAllow}, {"sysinfo", kAllow}, {"getrandom", kAllow}, {"getrusage", kAllow},
    {"clock_gettime", kAllow}, {"clock_getres", kAllow}, {"gettimeofday", kAllow},
    {"nanosleep", kAllow}, {"clock_nanosleep", kAllow},
    {"rt_sigaction", kAllow}, {"rt_sigprocmask", kAllow}, {"rt_sigreturn", kAllow},
    {"sigaltstack", kAllow}, {"tgkill", kSelfOnly},
    {"recvmsg", kAllow}, {"sendmsg", kAllow}, {"sendto", kAllow}, {"recvfrom", kAllow},
    {"poll", kAllow}, {"ppoll", kAllow},
    {"ioctl", kErrnoNotTty}, {"prctl", kErrnoPerm}, {"sched_setaffinity", kErrnoPerm},
};

}  // namespace

std::string installFilter(int reportSocket) {
    for (int nr = 0; nr < kNames; ++nr) {
        char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, nr);
        gNames[nr] = name;  // kept for the handler
    }
    gReportSocket = reportSocket;
    struct sigaction sa {};
    sa.sa_sigaction = onSigsys;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(SIGSYS, &sa, nullptr) != 0)
        return std::string("no SIGSYS handler (") + std::strerror(errno) + ")";

    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("no PR_SET_NO_NEW_PRIVS, so no system-call filter (") +
               std::strerror(errno) + ")";
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
    if (!ctx) return "no system-call filter (libseccomp could not start one)";
    const scmp_datum_t writeFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
    const scmp_datum_t self = scmp_datum_t(::getpid());
    int rc = 0;
    for (const Rule& r : kRules) {
        const int nr = seccomp_syscall_resolve_name(r.name);
        if (nr == __NR_SCMP_ERROR) continue;  // not a call of this architecture
        switch (r.kind) {
            case kAllow: rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0); break;
            case kReadOnlyOpen2:
            case kReadOnlyOpen3: {
                const unsigned flagsArg = r.kind == kReadOnlyOpen2 ? 1 : 2;
                rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1,
                                      SCMP_CMP(flagsArg, SCMP_CMP_MASKED_EQ, writeFlags, 0));
                break;
            }
            case kNoExecMap:
                rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1,
                                      SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
                break;
            case kThreadOnly:
                rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1,
                                      SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
                break;
            case kSelfOnly:
                rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 1, SCMP_A0(SCMP_CMP_EQ, self));
                break;
            case kErrnoNoSys: rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), nr, 0); break;
            case kErrnoNotTty: rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOTTY), nr, 0); break;
            case kErrnoPerm: rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), nr, 0); break;
        }
        if (rc != 0) break;
    }
    if (rc == 0) rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0) return std::string("no system-call filter (") + std::strerror(-rc) + ")";
    return {};
}

}  // namespace mura::decoder
