#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <utility>

// One colour component from one or two hexadecimal digits, 0..1. One digit is
// doubled ("f" reads as "ff"); digits that are not hexadecimal scan as far as
// they go, so invalid text gives 0.
double colorVal(const QString& hex);

// String, colour, path, URL and geometry helpers shared by the whole kit. Stateless
// except for the application resource directory. Main thread only.
class IPlexUtil {
public:
    // "#rgb", "#argb", "#rrggbb", "#aarrggbb" (the "#" optional; alpha first);
    // "none" and any other length give fully transparent.
    static QColor colorFromHex(const QString& hex);

    // True when the text begins with "http://" or "https://".
    static bool isHttpUrl(const QString& text);
    // True when the text begins with "data:".
    static bool isDataURI(const QString& text);
    // The image a data URI denotes (base64 or percent-encoded), or a null
    // image when the URI or its bytes do not decode.
    static QImage loadImageFromDataURI(const QString& uri);

    // (root, base) of a path or URL. For http(s): base is everything up to and
    // including the last "/", root the scheme, host and one "/"; a bare host
    // URL gives the URL plus "/" for both. For a local path both are the text
    // before its last "/"; without a "/" both are resourcePath().
    static std::pair<QString, QString> parsePath(const QString& path);
    static QString getRootPath(const QString& path);
    static QString getBasePath(const QString& path);
    // Resolves `src` against `base` (a URL or local folder). A source starting
    // with "/" is host-absolute under a URL base, and names an application
    // resource under a local base (null when there is no such resource).
    // Under a local base the result never leaves its folder: a source whose
    // ".." components climb out of the base (or out of the resources) is
    // refused with one warning and gives null.
    static QString buildPath(const QString& base, const QString& src);
    // Whether `path`, cleaned, is `dir` itself or lies below it (lexically).
    static bool isInside(const QString& path, const QString& dir);

    // The text without white space and line breaks at both ends.
    static QString trim(const QString& text);
    // The text cut at spaces and tabs, empty pieces dropped; line breaks are
    // not separators.
    static QStringList split(const QString& text);
    // True when the text holds a closing html and a closing body tag.
    static bool isHTML(const QString& text);

    // The widget rectangle covering a style frame: the smallest integer
    // rectangle around it, with coordinates clamped to what widgets can hold
    // (styles may compute huge or non-finite values from hostile input).
    static QRect widgetRect(const QRectF& frame);

    // The application's resource directory (no trailing "/"). Defaults to the
    // source tree's resources/ when it exists, else <app dir>/../share/mura.
    static QString resourcePath();
    static void resourcePath(const QString& dir);
};
