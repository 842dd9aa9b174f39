/*
 * Allocates pixel buffers: small ones with malloc, large ones rounded up to a multiple of 2 MiB.
 */
#include "engine/platform/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace orra {

void* allocatePixels(size_t bytes) {
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < kHuge) return std::malloc(bytes);
    // For example, 3 MiB becomes 4 MiB.
    const size_t rounded = (bytes + kHuge - 1) & ~(kHuge - 1);
    if (rounded < bytes) return nullptr;  // overflow
    void* p = std::aligned_alloc(kHuge, rounded);
#ifdef MADV_HUGEPAGE
    if (p) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    return p;
}

}  // namespace orra
