#include "engine/impl/text.h"

#include <memory>

#include "engine/platform/attributed_string.h"
#include "engine/platform/drawing_context.h"
#include "engine/util/bitmap.h"

namespace orra {

AttributedString* Text::createAttributedString() const {
    return new AttributedString(_text, _fontName, _fontSize, _fontColor.r, _fontColor.g,
                                _fontColor.b, _fontColor.a);
}

void Text::calculateSize(int* width, int* height) const {
    std::unique_ptr<AttributedString> string(createAttributedString());
    sizeForAttributedString(string.get(), _maxWidth, _maxHeight, width, height);
}

Bitmap* Text::drawToBitmap() const {
    std::unique_ptr<AttributedString> string(createAttributedString());
    int width = 0, height = 0;
    sizeForAttributedString(string.get(), _maxWidth, _maxHeight, &width, &height);
    if (width == 0 || height == 0) return nullptr;
    std::unique_ptr<Bitmap> bitmap(Bitmap::create(width, height));
    if (!bitmap) return nullptr;
    DrawingContext* ctx = bitmap->CGContext();
    if (!ctx) return nullptr;
    ctx->clear();
    string->draw(ctx, width, height);
    return bitmap.release();
}

void sizeForAttributedString(const AttributedString* string, int maxWidth, int maxHeight,
                             int* width, int* height) {
    int w = 0, h = 0;
    if (string) string->size(maxWidth, maxHeight, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

}  // namespace orra
