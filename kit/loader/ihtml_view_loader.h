#pragma once

#include <QString>
#include <memory>

class IViewLoader;

// Feeds an HTML document to a view loader: encodes it as UTF-8, parses it
// with libxml2's recovering HTML push parser (no network, blanks dropped) and
// forwards element starts, element ends and character data. Comments and
// parser diagnostics are dropped; "style" and "script" contents arrive as
// characters. Main thread only.
class IHtmlViewLoader {
public:
    IHtmlViewLoader() = default;
    ~IHtmlViewLoader();

    // Takes ownership of the loader for the duration of this object.
    void parseXml(const QString& xml, std::unique_ptr<IViewLoader> loader);
    // Parses without taking ownership.
    static void parseXml(const QString& xml, IViewLoader* loader);

    IViewLoader* viewLoader() const { return loader_.get(); }
    std::unique_ptr<IViewLoader> releaseViewLoader() { return std::move(loader_); }

private:
    std::unique_ptr<IViewLoader> loader_;
};
