/*
 * ILabel wraps a word-wrapping UILabel that ignores the pointer. The text setters forward to the
 * label and mark layout. layout copies the style's inherited font and alignment into the label,
 * fixes the label's width, lets it size itself and writes the measured box back into the style for
 * the automatic axes. Colour is applied at paint time instead.
 */
#include "kit/view/ilabel.h"

#include <QGuiApplication>

#include "kit/base/iplex_util.h"
#include "kit/label/uilabel.h"
#include "kit/style/istyle.h"

namespace {

// Kit alignment (0 left, 1 centre, 2 right, 3 justify) to the label's values.
int64_t labelAlignment(int32_t kit) {
    // Any value other than 1, 2 or 3, including 0, falls back to left.
    switch (kit) {
        case 1:
            return UITextAlignmentCenter;
        case 2:
            return UITextAlignmentRight;
        case 3:
            return UITextAlignmentJustified;
        default:
            return UITextAlignmentLeft;
    }
}

}  // namespace

QFont ILabel::sharedFont() {
    // This static is built once, on the first call, from the application font as it is at that
    // moment. Later changes to the application font or to the normal size do not reach it.
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPointSizeF(IStyle::normalFontSize());
        return f;
    }();
    return font;
}

ILabel::ILabel(QWidget* host) : IView(host) {
    style()->tagName("label");
    label_ = new UILabel();
    label_->setFont(sharedFont());
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(UILineBreakByWordWrapping);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    addUIView(label_);
}

std::unique_ptr<ILabel> ILabel::labelWithText(const QString& text) {
    auto l = std::make_unique<ILabel>();
    l->setText(text);
    return l;
}

QString ILabel::text() const { return label_->text(); }

void ILabel::setText(const QString& text) {
    label_->setText(text);
    setNeedsLayout(true);
}

std::optional<UIAttributedString> ILabel::attributedText() const {
    return label_->attributedText();
}

void ILabel::setAttributedText(const std::optional<UIAttributedString>& text) {
    label_->setAttributedText(text);
    setNeedsLayout(true);
}

void ILabel::layout() {
    IStyle* s = style();
    // Only real changes: each setter throws away the label's measurements.
    if (const auto font = s->inheritedFont(); font && *font != label_->font())
        label_->setFont(*font);
    if (const int64_t align = labelAlignment(s->inheritedTextAlign());
        align != label_->textAlignment())
        label_->setTextAlignment(align);

    // An automatic width wraps against the parent's inner width, so the text breaks where space
    // runs out. Without a parent, or with a declared width, the style's own width is used.
    const double width = s->resizeWidth() && parent() ? parent()->style()->innerWidth() : s->w();
    label_->resize(IPlexUtil::widgetRect(QRectF(0, 0, width, 0)).width(), label_->height());
    // A zero or negative width is passed as 0.
    label_->setPreferredMaxLayoutWidth(width > 0 ? width : 0);
    label_->sizeToFit();
    // After sizeToFit, the drawing rectangle is the measured text box. For example, text wrapped
    // in 300 but reaching only 240 gives an inner width of 240.
    const QRectF measured = label_->drawingRect();
    if (s->resizeWidth()) s->setInnerWidth(measured.width());
    if (s->resizeHeight()) s->setInnerHeight(measured.height());
    IView::layout();
}

void ILabel::paintEvent(QPaintEvent* e) {
    // Because the colour is applied here, a colour change shows on the next paint without a layout
    // pass. It is set only when it differs.
    if (const auto color = style()->inheritedColor())
        if (label_->textColor() != *color) label_->setTextColor(*color);
    IView::paintEvent(e);
}
