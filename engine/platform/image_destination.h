#pragma once

#include <memory>

namespace orra {

class Image;

// Writes one image to a PNG file in three steps, each of which can fail on its
// own: create (the file can be opened for writing), addImage, finalize (the
// image is encoded and written). Any thread; the caller owns it.
class ImageDestination {
public:
    ~ImageDestination();
    ImageDestination(const ImageDestination&) = delete;
    ImageDestination& operator=(const ImageDestination&) = delete;

    // Null when the path is null or empty or the file cannot be created. An
    // existing file is replaced only when finalize succeeds.
    static ImageDestination* createPNGWithFile(const char* path);

    // The image to write; it is copied (implicitly shared).
    void addImage(const Image* image);
    // Encodes and writes; false when no image was added or writing fails.
    bool finalize();

private:
    ImageDestination();
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace orra
