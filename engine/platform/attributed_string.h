#pragma once

#include <string>

namespace orra {

class DrawingContext;

// A text with one font and one colour over all of it, laid out by the
// platform's typesetter: lines wrap at the layout width, the first line's top
// is at the top of the rectangle.
//
// Fonts need the application object of the Qt GUI module: without a
// QGuiApplication, size() reports 0 x 0 and draw() draws nothing. Any thread,
// one at a time.
class AttributedString {
public:
    AttributedString(std::string text, std::string fontName, float fontSize, float r, float g,
                     float b, float a);

    const std::string& text() const { return text_; }

    // The laid-out size in the rectangle maxWidth x maxHeight: the widest
    // line's typographic width and the distance from the top to the bottom of
    // the last line that fits, each rounded up. 0 x 0 with no lines.
    void size(int maxWidth, int maxHeight, int* width, int* height) const;
    // Lays the text out in (0, 0, width, height) and draws it into ctx with
    // the context's transform, blending over what is there.
    void draw(DrawingContext* ctx, int width, int height) const;

private:
    std::string text_;
    std::string fontName_;
    float fontSize_;
    float r_, g_, b_, a_;
};

}  // namespace orra
