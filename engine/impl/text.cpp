/*
 * Lays out a Text through the platform attributed string and renders it into a new bitmap. Each
 * measure or draw builds a fresh attributed string from the current text, font, size and colour,
 * so setters apply from the next call. sizeForAttributedString is where both get the laid-out
 * size.
 */
#include "engine/impl/text.h"

#include <memory>

#include "engine/platform/attributed_string.h"
#include "engine/platform/drawing_context.h"
#include "engine/util/bitmap.h"

namespace orra {

AttributedString* Text::createAttributedString() const {
    return new AttributedString(text_, fontName_, fontSize_, fontColor_.r, fontColor_.g,
                                fontColor_.b, fontColor_.a);
}

void Text::calculateSize(int* width, int* height) const {
    std::unique_ptr<AttributedString> string(createAttributedString());
    sizeForAttributedString(string.get(), maxWidth_, maxHeight_, width, height);
}

Bitmap* Text::drawToBitmap() const {
    std::unique_ptr<AttributedString> string(createAttributedString());
    int width = 0, height = 0;
    sizeForAttributedString(string.get(), maxWidth_, maxHeight_, &width, &height);
    // A zero side means nothing laid out, empty text included; no bitmap is made.
    if (width == 0 || height == 0) return nullptr;
    std::unique_ptr<Bitmap> bitmap(Bitmap::create(width, height));
    if (!bitmap) return nullptr;
    DrawingContext* ctx = bitmap->CGContext();
    if (!ctx) return nullptr;
    ctx->clear();
    string->draw(ctx, width, height);
    // The caller owns the bitmap only once drawing is done; earlier returns free both bitmap and
    // string.
    return bitmap.release();
}

void sizeForAttributedString(const AttributedString* string, int maxWidth, int maxHeight,
                             int* width, int* height) {
    int w = 0, h = 0;
    // A null string leaves both sizes 0.
    if (string) string->size(maxWidth, maxHeight, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

}  // namespace orra
