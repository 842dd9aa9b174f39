/*
 * Records, after each frame, a flat list of numbers describing everything drawn: framebuffer size,
 * background, camera matrix and, layer by layer, each node's identity, matrix, size, opacity,
 * clipping, sprite and shown frame. It also keeps the pixel rectangle of the content image. part()
 * rebuilds the list and returns that rectangle only when the list is identical; drawn() must run
 * after every frame for the next part() to match.
 */
#include "viewer/partial_redraw.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "engine/camera.h"
#include "engine/frame.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"

namespace {

void add(std::vector<double>& out, std::initializer_list<float> values) {
    for (float v : values) out.push_back(v);
}

void add(std::vector<double>& out, const orra::Matrix4& m) {
    for (int i = 0; i < 16; ++i) out.push_back(m[i]);
}

}  // namespace

QRect PartialRedraw::part(const orra::Scene& scene, const orra::SpriteNode* content,
                          QSize framebuffer) const {
    // No content, no recorded frame, content showing no frame, or any running animation means the
    // whole framebuffer is drawn.
    if (!content || drawn_.empty() || content->shownFrame() < 0 || scene.hasAnimations())
        return QRect();
    if (state(scene, content, framebuffer) != drawn_) return QRect();
    return drawnPixels_;
}

void PartialRedraw::drawn(const orra::Scene& scene, const orra::SpriteNode* content,
                          QSize framebuffer) {
    drawnPixels_ = content ? pixelsOf(scene, content, framebuffer) : QRect();
    // An offscreen or absent image clears the record, so the next part() returns empty.
    if (drawnPixels_.isEmpty()) {
        drawn_.clear();
        return;
    }
    drawn_ = state(scene, content, framebuffer);
}

QRect PartialRedraw::pixelsOf(const orra::Scene& scene, const orra::SpriteNode* content,
                              QSize framebuffer) {
    if (!content) return QRect();
    // SpriteNode draws its image over its size, centred on its origin.
    const float w = content->width(), h = content->height();
    const orra::Frame f =
        scene.pixelBounds(content, orra::Frame(-w * 0.5f, -h * 0.5f, w, h),
                          float(framebuffer.width()), float(framebuffer.height()));
    if (f.empty()) return QRect();
    // The rectangle is inclusive of both corners. For example, x0 = 10.2 and x1 = 20.5 give
    // columns 9 to 21, one pixel wider on each side once ceil is counted.
    const QRect pixels(QPoint(int(std::floor(f.x0())) - 1, int(std::floor(f.y0())) - 1),
                       QPoint(int(std::ceil(f.x1())), int(std::ceil(f.y1()))));
    // Clipped to the framebuffer; an image wholly outside yields an empty rect.
    return pixels & QRect(QPoint(0, 0), framebuffer);
}

std::vector<double> PartialRedraw::state(const orra::Scene& scene, const orra::SpriteNode* content,
                                         QSize framebuffer) {
    std::vector<double> out;
    out.reserve(256);
    out.push_back(framebuffer.width());
    out.push_back(framebuffer.height());
    const orra::Color& bg = scene.backgroundColor();
    add(out, {bg.r, bg.g, bg.b, bg.a});
    add(out, scene.camera()->matrix3D());
    for (const orra::Node* root : scene.layerRoots()) {
        // The marker keeps two layers with similar trees from producing the same list.
        out.push_back(-1);  // a layer begins
        addNode(out, root, content);
    }
    return out;
}

void PartialRedraw::addNode(std::vector<double>& out, const orra::Node* n,
                            const orra::SpriteNode* content) {
    // The address distinguishes a node replaced by another in identical state.
    out.push_back(double(reinterpret_cast<std::uintptr_t>(n)));
    add(out, n->matrix());
    add(out, {n->width(), n->height(), n->depth(), n->opacity()});
    out.push_back(n->clipBounds() ? 1 : 0);
    if (const auto* s = dynamic_cast<const orra::SpriteNode*>(n)) {
        const orra::Sprite* sprite = s->sprite();
        out.push_back(double(reinterpret_cast<std::uintptr_t>(sprite)));
        // Another frame of the content is what the part redraws; any other
        // image showing another frame changes pixels elsewhere.
        out.push_back(s == content ? 0 : s->shownFrame());
        const auto* image = dynamic_cast<const orra::ImageSprite*>(sprite);
        if (image && s != content) {
            // A texture held at another size (a reduced one replaced by the full one).
            const orra::Vector3 held = image->heldSize();
            add(out, {held.x, held.y});
        }
    }
    const std::vector<orra::Node*> subnodes = n->subnodes();
    // The child count delimits each subtree, so a different nesting never yields an equal list.
    out.push_back(double(subnodes.size()));
    for (const orra::Node* s : subnodes) addNode(out, s, content);
}
