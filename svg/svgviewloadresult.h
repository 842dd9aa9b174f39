#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>

// One load job of an SVGView and, once it completes, its result.
struct SVGViewLoadResult {
    using Callback = std::function<void(const SVGViewLoadResult& job)>;

    // Path (or "file:" URL) of the image.
    QString file;
    // The requested display size, (0, 0) for the natural size; on completion
    // the size the image was drawn at, (0, 0) when it failed to load.
    QSizeF size;
    // Displacement of the image from the centre, in pixels: x to the right,
    // y upwards.
    QPointF offset;
    // Called once when the job completes; may be empty.
    Callback callback;
    // On completion, the size the image asks for (its natural size, within
    // svglimits' caps), whatever size it was drawn at; (0, 0) when it failed.
    QSizeF naturalSize;
};
