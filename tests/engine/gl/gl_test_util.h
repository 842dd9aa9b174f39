#pragma once

#include <cstdint>

#include "engine/gl/context.h"
#include "engine/gl/gl.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/util/bitmap.h"

namespace orra::test {

struct Pixel {
    uint8_t b, g, r, a;
};

// The pixel at column x, row y counted from the bottom of the framebuffer
// (the read-back order).
inline Pixel pixelAt(const Bitmap* bitmap, int x, int y) {
    const auto* p =
        reinterpret_cast<const uint8_t*>(bitmap->pixels()) + (y * bitmap->width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A rectangle of its node's size centred on the origin, in its own colour
// faded by the renderer's opacity (premultiplied, as sprites draw). As a
// clip shape it draws no colour. Records the drawing state it saw.
class Quad : public Node {
public:
    Quad(float w, float h, float r, float g, float b, float a = 1) : r_(r), g_(g), b_(b), a_(a) {
        size(w, h, 0);
    }
    static Quad* clip(float w, float h) {
        auto* q = new Quad(w, h, 0, 0, 0, 0);
        q->clipBounds(true);
        q->clipShape_ = true;
        return q;
    }

    void draw() override {
        Renderer* renderer = Context::current()->renderer();
        seenOpacity = renderer->opacity();
        seenStencilDepth = renderer->stencilDepth();
        seenDepthTest = glIsEnabled(GL_DEPTH_TEST);
        if (clipShape_) renderer->beginStencil();
        float o = renderer->opacity();
        glDisable(GL_TEXTURE_2D);
        glColor4f(r_ * o, g_ * o, b_ * o, a_ * o);
        float w = width() / 2, h = height() / 2;
        glBegin(GL_QUADS);
        glVertex3f(-w, -h, 0);
        glVertex3f(w, -h, 0);
        glVertex3f(w, h, 0);
        glVertex3f(-w, h, 0);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        if (clipShape_) renderer->endStencil();
        ++draws;
    }

    float seenOpacity = -1;
    int seenStencilDepth = -1;
    bool seenDepthTest = false;
    int draws = 0;

private:
    float r_, g_, b_, a_;
    bool clipShape_ = false;
};

}  // namespace orra::test
