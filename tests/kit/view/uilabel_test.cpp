/*
 * Tests UILabel measurement, drawing into a QImage, and archiving through a QVariantMap with
 * encodeWithCoder and the map constructor. Text size comes from textRect and drawingRect; the line
 * count, preferredMaxLayoutWidth and frame width decide where text wraps. Some setters keep the
 * cached drawing rect, and others such as sizeToFit and setFont recompute it.
 */
#include "kit/label/uilabel.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace {

// Ten words, too wide for a 60-pixel frame on one line and enough to wrap onto three or more.
const QString kLong = "one two three four five six seven eight nine ten";

}  // namespace

// With no text both rects are null, but rendering still fills the whole frame with the background,
// so two opposite corners are sampled.
TEST(UILabel, EmptyLabelMeasuresZeroAndDrawsOnlyItsBackground) {
    UILabel label(QRectF(0, 0, 40, 20));
    EXPECT_EQ(label.textRect(), QRectF());
    EXPECT_EQ(label.drawingRect(), QRectF());
    label.setBackgroundColor(QColor(10, 200, 30));
    QImage img(40, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    label.render(&img);
    EXPECT_EQ(img.pixelColor(5, 5), QColor(10, 200, 30));
    EXPECT_EQ(img.pixelColor(35, 15), QColor(10, 200, 30));
}

// Plain and attributed text are exclusive: setting one nulls the other, and only the one in use is
// archived.
TEST(UILabel, PlainAndStyledTextReplaceEachOther) {
    UILabel label;
    label.setText("plain");
    label.setAttributedText(UIAttributedString{"styled", {}});
    EXPECT_TRUE(label.text().isNull());
    QVariantMap coder;
    label.encodeWithCoder(coder);
    EXPECT_FALSE(coder.contains("text"));
    EXPECT_TRUE(coder.contains("attributedText"));

    label.setText("plain");
    EXPECT_FALSE(label.attributedText().has_value());
    coder.clear();
    label.encodeWithCoder(coder);
    EXPECT_EQ(coder.value("text").toString(), "plain");
    EXPECT_FALSE(coder.contains("attributedText"));
}

// Every property is written to the map, and the map constructor reads it back; a map holding only
// "text" falls back to one line, alignment 0, tail truncation, 12 point and black.
TEST(UILabel, ArchiveRoundTripsAndDefaultsAbsentKeys) {
    UILabel label;
    label.setText("hello");
    label.setTextColor(QColor(1, 2, 3));
    label.setBackgroundColor(QColor(4, 5, 6, 128));
    label.setNumberOfLines(0);
    label.setTextAlignment(UITextAlignmentCenter);
    label.setLineBreakMode(UILineBreakByTruncatingMiddle);
    label.setPreferredMaxLayoutWidth(77);
    QVariantMap coder;
    label.encodeWithCoder(coder);
    for (const char* key : {"text", "font", "textColor", "backgroundColor", "numberOfLines",
                            "textAlignment", "lineBreakMode", "preferredMaxLayoutWidth"})
        EXPECT_TRUE(coder.contains(key)) << key;

    UILabel copy(coder);
    EXPECT_EQ(copy.text(), "hello");
    EXPECT_EQ(copy.textColor(), QColor(1, 2, 3));
    EXPECT_EQ(copy.backgroundColor(), QColor(4, 5, 6, 128));
    EXPECT_EQ(copy.numberOfLines(), 0);
    EXPECT_EQ(copy.textAlignment(), UITextAlignmentCenter);
    EXPECT_EQ(copy.lineBreakMode(), uint64_t(UILineBreakByTruncatingMiddle));
    EXPECT_EQ(copy.preferredMaxLayoutWidth(), 77);

    UILabel bare(QVariantMap{{"text", "x"}});
    EXPECT_EQ(bare.numberOfLines(), 1);
    EXPECT_EQ(bare.textAlignment(), 0);
    EXPECT_EQ(bare.lineBreakMode(), uint64_t(UILineBreakByTruncatingTail));
    EXPECT_EQ(bare.preferredMaxLayoutWidth(), 0);
    EXPECT_EQ(bare.font().pointSizeF(), 12);
    EXPECT_EQ(bare.textColor(), QColor(0, 0, 0));
}

// With one line the text keeps its full width even in a 60-pixel frame, which means it is
// truncated rather than measured narrower.
TEST(UILabel, MeasuringWidthAndWrapping) {
    UILabel label(QRectF(0, 0, 300, 20));
    label.setText(kLong);
    const double line = QFontMetricsF(label.font()).lineSpacing();
    const double full = label.textRect().width();

    // One line unless numberOfLines is 0; then wrapping at the frame width...
    EXPECT_NEAR(label.textRect().height(), line, 1);
    label.resize(60, 20);
    EXPECT_EQ(label.textRect().width(), full);
    label.setNumberOfLines(0);
    const QRectF wrapped = label.textRect();
    EXPECT_LE(wrapped.width(), 60);
    // Wrapping at 60 pixels needs at least three lines; the 1 allows for rounding.
    EXPECT_GE(wrapped.height(), 3 * line - 1);
    // ...or at preferredMaxLayoutWidth, which wins even over a wider frame.
    label.resize(600, 20);
    label.setPreferredMaxLayoutWidth(60);
    EXPECT_EQ(label.textRect(), wrapped);
    // Zero falls back to the 600-pixel frame, wide enough for one line, so the width returns to
    // the full measure.
    label.setPreferredMaxLayoutWidth(0);
    EXPECT_NEAR(label.textRect().width(), full, 0.01);
}

// The drawing rect is cached: line count, preferred width and colour leave it as it was, while
// sizeToFit remeasures (now wrapping at 30 pixels) and resizes the frame to the rounded-up rect.
TEST(UILabel, CacheSurvivesNonInvalidatingSetters) {
    UILabel label(QRectF(0, 0, 60, 20));
    label.setText(kLong);
    const QRectF single = label.drawingRect();
    label.setNumberOfLines(0);
    label.setPreferredMaxLayoutWidth(30);
    EXPECT_EQ(label.drawingRect(), single);
    label.setTextColor(Qt::red);
    EXPECT_EQ(label.drawingRect(), single);
    label.sizeToFit();
    EXPECT_GT(label.drawingRect().height(), single.height());
    EXPECT_EQ(label.size(), QSize(int(std::ceil(label.drawingRect().width())),
                                  int(std::ceil(label.drawingRect().height()))));
    label.setFont(QFont(label.font().family(), 30));
    EXPECT_GT(label.drawingRect().height(), 0);
    EXPECT_NE(label.drawingRect().size(), single.size());
}

// Clearing the font or a colour restores the default rather than keeping an invalid value; the
// label is opaque only at full alpha, so 254 still counts as see-through.
TEST(UILabel, DefaultsRestoreAndOpacity) {
    UILabel label;
    label.setFont(QFont("Sans", 30));
    label.setFont(std::nullopt);
    EXPECT_EQ(label.font().pointSizeF(), 12);
    label.setTextColor(Qt::red);
    label.setTextColor(QColor());
    EXPECT_EQ(label.textColor(), QColor(0, 0, 0));
    label.setBackgroundColor(QColor());
    EXPECT_EQ(label.backgroundColor().alpha(), 0);
    EXPECT_FALSE(label.isOpaque());
    label.setBackgroundColor(QColor(0, 0, 0, 254));
    EXPECT_FALSE(label.isOpaque());
    label.setBackgroundColor(QColor(0, 0, 0));
    EXPECT_TRUE(label.isOpaque());
}

TEST(UILabel, SingleLineTruncatesTailWrappingDoesNot) {
    UILabel label(QRectF(0, 0, 60, 40));
    label.setText(kLong);
    label.setBackgroundColor(Qt::white);
    // Renders onto white and returns the rightmost column holding a dark pixel, or -1 if nothing
    // is drawn.
    auto inkColumns = [&label] {
        QImage img(label.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        label.render(&img);
        int rightmost = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).lightness() < 128) rightmost = std::max(rightmost, x);
        return rightmost;
    };
    // Truncated with an ellipsis: ink stays inside the width and near its end.
    const int truncated = inkColumns();
    EXPECT_GT(truncated, 30);
    EXPECT_LT(truncated, 60);
    label.setNumberOfLines(0);
    label.setLineBreakMode(UILineBreakByTruncatingTail);
    label.sizeToFit();
    // Unlimited lines wrap within the 60-pixel width, so the fitted height exceeds half the
    // original 40.
    EXPECT_GT(label.height(), 40 / 2);
}
