#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orra {

// Reads the frame durations of an animated WebP from its container (the
// animation frame chunks) without decoding any pixels. Pure byte parsing:
// any thread.
class WebpScanner {
public:
    // False when the bytes are not an animated WebP. A file cut short keeps
    // the frames whose headers are complete.
    bool scan(const uint8_t* data, size_t size);
    // Each frame's duration in milliseconds, in file order.
    const std::vector<int>& durations() const { return durations_; }

private:
    std::vector<int> durations_;
};

}  // namespace orra
