#include "engine/renderer.h"

#include "engine/gl/gl.h"

namespace orra {

namespace {
void setColor(float o) { glColor4f(o, o, o, o); }
}  // namespace

void Renderer::pushOpacity(float o) {
    opacityStack_.push_back(opacity_);
    opacity_ *= o;
    setColor(opacity_);
    if (opacity_ < 1) glDisable(GL_DEPTH_TEST);
}

void Renderer::popOpacity() {
    if (opacityStack_.empty()) return;
    opacity_ = opacityStack_.back();
    opacityStack_.pop_back();
    setColor(opacity_);
    if (opacity_ >= 1) glEnable(GL_DEPTH_TEST);
}

void Renderer::pushMatrix(const Matrix4& m) {
    glPushMatrix();
    glMultMatrixf(m.array());
}

void Renderer::popMatrix() { glPopMatrix(); }

void Renderer::clearStencil() {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    stencilDepth_ = 0;
}

void Renderer::pushStencil() {
    if (stencilDepth_ == 0) clearStencil();
    glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    stencilDepth_ += 1;
}

void Renderer::bindStencil() {
    glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void Renderer::popStencil() {
    if (stencilDepth_ <= 0) return;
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
    // Translucent drawing keeps depth testing off (see pushOpacity).
    setColor(opacity_);
    if (opacity_ >= 1) glEnable(GL_DEPTH_TEST);

    stencilDepth_ -= 1;
    if (stencilDepth_ == 0) {
        glDisable(GL_STENCIL_TEST);
    } else {
        glStencilFunc(GL_EQUAL, stencilDepth_, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    }
}

void Renderer::beginStencil() {
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void Renderer::endStencil() {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (opacity_ >= 1) glEnable(GL_DEPTH_TEST);
}

}  // namespace orra
