/*
 * Holds the preferred backend in a process-wide atomic, read and written with relaxed ordering and
 * so ordered with no other data, and names each backend.
 */
#include "engine/backend.h"

#include <atomic>

namespace orra {

namespace {
std::atomic<Backend> chosen{Backend::Gl};
}

Backend preferredBackend() { return chosen.load(std::memory_order_relaxed); }

void setPreferredBackend(Backend backend) { chosen.store(backend, std::memory_order_relaxed); }

const char* backendName(Backend backend) { return backend == Backend::Gl ? "OpenGL" : "software"; }

}  // namespace orra
