#pragma once

#include <QByteArray>
#include <QString>

// Checks SVG text against the caps of svglimits.h before librsvg sees it:
// librsvg walks every expanded entity and every instantiated reference in
// full, so an entity bomb or a deep web of `use` elements would otherwise
// cost minutes and gigabytes before it gives up.
//
// The text is parsed once with libxml2 without substituting entities and
// without touching the network; the document is never drawn. Thread-safe
// (no shared state); call from any thread once libxml2 is initialised
// (SVGPreflight::initParser, on the main thread).
class SVGPreflight {
public:
    // Prepares libxml2 for use from several threads; idempotent.
    static void initParser();

    // True when the text is well-formed XML within every cap. On false,
    // *reason (if given) says which check failed.
    static bool check(const QByteArray& xml, QString* reason = nullptr);
};
