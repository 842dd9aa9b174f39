#pragma once

#include <vector>

#include "engine/matrix4.h"

namespace orra {

// The drawing state that nodes push and pop while they render: the current
// opacity and its stack, the model-view matrix stack and the stencil clip
// depth. One per engine Context; reach it through Context::current()->renderer().
// Every call needs that context current on the calling thread.
class Renderer {
public:
    float opacity() const { return opacity_; }
    int stencilDepth() const { return stencilDepth_; }
    // Number of pushed opacities; 0 when every push has been popped.
    int opacityDepth() const { return static_cast<int>(opacityStack_.size()); }

    // Multiplies o into the current opacity and sets it as a premultiplied
    // white colour. Depth testing is off while the opacity is below 1, so
    // translucent content does not hide what lies behind it.
    void pushOpacity(float o);
    // Restores the opacity before the matching push; nothing when none is pushed.
    void popOpacity();

    void pushMatrix(const Matrix4& m);
    void popMatrix();

    // Stencil clipping. pushStencil() makes the next drawing (the clipping
    // node's own) raise the stencil by one level inside the enclosing clip;
    // bindStencil() then limits drawing to that level; popStencil() drops the
    // level again. The stencil buffer is cleared lazily by the first push.
    void clearStencil();
    void pushStencil();
    void bindStencil();
    void popStencil();
    // Around drawing a clip shape without colour or depth.
    void beginStencil();
    void endStencil();

private:
    float opacity_ = 1;
    std::vector<float> opacityStack_;
    int stencilDepth_ = 0;
};

}  // namespace orra
