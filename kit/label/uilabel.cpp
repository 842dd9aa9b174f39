/*
 * A widget that measures and paints either a plain string or an attributed string through
 * QTextLayout. Setters store a value and then call invalidateIntrinsicContentSize(), which clears
 * both the cached drawing rectangle and the per-width measurement list. textRect() builds a layout
 * to measure it, and paintEvent() builds another to draw it, with the same newline handling, font
 * choice, text option and formats. Plain text that does not wrap is elided as lineBreakMode says;
 * attributed text is never elided. Labels can be saved to a QVariantMap with encodeWithCoder() and
 * restored through the QVariantMap constructor.
 */
#include "kit/label/uilabel.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The line width used when not wrapping, so one line takes the whole text.
constexpr double kUnbounded = 1.0e7;
// Text beyond this many lines is neither measured nor drawn: a huge text
// wrapped into a narrow box would otherwise cost time without bound.
constexpr int kMaxLines = 256;

// Lays the layout's text out in lines of the given width (unbounded when not
// positive); returns the size the lines take. Leading is part of each line.
QSizeF layOut(QTextLayout& layout, double width) {
    double y = 0;
    double widest = 0;
    layout.beginLayout();
    // Text after the line limit gets no line, so it is neither counted in the size nor drawn.
    for (int n = 0; n < kMaxLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width > 0 ? width : kUnbounded);
        line.setPosition(QPointF(0, y));
        // Leading is included, so each line's height holds its line spacing and the lines stack
        // without gaps.
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, y};
}

Qt::Alignment qtAlignment(int64_t a) {
    switch (a) {
        case UITextAlignmentRight:
            return Qt::AlignRight;
        case UITextAlignmentCenter:
            return Qt::AlignHCenter;
        case UITextAlignmentJustified:
            return Qt::AlignJustify;
        case UITextAlignmentNatural:
            // Natural follows the layout direction. Left adds AlignAbsolute so it stays on the
            // left in right-to-left text. Unknown values fall back to left.
            return Qt::AlignLeading;
        default:
            return Qt::AlignLeft | Qt::AlignAbsolute;
    }
}

QVariantMap encodeAttributed(const UIAttributedString& s) {
    QVariantList ranges;
    for (const auto& r : s.formats) {
        QVariantMap m;
        m["start"] = r.start;
        m["length"] = r.length;
        // Only the font (when a family or point size is set) and the foreground colour are saved;
        // other format properties are lost.
        if (r.format.hasProperty(QTextFormat::FontFamilies) ||
            r.format.hasProperty(QTextFormat::FontPointSize))
            m["font"] = r.format.font();
        if (r.format.hasProperty(QTextFormat::ForegroundBrush))
            m["color"] = r.format.foreground().color();
        ranges.append(m);
    }
    return {{"string", s.string}, {"ranges", ranges}};
}

UIAttributedString decodeAttributed(const QVariantMap& m) {
    UIAttributedString s;
    s.string = m.value("string").toString();
    for (const QVariant& v : m.value("ranges").toList()) {
        const QVariantMap r = v.toMap();
        QTextLayout::FormatRange range;
        range.start = r.value("start").toInt();
        range.length = r.value("length").toInt();
        if (r.contains("font")) range.format.setFont(r.value("font").value<QFont>());
        if (r.contains("color")) range.format.setForeground(r.value("color").value<QColor>());
        s.formats.append(range);
    }
    return s;
}

}  // namespace

UILabel::UILabel(QWidget* parent) : UILabel(QRectF(), parent) {}

UILabel::UILabel(const QRectF& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame.toRect());
    init();
}

UILabel::UILabel(const QVariantMap& coder, QWidget* parent) : QWidget(parent) {
    init();
    // Plain text wins when both keys are present, matching what encodeWithCoder() writes.
    if (coder.contains("text"))
        setText(coder.value("text").toString());
    else if (coder.contains("attributedText"))
        setAttributedText(decodeAttributed(coder.value("attributedText").toMap()));
    setFont(coder.contains("font") ? std::optional<QFont>(coder.value("font").value<QFont>())
                                   : std::nullopt);
    // An absent key gives an invalid colour, which the setter turns into the default.
    setTextColor(coder.value("textColor").value<QColor>());
    setBackgroundColor(coder.value("backgroundColor").value<QColor>());
    numberOfLines_ =
        coder.contains("numberOfLines") ? coder.value("numberOfLines").toLongLong() : 1;
    textAlignment_ =
        coder.contains("textAlignment") ? coder.value("textAlignment").toLongLong() : 0;
    lineBreakMode_ = coder.contains("lineBreakMode") ? coder.value("lineBreakMode").toULongLong()
                                                     : uint64_t(UILineBreakByTruncatingTail);
    // An absent key reads as 0, which makes measuring fall back to the frame width.
    preferredMaxLayoutWidth_ = coder.value("preferredMaxLayoutWidth").toDouble();
}

void UILabel::init() {
    setFont(std::nullopt);
    setTextColor(QColor());
    setBackgroundColor(QColor());
    numberOfLines_ = 1;
    textAlignment_ = UITextAlignmentLeft;
    lineBreakMode_ = UILineBreakByTruncatingTail;
}

void UILabel::encodeWithCoder(QVariantMap& coder) const {
    // A null text with no attributed text writes neither key. An empty but non-null text is
    // written.
    if (!text_.isNull())
        coder["text"] = text_;
    else if (attributedText_)
        coder["attributedText"] = encodeAttributed(*attributedText_);
    coder["font"] = font_;
    coder["textColor"] = textColor_;
    coder["backgroundColor"] = backgroundColor_;
    coder["numberOfLines"] = qlonglong(numberOfLines_);
    coder["textAlignment"] = qlonglong(textAlignment_);
    coder["lineBreakMode"] = qulonglong(lineBreakMode_);
    coder["preferredMaxLayoutWidth"] = preferredMaxLayoutWidth_;
}

QFont UILabel::defaultFont() {
    QFont f = QGuiApplication::font();
    f.setPointSizeF(12);
    return f;
}

void UILabel::setText(const QString& t) {
    text_ = t;
    // Only one of text and attributed text is ever set; each setter clears the other.
    attributedText_.reset();
    invalidateIntrinsicContentSize();
    update();
}

void UILabel::setAttributedText(const std::optional<UIAttributedString>& t) {
    attributedText_ = t;
    text_ = QString();
    invalidateIntrinsicContentSize();
    update();
}

void UILabel::setFont(const std::optional<QFont>& f) {
    font_ = f ? *f : defaultFont();
    invalidateIntrinsicContentSize();
    update();
}

void UILabel::setTextColor(const QColor& c) {
    // An invalid colour counts as "none" and selects the default.
    textColor_ = c.isValid() ? c : defaultTextColor();
    update();
}

void UILabel::setBackgroundColor(const QColor& c) {
    backgroundColor_ = c.isValid() ? c : defaultBackgroundColor();
    update();
}

void UILabel::setTextAlignment(int64_t a) {
    textAlignment_ = a;
    invalidateIntrinsicContentSize();
    update();
}

void UILabel::setLineBreakMode(uint64_t m) {
    lineBreakMode_ = m;
    invalidateIntrinsicContentSize();
    update();
}

void UILabel::invalidateIntrinsicContentSize() {
    // A default QRectF is empty and at the origin, which is what drawingRect() checks for before
    // measuring again.
    drawingRect_ = QRectF();
    measured_.clear();
    updateGeometry();
}

double UILabel::measuringWidth() const {
    const double w = preferredMaxLayoutWidth_ != 0 ? preferredMaxLayoutWidth_ : double(width());
    // The width is rounded to float precision before it is used as a cache key and as the layout
    // width.
    return double(float(w));
}

const QString& UILabel::content() const {
    // A static empty string, so that a reference can be returned when there is no content.
    static const QString empty;
    if (!text_.isNull()) return text_;
    return attributedText_ ? attributedText_->string : empty;
}

QList<QTextLayout::FormatRange> UILabel::formats() const {
    // Formats apply only while the attributed string is being shown.
    return text_.isNull() && attributedText_ ? attributedText_->formats
                                             : QList<QTextLayout::FormatRange>();
}

QTextOption UILabel::textOption() const {
    QTextOption opt(qtAlignment(textAlignment_));
    opt.setWrapMode(numberOfLines_ == 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                        : QTextOption::NoWrap);
    return opt;
}

QRectF UILabel::textRect() const {
    if (text_.isNull() && !attributedText_) return {};
    const bool wrap = numberOfLines_ == 0;
    // Single-line measurement ignores width, so it always uses key 0 whatever the frame width.
    const double width = wrap ? measuringWidth() : 0;
    for (const Measured& m : measured_)
        if (m.width == width && m.lines == numberOfLines_) return m.rect;
    QString s = content();
    // Each newline is replaced by exactly one character, so the format ranges still cover the same
    // characters. In wrap mode a line separator forces a break; otherwise a space keeps one line.
    s.replace(QLatin1Char('\n'), wrap ? QChar(QChar::LineSeparator) : QChar(u' '));
    // Attributed text is laid out over defaultFont(), not the label's font.
    QTextLayout layout(s, text_.isNull() ? defaultFont() : font_);
    layout.setTextOption(textOption());
    layout.setFormats(formats());
    const QSizeF size = layOut(layout, width);
    const QRectF rect(0, 0, size.width(), size.height());
    // The cache holds at most eight entries and drops the oldest first.
    if (measured_.size() >= 8) measured_.removeFirst();
    measured_.append({width, numberOfLines_, rect});
    return rect;
}

QRectF UILabel::drawingRect() {
    // A rectangle that is empty but was moved off the origin is returned as is. An empty result
    // from textRect(), as with no text, is measured again on each call.
    if (drawingRect_.isEmpty() && drawingRect_.topLeft().isNull()) drawingRect_ = textRect();
    return drawingRect_;
}

void UILabel::sizeToFit() {
    const QRectF r = textRect();
    // Only the size is replaced; the cached origin is kept.
    drawingRect_.setSize(r.size());
    // Widgets hold int sizes; huge fonts must not overflow them.
    resize(int(std::ceil(std::min(r.width(), 1e7))), int(std::ceil(std::min(r.height(), 1e7))));
}

void UILabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The background is filled before the early return, so a label with no content still paints
    // its colour.
    p.fillRect(rect(), backgroundColor_);
    if (text_.isNull() && !attributedText_) return;

    // The origin comes from the cached rectangle, but the size is the widget's, so painting wraps
    // and elides at the widget width, not at preferredMaxLayoutWidth.
    const QRectF r(drawingRect().topLeft(), QSizeF(size()));
    const bool wrap = numberOfLines_ == 0;
    QString s = content();
    s.replace(QLatin1Char('\n'), wrap ? QChar(QChar::LineSeparator) : QChar(u' '));
    if (!wrap && !text_.isNull()) {
        // Single lines that overflow are truncated as lineBreakMode asks.
        const QFontMetricsF fm(font_);
        switch (lineBreakMode_) {
            case UILineBreakByTruncatingHead:
                s = fm.elidedText(s, Qt::ElideLeft, r.width());
                break;
            case UILineBreakByTruncatingTail:
                s = fm.elidedText(s, Qt::ElideRight, r.width());
                break;
            case UILineBreakByTruncatingMiddle:
                s = fm.elidedText(s, Qt::ElideMiddle, r.width());
                break;
            default:
                break;
        }
    }
    QTextLayout layout(s, text_.isNull() ? defaultFont() : font_);
    layout.setTextOption(textOption());
    layout.setFormats(formats());
    // A zero-width widget passes 0 here, which layOut() treats as unbounded.
    layOut(layout, r.width());
    // The clip keeps lines past the widget's height from drawing outside it.
    p.setClipRect(rect());
    p.setPen(textColor_);
    layout.draw(&p, r.topLeft());
}
