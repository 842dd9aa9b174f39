#pragma once

#include <QString>
#include <QVariantList>

// The object the page reports through, known to the page as "external".
// These two functions are all the page can reach of its host.
class SVGPageBridge {
public:
    virtual ~SVGPageBridge() = default;

    // A progress note from the page ("<url>", "ok <url>", "error <url>").
    virtual void log(const QString& message) = 0;
    // The image element finished: [source, width, height, natural width,
    // natural height]; the sizes are 0 when the image failed to load.
    virtual void imageLoaded(const QVariantList& result) = 0;
};
