#pragma once

#include <cstddef>

namespace orra {

// Memory for large pixel buffers, released with std::free. Buffers of 2 MiB
// and more are aligned to 2 MiB and offered to the kernel for huge pages:
// writing a fresh 100-megabyte image then costs a few dozen page faults
// instead of tens of thousands, which is most of the time a fast decoder
// spends on it. Null when the allocation fails. Any thread.
void* allocatePixels(size_t bytes);

}  // namespace orra
