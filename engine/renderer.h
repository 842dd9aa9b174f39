#pragma once

#include <vector>

#include "engine/backend.h"
#include "engine/matrix4.h"

namespace orra {

struct Color;
class Drawable;
class Frame;
class Texture;

// The drawing state that nodes push and pop while they render: the current
// opacity and its stack, the model-view matrix stack and the clip depth, and
// the few frame-level steps a scene takes. One per engine Context; reach it
// through Context::current()->renderer(). Two implementations draw the same
// calls: GlRenderer (fixed-function OpenGL, the context current on the calling
// thread) and the raster painter (engine/raster), which needs no GL at all.
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual Backend backend() const = 0;

    float opacity() const { return opacity_; }
    int stencilDepth() const { return stencilDepth_; }
    // Number of pushed opacities; 0 when every push has been popped.
    int opacityDepth() const { return static_cast<int>(opacityStack_.size()); }

    // Multiplies o into the current opacity and makes it the colour textures
    // are modulated by. Depth testing is off while the opacity is below 1, so
    // translucent content does not hide what lies behind it.
    void pushOpacity(float o);
    // Restores the opacity before the matching push; nothing when none is pushed.
    void popOpacity();

    virtual void pushMatrix(const Matrix4& m) = 0;
    virtual void popMatrix() = 0;

    // Clipping. pushStencil() makes the next drawing (the clipping node's own)
    // define a new clip level inside the enclosing clip; bindStencil() then
    // limits drawing to that level; popStencil() drops the level again.
    virtual void clearStencil() = 0;
    virtual void pushStencil() = 0;
    virtual void bindStencil() = 0;
    virtual void popStencil() = 0;
    // Around drawing a clip shape without colour or depth.
    virtual void beginStencil() = 0;
    virtual void endStencil() = 0;

    // --- Frame steps (Scene and Camera) ---

    // Loads m as the projection and resets the model-view matrix.
    virtual void loadProjection(const Matrix4& m) = 0;
    // Whether back faces are culled (the 3-D view); quads of textures face
    // the viewer from both sides whatever this says.
    virtual void cullBackFaces(bool on) = 0;
    // Limits the frame's clears and drawing to the pixels x, y, width, height
    // (origin at the bottom left) until endScissor().
    virtual void scissor(int x, int y, int width, int height) = 0;
    virtual void endScissor() = 0;
    // One frame into drawable: begin, clear to the background, then each
    // layer after clearDepth(), and end.
    virtual void beginFrame(Drawable* drawable) = 0;
    virtual void clear(const Color& background) = 0;
    virtual void clearDepth() = 0;
    virtual void endFrame() {}

    // Draws the part tex of texture (0...1, t = 0 its top row) onto dest in the
    // current model coordinates at z = 0, upright in a y-up view, modulated
    // by the current opacity.
    virtual void drawTexture(const Texture& texture, const Frame& tex, const Frame& dest) = 0;

protected:
    // The current opacity changed by a push (pushed) or a pop.
    virtual void opacityChanged(bool pushed) = 0;

    float opacity_ = 1;
    std::vector<float> opacityStack_;
    int stencilDepth_ = 0;
};

}  // namespace orra
