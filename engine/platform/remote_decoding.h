#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/image_properties.h"

namespace orra {

class Image;

// A decoder that runs outside this process (decoder/, the sandboxed helpers).
// When one is installed, ImageSource::createWithFile hands the opened file to
// it, for the header and for every image, and the in-process decoders never
// see the file's bytes. Nothing installed (the default, unless MURA_SANDBOX=1)
// decodes in-process.

// One request: the file as an open descriptor (never a path), the image
// wanted (-1 for the header alone) and how it is to be decoded.
struct RemoteRequest {
    int fd = -1;            // read-only; the callee does not take it over
    std::string extension;  // lower case, no dot: the decoder to try first
    int index = -1;
    int fitWidth = 0, fitHeight = 0;  // ImageSource::decodeToFit
    bool convertWhenDrawn = false;
    bool srgbTarget = false;
    long long maxBytes = 0;
    const std::atomic<bool>* cancelled = nullptr;  // may be null
};

struct RemoteResult {
    bool ok = false;
    bool cancelled = false;  // stopped by the request's flag: not a failure
    std::string error;       // one line, for the user, when !ok
    // The header: always filled when ok.
    std::string format;
    int count = 0, width = 0, height = 0;
    std::vector<ImageProperties> frames;
    // The image asked for (index >= 0), owned by the caller.
    std::unique_ptr<Image> image;
    bool partial = false;
    bool alpha = false;
};

class RemoteDecoder {
public:
    virtual ~RemoteDecoder() = default;
    // Blocks until the helper answers, fails or the request is cancelled.
    // Any thread, several at once.
    virtual RemoteResult decode(const RemoteRequest& request) = 0;
};

// The decoder every ImageSource opened from a file afterwards uses; null
// turns remote decoding off. Any thread.
void remoteDecoder(std::shared_ptr<RemoteDecoder> decoder);
std::shared_ptr<RemoteDecoder> remoteDecoder();

}  // namespace orra
