/*
 * Turns a file path and a failure reason into display text and into a transparent picture of both
 * lines. displayName and displayReason pass the basename or the reason through orra::displayText
 * and convert it to a QString. image uses them, sizes two fonts by scale, elides each line to the
 * scaled width, and paints the lines centred into an image just large enough for both plus a
 * margin.
 */
#include "viewer/node/load_failure.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "engine/util/display_text.h"
#include "viewer/util/file.h"

namespace load_failure {

QString displayName(std::string_view path) {
    return QString::fromStdString(orra::displayText(File::basename(path)));
}

QString displayReason(std::string_view reason) {
    return QString::fromStdString(orra::displayText(reason));
}

QImage image(std::string_view path, std::string_view reason, const orra::Color& color, int maxWidth,
             double scale) {
    // A non-finite scale or one below 0.25 falls back to 1, and any scale above 8 is capped at 8.
    // For example, scale 2 gives a 44 px bold name, a 32 px reason and, with maxWidth 900, an
    // elision width of 1800 px.
    if (!std::isfinite(scale) || scale < 0.25) scale = 1;
    scale = std::min(scale, 8.0);
    QFont nameFont;
    nameFont.setPixelSize(int(std::lround(22 * scale)));
    nameFont.setBold(true);
    QFont reasonFont;
    reasonFont.setPixelSize(int(std::lround(16 * scale)));
    const QFontMetricsF nameMetrics(nameFont), reasonMetrics(reasonFont);
    // A maxWidth below 64 is raised to 64 before scaling, so elision always leaves some width.
    maxWidth = int(std::max(maxWidth, 64) * scale);
    const QString name = nameMetrics.elidedText(displayName(path), Qt::ElideMiddle, maxWidth);
    const QString why = reasonMetrics.elidedText(
        reason.empty() ? QStringLiteral("could not be opened") : displayReason(reason),
        Qt::ElideMiddle, maxWidth);

    const double gap = 8 * scale, margin = 4 * scale;
    const double width =
        std::max(nameMetrics.horizontalAdvance(name), reasonMetrics.horizontalAdvance(why));
    const double height = nameMetrics.height() + gap + reasonMetrics.height();
    // The image is the wider line's advance plus two margins across, and both line heights plus
    // the gap and two margins down, each rounded up.
    QImage out(int(std::ceil(width + 2 * margin)), int(std::ceil(height + 2 * margin)),
               QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor::fromRgbF(color.r, color.g, color.b, color.a));
    painter.setFont(nameFont);
    painter.drawText(QRectF(0, margin, out.width(), nameMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, name);
    painter.setFont(reasonFont);
    painter.drawText(
        QRectF(0, margin + nameMetrics.height() + gap, out.width(), reasonMetrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, why);
    // Painting is ended before the image is returned so the QImage is no longer in use by the
    // painter.
    painter.end();
    return out;
}

}  // namespace load_failure
