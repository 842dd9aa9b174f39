/*
 * Each push saves the current opacity and multiplies in o; a pop restores it, and does nothing
 * when the stack is empty.
 */
#include "engine/renderer.h"

namespace orra {

void Renderer::pushOpacity(float o) {
    opacityStack_.push_back(opacity_);
    opacity_ *= o;
    opacityChanged(true);
}

void Renderer::popOpacity() {
    if (opacityStack_.empty()) return;
    opacity_ = opacityStack_.back();
    opacityStack_.pop_back();
    opacityChanged(false);
}

}  // namespace orra
