#include "svg/svgpage.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <limits>

#include "engine/platform/dispatch.h"
#include "svg/svgdocument.h"
#include "svg/svgdrawingpool.h"
#include "svg/svglimits.h"
#include "svg/svgpagebridge.h"

namespace {

// A number as the page sees it: written with six decimals, then truncated
// toward zero. Out-of-range values clamp instead of wrapping.
int toPageInt(double v) {
    if (!std::isfinite(v)) return 0;
    double t = std::trunc(std::round(v * 1e6) / 1e6);
    t = std::clamp(t, double(std::numeric_limits<int>::min()),
                   double(std::numeric_limits<int>::max()));
    return int(t);
}

// The local file an image source names, or an empty string for sources the
// page does not fetch (network and other schemes).
QString localPath(const QString& url) {
    if (url.isEmpty()) return {};
    if (url.startsWith(u'/')) return url;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(url).hasMatch())
        return QLatin1Char('/') + url;  // relative to the page's base, the root folder
    QUrl parsed(url);
    if (!parsed.isLocalFile()) return {};
    if (!parsed.host().isEmpty() && parsed.host() != QLatin1String("localhost")) return {};
    return parsed.toLocalFile();
}

// Posts fn to the main thread; it runs only if the page behind token lives.
template <typename Fn>
void postToPage(const std::weak_ptr<int>& token, Fn fn) {
    orra::dispatchMain([token, fn = std::move(fn)]() mutable {
        if (!token.expired()) fn();
    });
}

}  // namespace

SVGPage::SVGPage(QObject* parent) : QObject(parent) {}

SVGPage::~SVGPage() = default;

void SVGPage::load() {
    if (closed_) return;
    postToPage(alive_, [this] {
        if (closed_) return;
        Q_EMIT windowObjectCleared();
        if (!closed_) Q_EMIT loadFinished();
    });
}

void SVGPage::loadUrl(const QString& url, double width, double height, double x, double y) {
    if (closed_) return;
    job_ = {url, toPageInt(width), toPageInt(height), toPageInt(x), toPageInt(y)};
    if (external_) external_->log(url);
    // The element is reused: it keeps the size attributes of earlier loads
    // unless this one sets new ones. Size and position come before the
    // source so the load starts with them in place.
    pixels_ = QImage();
    resize(job_.w, job_.h);
    offset(job_.x, job_.y);
    src(url);
}

void SVGPage::resize(int w, int h) {
    if (w > 0 && h > 0) {
        widthAttr_ = w;
        heightAttr_ = h;
    }
}

void SVGPage::offset(int x, int y) {
    // Page coordinates grow downwards; the offset's y points up.
    position_ = QPoint(x, -y);
}

void SVGPage::src(const QString& url) {
    int generation = ++generation_;
    QString path = localPath(url);
    if (path.isEmpty()) {
        postToPage(alive_, [this, generation] { imageDidFail(generation); });
        return;
    }
    int wAttr = widthAttr_, hAttr = heightAttr_;
    const QSize limit = drawLimit_;
    std::weak_ptr<int> token = alive_;
    orra::dispatchBackground(
        [this, token, generation, path, wAttr, hAttr, limit] {
            std::unique_ptr<SVGDocument> doc = SVGDocument::createFromFile(path);
            QImage pixels;
            QSize natural;
            if (doc) {
                natural = doc->naturalSize();
                QSize drawn = natural;
                if (wAttr > 0)
                    drawn = SVGDocument::cappedSize(wAttr, hAttr);
                else if (!limit.isEmpty() &&
                         (natural.width() > limit.width() || natural.height() > limit.height()))
                    drawn = natural.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
                pixels = doc->render(drawn);
            }
            doc.reset();
            if (pixels.isNull())
                postToPage(token, [this, generation] { imageDidFail(generation); });
            else
                postToPage(token, [this, generation, pixels, natural] {
                    imageDidLoad(generation, pixels, natural);
                });
        },
        svgDrawingPool());
}

void SVGPage::imageDidLoad(int generation, const QImage& pixels, QSize natural) {
    if (closed_ || generation != generation_) return;
    pixels_ = pixels;
    natural_ = natural;
    // The reported size is the size the element is drawn at: the requested
    // one when it applied, else earlier attributes, else the natural size.
    job_.w = pixels.width();
    job_.h = pixels.height();
    if (!external_) return;
    SVGPageBridge* bridge = external_;
    std::weak_ptr<int> token = alive_;
    bridge->log(QStringLiteral("ok ") + job_.file);
    if (!token.expired() && external_ == bridge)
        bridge->imageLoaded({job_.file, job_.w, job_.h, natural_.width(), natural_.height()});
}

void SVGPage::imageDidFail(int generation) {
    if (closed_ || generation != generation_) return;
    pixels_ = QImage();
    natural_ = QSize();
    if (!external_) return;
    SVGPageBridge* bridge = external_;
    std::weak_ptr<int> token = alive_;
    bridge->log(QStringLiteral("error ") + job_.file);
    if (!token.expired() && external_ == bridge) bridge->imageLoaded({job_.file, 0, 0});
}

QImage SVGPage::snapshot() const {
    if (viewport_.isEmpty() || viewport_.width() > svglimits::kMaxSide ||
        viewport_.height() > svglimits::kMaxSide ||
        int64_t(viewport_.width()) * viewport_.height() > svglimits::kMaxPixels)
        return {};
    // The flex container centres the element; its relative position then
    // moves it. Parts outside the viewport are clipped.
    QPoint topLeft;
    if (!pixels_.isNull()) {
        topLeft = QPoint((viewport_.width() - pixels_.width()) / 2,
                         (viewport_.height() - pixels_.height()) / 2) +
                  position_;
        if (topLeft == QPoint(0, 0) && pixels_.size() == viewport_) return pixels_;
    }
    QImage page(viewport_, QImage::Format_ARGB32_Premultiplied);
    if (page.isNull()) return {};
    page.fill(Qt::transparent);
    if (!pixels_.isNull()) {
        QPainter painter(&page);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(topLeft, pixels_);
    }
    return page;
}

void SVGPage::close() {
    if (closed_) return;
    closed_ = true;
    external_ = nullptr;
    ++generation_;
    pixels_ = QImage();
}
