/*
 * Shared string, colour, data-URI, path and geometry helpers for the kit. The only shared state is
 * the resource directory override, a function-local static that resourcePath() consults first.
 * parsePath() and buildPath() both fall back on resourcePath(). buildPath() resolves a reference,
 * checks it with isInside(), and sends a reference that climbs out of its folder to
 * refuseEscape(), which warns and yields null.
 */
#include "kit/base/iplex_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "engine/util/display_text.h"

namespace {

// Empty means "no override"; it is written only by resourcePath(const QString&).
QString& resourceDirOverride() {
    static QString dir;
    return dir;
}

bool isSpaceOrBreak(QChar c) {
    return c.isSpace();  // white space and line breaks alike
}

// Gives -1 for anything that is not an ASCII hex digit, which ends colorVal's scan.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

double colorVal(const QString& hex) {
    // A single digit is doubled, so "f" reads as "ff": 255 / 255.0 gives 1.0, and "8" reads as
    // "88", about 0.533.
    const QString digits = hex.size() == 1 ? hex + hex : hex;
    // Scan like a hex number reader: stop at the first non-hex digit.
    int value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) break;
        value = value * 16 + d;
        // Stops the accumulation once the value passes 0xffff, so very long digit strings cannot
        // overflow the int.
        if (value > 0xffff) break;
    }
    // For example "1g" stops at "g" with value 1, giving 1/255. "g" is doubled to "gg" and gives
    // 0.
    return value / 255.0;
}

QColor IPlexUtil::colorFromHex(const QString& hex) {
    const QColor clear = QColor::fromRgbF(0, 0, 0, 0);
    if (hex == u"none") return clear;
    const QString s = hex.startsWith(u'#') ? hex.mid(1) : hex;
    double a = 1, r = 0, g = 0, b = 0;
    // The length alone picks the layout. For example "#f80" gives r=1, g≈0.533, b=0, and "#8f00"
    // gives a≈0.533 with opaque-free red.
    switch (s.size()) {
        case 3:
            r = colorVal(s.mid(0, 1)), g = colorVal(s.mid(1, 1)), b = colorVal(s.mid(2, 1));
            break;
        case 4:
            a = colorVal(s.mid(0, 1)), r = colorVal(s.mid(1, 1)), g = colorVal(s.mid(2, 1)),
            b = colorVal(s.mid(3, 1));
            break;
        case 6:
            r = colorVal(s.mid(0, 2)), g = colorVal(s.mid(2, 2)), b = colorVal(s.mid(4, 2));
            break;
        case 8:
            a = colorVal(s.mid(0, 2)), r = colorVal(s.mid(2, 2)), g = colorVal(s.mid(4, 2)),
            b = colorVal(s.mid(6, 2));
            break;
        default:
            return clear;
    }
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

bool IPlexUtil::isHttpUrl(const QString& text) {
    return text.startsWith(u"http://") || text.startsWith(u"https://");
}

bool IPlexUtil::isDataURI(const QString& text) { return text.startsWith(u"data:"); }

QImage IPlexUtil::loadImageFromDataURI(const QString& uri) {
    if (!isDataURI(uri)) return {};
    const qsizetype comma = uri.indexOf(u',');
    if (comma < 0) return {};
    // The header is the text between "data:" (5 characters) and the first comma, for example
    // "image/png;base64".
    const QStringView header = QStringView(uri).mid(5, comma - 5);
    const QByteArray payload = uri.mid(comma + 1).toLatin1();
    QByteArray bytes;
    if (header.endsWith(u";base64", Qt::CaseInsensitive)) {
        // Base64 may be percent-encoded inside a URL, and may carry white space.
        QByteArray b64 = QByteArray::fromPercentEncoding(payload);
        // White space is removed only after percent-decoding, so an encoded "%20" or "%0A" is
        // dropped as well.
        b64.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors, any stray character fails the decode, and the result
        // is a null image rather than partial bytes.
        if (!decoded) return {};
        bytes = std::move(*decoded);
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    return QImage::fromData(bytes);
}

std::pair<QString, QString> IPlexUtil::parsePath(const QString& path) {
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (isHttpUrl(path)) {
        const qsizetype schemeEnd = path.indexOf(u"://") + 3;
        if (lastSlash < schemeEnd) {
            const QString both = path + u'/';
            return {both, both};
        }
        const qsizetype hostEnd = path.indexOf(u'/', schemeEnd);
        return {path.left(hostEnd + 1), path.left(lastSlash + 1)};
    }
    if (lastSlash < 0) {
        const QString res = resourcePath();
        return {res, res};
    }
    // A local base has no trailing "/", so "/doc/a.css" gives "/doc".
    const QString dir = path.left(lastSlash);
    return {dir, dir};
}

QString IPlexUtil::getRootPath(const QString& path) { return parsePath(path).first; }

QString IPlexUtil::getBasePath(const QString& path) { return parsePath(path).second; }

namespace {

QString refuseEscape(const QString& base, const QString& src) {
    qWarning("veldt: refused \"%s\": it leads outside \"%s\"",
             orra::displayText(src.toStdString()).c_str(),
             orra::displayText(base.toStdString()).c_str());
    return {};
}

}  // namespace

bool IPlexUtil::isInside(const QString& path, const QString& dir) {
    const QString p = QDir::cleanPath(path);
    const QString d = QDir::cleanPath(dir);
    if (p == d) return true;
    // The appended "/" keeps "/docs/x" from counting as inside "/doc". The check is purely
    // lexical, so symlinks are not followed.
    return p.startsWith(d.endsWith(u'/') ? d : d + u'/');
}

QString IPlexUtil::buildPath(const QString& base, const QString& src) {
    // A null base leaves the source exactly as given.
    if (base.isNull() || isHttpUrl(src)) return src;
    if (isHttpUrl(base)) {
        if (src.startsWith(u'/')) return getRootPath(base) + src.mid(1);
        return base.endsWith(u'/') ? base + src : base + u'/' + src;
    }
    if (src.startsWith(u'/')) {
        // A document-absolute name refers to the application's resources.
        const QString rel = src.mid(1);
        // A bare "/" names no resource and gives null.
        if (rel.isEmpty()) return {};
        const QString file = QDir::cleanPath(resourcePath() + u'/' + rel);
        if (!isInside(file, resourcePath())) return refuseEscape(resourcePath(), src);
        // A resource that does not exist on disk also gives null.
        return QFileInfo::exists(file) ? file : QString();
    }
    if (src.isEmpty()) return base;
    const QString joined = base.endsWith(u'/') ? base + src : base + u'/' + src;
    // For example base "/doc" with src "../x" joins to "/doc/../x", which cleans to "/x". That
    // lies outside "/doc", so it is refused and gives null.
    if (!isInside(joined, base)) return refuseEscape(base, src);
    return QDir::cleanPath(joined);
}

QString IPlexUtil::trim(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isSpaceOrBreak(text[b])) ++b;
    while (e > b && isSpaceOrBreak(text[e - 1])) --e;
    // When nothing needs trimming, the same string comes back unchanged.
    if (b == 0 && e == text.size()) return text;
    return text.mid(b, e - b);
}

QStringList IPlexUtil::split(const QString& text) {
    QStringList out;
    // A start of -1 means "not inside a piece". The extra pass at i == n flushes the last piece,
    // so "a  b\t" gives ["a", "b"].
    qsizetype start = -1;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        const bool sep = i == n || text[i] == u' ' || text[i] == u'\t';
        if (sep) {
            if (start >= 0) out.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return out;
}

bool IPlexUtil::isHTML(const QString& text) {
    return (text.contains(u"</html>") || text.contains(u"</HTML>")) &&
           (text.contains(u"</body>") || text.contains(u"</BODY>"));
}

QString IPlexUtil::resourcePath() {
    const QString& set = resourceDirOverride();
    if (!set.isEmpty()) return set;
    const QString source = QStringLiteral(MURA_SOURCE_DIR "/resources");
    if (QFileInfo(source).isDir()) return source;
    const QString appDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::cleanPath(appDir + QStringLiteral("/../share/mura"));
}

void IPlexUtil::resourcePath(const QString& dir) {
    // An empty argument clears the override and restores the default lookup.
    QString clean = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
    resourceDirOverride() = clean;
}

QRect IPlexUtil::widgetRect(const QRectF& frame) {
    auto clamp = [](double v) {
        const double limit = 1 << 24;
        // Non-finite values become 0, and finite ones are held within ±2^24.
        return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0;
    };
    const double fx = clamp(frame.x());
    const double fy = clamp(frame.y());
    const double fw = std::max(0.0, clamp(frame.width()));
    const double fh = std::max(0.0, clamp(frame.height()));
    const int left = int(std::floor(fx));
    const int top = int(std::floor(fy));
    // The right and bottom edges are rounded up. For example (0.5, 1.2, 10, 3.1) gives left 0, top
    // 1, width ceil(10.5)-0=11 and height ceil(4.3)-1=4.
    return QRect(left, top, int(std::ceil(fx + fw)) - left, int(std::ceil(fy + fh)) - top);
}
