#pragma once

#include <string>

#include "engine/color.h"

namespace orra {

class AttributedString;
class Bitmap;

// One text laid out and rendered with one font and colour. Lines wrap at the
// max width; only the lines that fit the max height are kept.
//
// Measuring and drawing need the Qt GUI application object to exist (fonts);
// without it every text measures 0 x 0. No GL context needed; any thread.
class Text {
public:
    Text() = default;
    explicit Text(const char* text) { this->text(text); }

    void text(const char* text) { text_ = text ? text : ""; }
    void maxWidth(int w) { maxWidth_ = w; }
    void maxHeight(int h) { maxHeight_ = h; }
    void font(const char* name, float size) {
        fontName_ = name ? name : "";
        fontSize_ = size;
    }
    void fontSize(float size) { fontSize_ = size; }
    void fontColor(const Color& c) { fontColor_ = c; }

    const std::string& text() const { return text_; }
    int maxWidth() const { return maxWidth_; }
    int maxHeight() const { return maxHeight_; }
    const std::string& fontName() const { return fontName_; }
    float fontSize() const { return fontSize_; }
    const Color& fontColor() const { return fontColor_; }

    // The text with the font and colour applied to all of it; the caller owns it.
    AttributedString* createAttributedString() const;
    // The laid-out size within the max width and height, rounded up.
    void calculateSize(int* width, int* height) const;
    // A new bitmap of exactly the laid-out size: the text in the font colour,
    // premultiplied, on a transparent background, top-aligned. Null when the
    // text lays out to nothing. The caller owns it.
    Bitmap* drawToBitmap() const;

private:
    int maxWidth_ = 10000;
    int maxHeight_ = 10000;
    std::string fontName_ = "Helvetica";
    float fontSize_ = 40;
    Color fontColor_ = Color(1, 1, 1, 1);
    std::string text_;
};

// The laid-out size of string in a maxWidth x maxHeight rectangle: the widest
// line and the distance from the top to the bottom of the last line, each
// rounded up; 0 x 0 with no lines. Null pointers are skipped.
void sizeForAttributedString(const AttributedString* string, int maxWidth, int maxHeight,
                             int* width, int* height);

}  // namespace orra
