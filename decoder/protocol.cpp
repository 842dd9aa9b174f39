/*
 * Moves messages carrying up to kMaxFds descriptors over a Unix socket, and makes the memory files
 * that carry decoded data. createData makes and maps a memfd for the writer to fill, sealData
 * unmaps it and seals its size and content, and isSealedData lets the receiver check those seals
 * and the expected size.
 */
#include "decoder/protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mura::decoder {

namespace {
constexpr int kMaxFds = 4;
// The seals fix the file's size and content; sealData adds F_SEAL_SEAL so no seal can be removed
// later.
constexpr unsigned kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}  // namespace

bool sendMessage(int socket, const void* bytes, size_t size, const int* fds, int fdCount) {
    // The count is bounded by the control buffer, sized for kMaxFds.
    if (fdCount < 0 || fdCount > kMaxFds) {
        errno = EINVAL;
        return false;
    }
    iovec iov{const_cast<void*>(bytes), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    if (fdCount > 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        // The control length covers only the descriptors actually sent.
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(fdCount));
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * size_t(fdCount));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * size_t(fdCount));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; a short send is
        // reported as EMSGSIZE.
        const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent == ssize_t(size)) return true;
        if (sent < 0 && errno == EINTR) continue;
        if (sent >= 0) errno = EMSGSIZE;
        return false;
    }
}

ssize_t receiveMessage(int socket, std::vector<char>* bytes, std::vector<int>* fds, int maxFds) {
    // The buffer holds kMaxMessage bytes, so a longer message sets MSG_TRUNC; received descriptors
    // get close-on-exec.
    bytes->resize(kMaxMessage);
    fds->clear();
    iovec iov{bytes->data(), bytes->size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The descriptor count follows from the control message's length.
        const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds->push_back(fd);
        }
    }
    const bool truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    // On truncation or too many descriptors, every descriptor received is closed and EMSGSIZE is
    // set.
    if (truncated || int(fds->size()) > maxFds) {
        for (int fd : *fds) ::close(fd);
        fds->clear();
        errno = EMSGSIZE;
        return -1;
    }
    bytes->resize(size_t(got));
    return got;
}

int createData(size_t size, void** map) {
    const int fd = ::memfd_create("mura-decode", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return -1;
    }
    // The pages allocated and mapped in two calls rather than faulted in one
    // by one as they are written: a page fault of a fresh page costs far more
    // than the copy into it, most of all in a virtual machine.
    (void)::fallocate(fd, 0, 0, off_t(size));
    // A zero size maps nothing and leaves *map null, so sealData has nothing to unmap.
    void* at = size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
                    : nullptr;
    if (at == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    *map = at;
    return fd;
}

bool sealData(int fd, void* map, size_t size) {
    // F_SEAL_WRITE is refused while a writable shared mapping exists.
    if (map && size) ::munmap(map, size);
    return ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0;
}

bool isSealedData(int fd, size_t size) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // All three seals, a regular file and the exact size are required; F_SEAL_SEAL is not checked.
    if (seals < 0 || (unsigned(seals) & kSeals) != kSeals) return false;
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == size;
}

}  // namespace mura::decoder
