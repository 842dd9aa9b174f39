#include "engine/platform/attributed_string.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <vector>

#include "engine/platform/drawing_context.h"

namespace orra {

namespace {

// The font size is in pixels of the target (one point per pixel, as in the
// engine's scene). Qt sizes fonts in points at the paint device's resolution,
// so the pixel size is converted through the device's dots per inch.
QFont makeFont(const std::string& name, float pixels, const QPaintDevice* device) {
    QFont font(QString::fromStdString(name));
    font.setPointSizeF(double(pixels) * 72.0 / device->logicalDpiY());
    return font;
}

struct LaidOut {
    std::unique_ptr<QTextLayout> layout;
    std::vector<QTextLine> lines;
    double width = 0;
    double bottom = 0;
};

// Breaks the text into lines of at most maxWidth, keeping only the lines that
// end within maxHeight.
LaidOut layOut(const std::string& text, const QFont& font, const QPaintDevice* device,
               double maxWidth, double maxHeight) {
    LaidOut out;
    QString str = QString::fromUtf8(text.data(), qsizetype(text.size()));
    str.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.layout = std::make_unique<QTextLayout>(str, font, const_cast<QPaintDevice*>(device));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        line.setPosition(QPointF(0, y));
        const double lineBottom = y + line.ascent() + line.descent();
        if (lineBottom > maxHeight) break;
        out.lines.push_back(line);
        out.width = std::max(out.width, line.naturalTextWidth());
        out.bottom = lineBottom;
        y += line.height();
    }
    out.layout->endLayout();
    return out;
}

}  // namespace

AttributedString::AttributedString(std::string text, std::string fontName, float fontSize, float r,
                                   float g, float b, float a)
    : text_(std::move(text)),
      fontName_(std::move(fontName)),
      fontSize_(fontSize),
      r_(r),
      g_(g),
      b_(b),
      a_(a) {}

void AttributedString::size(int maxWidth, int maxHeight, int* width, int* height) const {
    int w = 0, h = 0;
    if (qGuiApp && !text_.empty() && maxWidth > 0 && maxHeight > 0 && fontSize_ > 0) {
        const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        const LaidOut laid =
            layOut(text_, makeFont(fontName_, fontSize_, &device), &device, maxWidth, maxHeight);
        if (!laid.lines.empty()) {
            w = int(std::ceil(laid.width));
            h = int(std::ceil(laid.bottom));
        }
    }
    if (width) *width = w;
    if (height) *height = h;
}

void AttributedString::draw(DrawingContext* ctx, int width, int height) const {
    if (!ctx || !qGuiApp || text_.empty() || width <= 0 || height <= 0 || fontSize_ <= 0) return;
    QImage& target = ctx->qimage();
    // Lay out a fraction wider than the measured (rounded-up) width so that
    // the lines break exactly where they broke when measured.
    const LaidOut laid =
        layOut(text_, makeFont(fontName_, fontSize_, &target), &target, width + 0.5, height + 0.5);
    QPainter painter(&target);
    painter.setTransform(ctx->qtransform());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (ctx->blendMode() == DrawingContext::BlendMode::Copy)
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(QColor::fromRgbF(r_, g_, b_, a_));
    for (const QTextLine& line : laid.lines) line.draw(&painter, QPointF(0, 0));
}

}  // namespace orra
