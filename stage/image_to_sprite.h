#pragma once

class QImage;
namespace orra {
class ImageSprite;
}

namespace mosa {

// An in-memory image as a sprite whose size is the image's size in points
// (its pixel size over its device pixel ratio); null for a null image or when
// the conversion fails. The caller owns the result. Any thread.
orra::ImageSprite* imageToSprite(const QImage& image);

}  // namespace mosa
