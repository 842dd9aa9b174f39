#pragma once

#include "engine/renderer.h"

namespace orra {

// The renderer of a GL context: fixed-function OpenGL, premultiplied white as
// the colour for opacity, the stencil buffer for clips. Every call needs its
// context current on the calling thread.
class GlRenderer : public Renderer {
public:
    Backend backend() const override { return Backend::Gl; }

    void pushMatrix(const Matrix4& m) override;
    void popMatrix() override;

    // The stencil buffer is cleared lazily by the first push.
    void clearStencil() override;
    void pushStencil() override;
    void bindStencil() override;
    void popStencil() override;
    void beginStencil() override;
    void endStencil() override;

    void loadProjection(const Matrix4& m) override;
    void cullBackFaces(bool on) override;
    void scissor(int x, int y, int width, int height) override;
    void endScissor() override;
    void beginFrame(Drawable* drawable) override;
    void clear(const Color& background) override;
    void clearDepth() override;
    void drawTexture(const Texture& texture, const Frame& tex, const Frame& dest) override;

protected:
    void opacityChanged(bool pushed) override;

private:
    Drawable* drawable_ = nullptr;
};

}  // namespace orra
