#pragma once

#include <QSize>
#include <string>
#include <string_view>

namespace orra {
class ImageSprite;
}

// Images a launch is sure to show, decoded while the window and its GL
// surface are still being made: the image opened on the command line (fitted
// to the screen) and the theme's background. Whoever shows the image later
// takes the result in place of a decode of its own.
//
// Each path is decoded once, on a thread of its own, and taken at most once.
// Any thread.
class EarlyDecode {
public:
    // Starts decoding path (made absolute) fitted to box in device pixels
    // (an empty box: at full size), frame 0 included. Nothing for an SVG
    // file, a folder, or a path started already.
    static void begin(std::string_view path, QSize box);
    // The early decode of path when it covers box (decoded at full size, or
    // to a box at least as large in both sides; an empty box asks for the full
    // size): waits for it when wait is set and it is still running, returns
    // null otherwise. Null too when it failed (the caller decodes again and
    // reports the failure itself). The caller owns the result; a decode never
    // taken is left to the end of the process (it holds no texture).
    static orra::ImageSprite* take(std::string_view path, QSize box, bool wait);
    // Whether a decode of path was started and not yet taken.
    static bool pending(std::string_view path);
    // Whether a decode of path has finished and was not yet taken.
    static bool ready(std::string_view path);
};
