#include "viewer/window_size.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/platform/image_properties.h"
#include "engine/platform/image_source.h"

#include "viewer/util/file.h"

namespace WindowSize {

namespace {

constexpr QSize kDefault(960, 640);
constexpr QSize kMinimum(320, 240);

}  // namespace

QSize initial(QSize available, QSize image, double ratio, int chrome, int margin) {
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1;
    if (!available.isValid() || available.isEmpty()) available = kDefault + QSize(0, chrome);
    // The room for the canvas: a share of the area, less the menu bar.
    const double roomW = available.width() * kMaxShare;
    const double roomH = available.height() * kMaxShare - chrome;
    double w = kDefault.width(), h = kDefault.height();
    if (image.isValid() && !image.isEmpty()) {
        w = image.width() / ratio + 2.0 * margin;
        h = image.height() / ratio + 2.0 * margin;
    }
    const double scale = std::min({1.0, roomW / w, std::max(roomH, 1.0) / h});
    int cw = static_cast<int>(std::floor(w * scale));
    int ch = static_cast<int>(std::floor(h * scale));
    // Never below the window's minimum, never above the available area.
    cw = std::clamp(cw, std::min(kMinimum.width(), available.width()), available.width());
    ch = std::clamp(ch, std::min(kMinimum.height(), std::max(available.height() - chrome, 1)),
                    std::max(available.height() - chrome, 1));
    return QSize(cw, ch + chrome);
}

QSize imageSize(const std::string& path) {
    if (path.empty() || File::isdir(path)) return QSize();
    // The engine's own reader: every format the viewer opens, the orientation
    // applied, bounded like any other open.
    std::unique_ptr<orra::ImageSource> source(orra::ImageSource::createWithFile(path.c_str()));
    orra::ImageProperties props;
    if (!source || !source->propertiesAtIndex(0, &props)) return QSize();
    return QSize(props.pixelWidth, props.pixelHeight);
}

}  // namespace WindowSize
