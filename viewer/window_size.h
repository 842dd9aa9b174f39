#pragma once

#include <QSize>
#include <string>

class QScreen;

// The size a new viewer window opens at, like other desktop viewers: the image at its
// pixel size where the screen has room (with the margin the window keeps around
// images), else scaled down to fit; without an image the usual 960x640. Either way
// the window fits the screen's available area, so its control bar is on screen.
namespace WindowSize {

// The largest share of the available area a new window takes.
inline constexpr double kMaxShare = 0.85;

// In the logical pixels QWidget::resize takes. available: the screen's available
// area (logical pixels); image: the image in device pixels, invalid for none;
// ratio: device pixels per logical pixel; chrome: the height of the menu bar;
// margin: the margin the window keeps on each side of an image (logical pixels).
QSize initial(QSize available, QSize image, double ratio, int chrome, int margin);

// The pixel size of the image a path opens first: the file's own (its orientation
// applied); invalid for a folder or anything unreadable. Reads only the header.
QSize imageSize(const std::string& path);

}  // namespace WindowSize
