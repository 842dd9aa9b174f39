#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orra {

// Walks the blocks of a GIF file without decoding any pixels, to learn the
// frame count and each frame's delay from its Graphic Control Extension.
// Pure byte parsing: any thread, no allocation beyond one entry per frame.
class GifScanner {
public:
    struct Frame {
        bool hasControl = false;  // a Graphic Control Extension preceded the image
        int delayCentis = 0;      // its delay field, hundredths of a second
    };

    // Scans size bytes at data. A file that is cut short ends the list at the
    // last complete image descriptor; bytes that are not a GIF give no frames.
    // Returns false when the header is not a GIF header.
    bool scan(const uint8_t* data, size_t size);

    const std::vector<Frame>& frames() const { return frames_; }
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }

    // The delay the file states, in seconds.
    static double unclampedDelay(const Frame& f) { return f.delayCentis / 100.0; }
    // What browsers play: delays below 0.02 s become 0.1 s.
    static double clampedDelay(const Frame& f) {
        return f.delayCentis < 2 ? 0.1 : f.delayCentis / 100.0;
    }

private:
    std::vector<Frame> frames_;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
};

}  // namespace orra
