// mura-decode: decodes images for Mura in a process of its own, confined
// (restrictions.h) before it reads the first byte of any image. Started by
// Mura's decoder pool with its end of a socket pair as descriptor 3:
//   mura-decode <parent pid> <largest image in bytes> light|full
// A light helper leaves the HEIF, AVIF and JPEG XL libraries unloaded.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "decoder/helper_serve.h"
#include "decoder/restrictions.h"

namespace {

void logUnavailable(const std::string& line) {
    if (!line.empty()) std::fprintf(stderr, "mura-decode: %s\n", line.c_str());
}

void onOutOfMemory() {
    // Nothing that allocates: the allocation that failed was the last chance.
    static const char text[] = "mura-decode: out of memory\n";
    (void)!::write(2, text, sizeof text - 1);
    ::_exit(mura::decoder::kExitOutOfMemory);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr int kSocket = 3;
    if (argc != 4) {
        std::fprintf(stderr, "mura-decode: started by Mura only\n");
        return 2;
    }
    // Only Mura starts helpers. A helper leaves when Mura's end of the socket
    // closes, also when Mura is killed; no parent-death signal, which the
    // kernel sends when the thread that started the helper ends, and Mura's
    // worker threads come and go.
    if (::getppid() != pid_t(std::atoll(argv[1]))) return 0;
    const long long maxBytes = std::atoll(argv[2]);
    const bool full = std::string(argv[3]) == "full";
    // Mura's terminal is not the helper's: it reads nothing and writes only its log lines.
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::close(null);
    }
    std::set_new_handler(onOutOfMemory);

    // Namespaces first: unshare refuses a process with more than one thread.
    const std::string namespaces = mura::decoder::enterNamespaces();
    logUnavailable(namespaces);
    // Every library and plugin a decode may need is loaded while loading is
    // still allowed: the filter refuses executable mappings.
    mura::decoder::loadDecoders(full);
    if (namespaces.empty()) logUnavailable(mura::decoder::hideUserFolders());
    logUnavailable(mura::decoder::limitResources(maxBytes));
    const std::string filter = mura::decoder::installFilter(kSocket);
    logUnavailable(filter);
    return mura::decoder::serve(kSocket, full);
}
