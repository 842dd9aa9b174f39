/*
 * Keeps the one installed remote decoder behind a mutex; installing replaces it, and reading
 * returns a shared copy.
 */
#include "engine/platform/remote_decoding.h"

#include <mutex>

namespace orra {

namespace {
std::mutex gMutex;
std::shared_ptr<RemoteDecoder> gDecoder;
}  // namespace

void remoteDecoder(std::shared_ptr<RemoteDecoder> decoder) {
    std::lock_guard lock(gMutex);
    gDecoder = std::move(decoder);
}

std::shared_ptr<RemoteDecoder> remoteDecoder() {
    std::lock_guard lock(gMutex);
    return gDecoder;
}

}  // namespace orra
