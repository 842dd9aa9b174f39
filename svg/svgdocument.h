#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

struct _RsvgHandle;

// One parsed SVG document, drawn with librsvg.
//
// The document is self-contained: it is parsed from memory without a base
// location, so librsvg resolves no reference to another file or URL (images,
// `use`, XInclude, CSS imports); only data: URLs inside the document load.
// Nothing here touches the network.
//
// Not thread-affine: create on any thread, then use from one thread at a time.
class SVGDocument {
public:
    ~SVGDocument();
    SVGDocument(const SVGDocument&) = delete;
    SVGDocument& operator=(const SVGDocument&) = delete;

    // Reads the file (gzip-compressed .svgz too) and parses it. Null when the
    // file is missing, unreadable, not a regular file (FIFOs and devices are
    // never read), larger than svglimits::kMaxFileBytes, not SVG, or over any
    // other cap of svglimits.h.
    static std::unique_ptr<SVGDocument> createFromFile(const QString& path);
    // Parses SVG text; null on the same failures.
    static std::unique_ptr<SVGDocument> createFromData(const QByteArray& data);

    // The size the document asks for, in CSS pixels (96 per inch): its width
    // and height when both are absolute; a missing one follows from the other
    // through the viewBox's aspect ratio; with neither, the viewBox's size;
    // with nothing to go on, 300 x 150 as for any replaced element. Rounded,
    // at least 1 x 1, and within the pixel caps.
    QSize naturalSize() const { return natural_; }

    // Draws the whole document into a new transparent premultiplied ARGB32
    // image of the given size: a document with a viewBox is fitted by its
    // preserveAspectRatio, one without is stretched from its natural size.
    // Null for an empty size, a size over the pixel caps, or a failed draw.
    QImage render(QSize size) const;

    // A drawing size scaled down, keeping its aspect ratio, to fit
    // svglimits::kMaxSide and kMaxPixels; sides at least 1. Empty for a
    // non-positive or non-finite size.
    static QSize cappedSize(double width, double height);

private:
    SVGDocument(_RsvgHandle* handle, QSize natural, bool hasViewBox);

    _RsvgHandle* handle_;
    QSize natural_;
    bool hasViewBox_;
};
