#pragma once

#include <QImage>
#include <QString>
#include <string>
#include <string_view>

#include "engine/color.h"

// What stands in for an image that could not be opened: the file's name and
// the reason, drawn in the theme's text colour on a transparent background,
// so the failure takes the image's place (and slides and fades with it)
// instead of leaving an empty canvas.
//
// Needs the Qt GUI application (fonts). Any thread.
namespace load_failure {

// The file name and the reason, made safe to show (controls and invalid
// UTF-8 escaped), as the window title, the log and the canvas show them.
QString displayName(std::string_view path);
QString displayReason(std::string_view reason);

// The picture: the name on the first line, the reason below, both centred
// and elided in the middle to at most maxWidth points. Drawn with scale
// pixels per point (the screen's device pixel ratio), as a plain image of
// that many pixels. Never null.
QImage image(std::string_view path, std::string_view reason, const orra::Color& color,
             int maxWidth = 900, double scale = 1);

}  // namespace load_failure
