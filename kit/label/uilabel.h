#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QVariantMap>
#include <QWidget>
#include <cstdint>
#include <optional>

// Styled text: a string with character formats over ranges of it (font and
// foreground colour are honoured; everything else falls back to the label's).
struct UIAttributedString {
    QString string;
    QList<QTextLayout::FormatRange> formats;
};

// Alignment values of textAlignment().
enum UITextAlignment : int64_t {
    UITextAlignmentLeft = 0,
    UITextAlignmentRight = 1,
    UITextAlignmentCenter = 2,
    UITextAlignmentJustified = 3,
    UITextAlignmentNatural = 4,
};

// Line-break values of lineBreakMode(); they only apply to single-line labels.
enum UILineBreakMode : uint64_t {
    UILineBreakByWordWrapping = 0,
    UILineBreakByCharWrapping = 1,
    UILineBreakByClipping = 2,
    UILineBreakByTruncatingHead = 3,
    UILineBreakByTruncatingTail = 4,
    UILineBreakByTruncatingMiddle = 5,
};

// A low-level text widget: measures and draws either plain text (with its own
// font, colours and paragraph settings) or styled text, and caches the
// measured rectangle so layout can ask for its size repeatedly.
// numberOfLines 0 wraps at the measuring width; any other value lays out one
// line, to which lineBreakMode applies when drawing. Main thread only.
class UILabel : public QWidget {
    Q_OBJECT
public:
    explicit UILabel(QWidget* parent = nullptr);
    UILabel(const QRectF& frame, QWidget* parent = nullptr);
    // Restores a label written by encodeWithCoder(); absent keys take defaults.
    UILabel(const QVariantMap& coder, QWidget* parent = nullptr);

    void encodeWithCoder(QVariantMap& coder) const;

    // Plain text; a null string is "none". Setting it clears attributedText.
    const QString& text() const { return text_; }
    void setText(const QString& t);
    const std::optional<UIAttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(const std::optional<UIAttributedString>& t);

    // Setting none restores the default (12-point label font, black, clear).
    QFont font() const { return font_; }
    void setFont(const std::optional<QFont>& f);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& c);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& c);

    // These two only store: the cached rectangle stays as it is.
    int64_t numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int64_t n) { numberOfLines_ = n; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w) { preferredMaxLayoutWidth_ = w; }

    int64_t textAlignment() const { return textAlignment_; }
    void setTextAlignment(int64_t a);
    uint64_t lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(uint64_t m);

    // Measures now, against preferredMaxLayoutWidth or else the frame width.
    QRectF textRect() const;
    // The cached rectangle, measured first when empty.
    QRectF drawingRect();
    // Measures and resizes the widget to the text, keeping its origin.
    void sizeToFit();
    QSizeF intrinsicContentSize() { return drawingRect().size(); }
    double baselineOffsetFromBottom() { return drawingRect().y(); }
    void invalidateIntrinsicContentSize();
    bool isOpaque() const { return backgroundColor_.alphaF() >= 1.0; }

    static QFont defaultFont();
    static QColor defaultTextColor() { return QColor(0, 0, 0); }
    static QColor defaultBackgroundColor() { return QColor(0, 0, 0, 0); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void init();
    double measuringWidth() const;
    QTextOption textOption() const;
    QList<QTextLayout::FormatRange> formats() const;
    const QString& content() const;

    // Recent measurements by (width, numberOfLines); layout asks the same
    // questions repeatedly. Cleared with the cached rectangle.
    struct Measured {
        double width;
        int64_t lines;
        QRectF rect;
    };
    mutable QList<Measured> measured_;

    QRectF drawingRect_;
    QString text_;
    std::optional<UIAttributedString> attributedText_;
    QFont font_;
    QColor textColor_;
    QColor backgroundColor_;
    int64_t numberOfLines_ = 1;
    int64_t textAlignment_ = 0;
    uint64_t lineBreakMode_ = UILineBreakByTruncatingTail;
    double preferredMaxLayoutWidth_ = 0;
};
