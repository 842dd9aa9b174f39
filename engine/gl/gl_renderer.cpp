/*
 * Implements the Renderer hooks with fixed-function OpenGL on the context current on the thread.
 * Opacity becomes a colour with all four components equal, so textures modulated by it fade as
 * premultiplied values, and depth testing stays off while opacity is below 1. Clips nest through
 * the stencil buffer: pushStencil() lets a clip shape raise the stencil where it equals the depth,
 * bindStencil() then draws only where it equals the new depth, and popStencil() undoes one level
 * with a full-viewport decrement. opacity_ and stencilDepth_ are inherited from Renderer and
 * shared by these calls.
 */
#include "engine/gl/gl_renderer.h"

#include "engine/color.h"
#include "engine/frame.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/gl/texture.h"

namespace orra {

namespace {
// Equal channels are premultiplied white at opacity o; with GL_MODULATE each texel is scaled by o.
void setColor(float o) { glColor4f(o, o, o, o); }
}  // namespace

// A push that takes opacity below 1 turns depth testing off, so translucent layers do not hide
// what is drawn behind them later; a pop back to 1 or more turns it on again.
void GlRenderer::opacityChanged(bool pushed) {
    setColor(opacity_);
    if (pushed && opacity_ < 1) glDisable(GL_DEPTH_TEST);
    if (!pushed && opacity_ >= 1) glEnable(GL_DEPTH_TEST);
}

void GlRenderer::pushMatrix(const Matrix4& m) {
    glPushMatrix();
    glMultMatrixf(m.array());
}

void GlRenderer::popMatrix() { glPopMatrix(); }

void GlRenderer::clearStencil() {
    glEnable(GL_STENCIL_TEST);
    // glClear writes only the stencil bits the mask allows, so all 8 are enabled first.
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    stencilDepth_ = 0;
}

// Example: at depth 0 the first push clears and expects 0; pixels the clip shape covers go to 1
// and the depth becomes 1, so bindStencil() then passes only inside it. A nested push expects 1
// and raises the overlap to 2.
void GlRenderer::pushStencil() {
    if (stencilDepth_ == 0) clearStencil();
    glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    stencilDepth_ += 1;
}

void GlRenderer::bindStencil() {
    // Drawing then reaches only pixels inside every clip pushed so far, and leaves the stencil as
    // it is.
    glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void GlRenderer::popStencil() {
    if (stencilDepth_ <= 0) return;
    // Colour writes off and identity matrices make the polygons below cover the whole viewport in
    // clip space without showing.
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // Both windings, so one survives face culling whatever its state; the
    // equality test keeps the second from decrementing twice.
    glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    glColor3f(1, 1, 1);
    glBegin(GL_POLYGON);
    glVertex2i(-1, -1);
    glVertex2i(1, -1);
    glVertex2i(1, 1);
    glVertex2i(-1, 1);
    glEnd();
    glBegin(GL_POLYGON);
    glVertex2i(-1, -1);
    glVertex2i(-1, 1);
    glVertex2i(1, 1);
    glVertex2i(1, -1);
    glEnd();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Translucent drawing keeps depth testing off (see opacityChanged).
    setColor(opacity_);
    if (opacity_ >= 1) glEnable(GL_DEPTH_TEST);

    // At depth 0 the test is switched off; otherwise the outer level's push state is restored, so
    // another clip shape drawn there increments again.
    stencilDepth_ -= 1;
    if (stencilDepth_ == 0) {
        glDisable(GL_STENCIL_TEST);
    } else {
        glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    }
}

void GlRenderer::beginStencil() {
    // Clip shapes change only the stencil; endStencil() turns depth testing back on only for
    // opaque drawing.
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void GlRenderer::endStencil() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (opacity_ >= 1) glEnable(GL_DEPTH_TEST);
}

void GlRenderer::loadProjection(const Matrix4& m) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m.array());
    // Leaves the modelview matrix selected and reset, so pushMatrix() multiplies onto it and not
    // onto the projection.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void GlRenderer::cullBackFaces(bool on) {
    if (on)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
}

void GlRenderer::scissor(int x, int y, int width, int height) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
}

void GlRenderer::endScissor() { glDisable(GL_SCISSOR_TEST); }

void GlRenderer::beginFrame(Drawable* drawable) {
    // A null drawable is recorded, but no drawing state is set.
    drawable_ = drawable;
    if (drawable_) drawable_->begin();
}

void GlRenderer::clear(const Color& c) {
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderer::clearDepth() { glClear(GL_DEPTH_BUFFER_BIT); }

void GlRenderer::drawTexture(const Texture& texture, const Frame& tex, const Frame& dest) {
    texture.drawGl(tex, dest);
}

}  // namespace orra
