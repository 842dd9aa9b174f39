#pragma once

#include <memory>
#include <optional>

#include "engine/color.h"
#include "engine/impl/sprite_node.h"

namespace orra {
class Texture;
}

namespace mosa {

// The two colours of the checkerboard drawn behind transparent pixels.
struct CheckerColors {
    orra::Color first;
    orra::Color second;
    bool operator==(const CheckerColors&) const = default;
};

// The node that draws one image (a view node's content): its sprite, and
// behind an image with an alpha channel, when asked, a checkerboard exactly
// under the image's quad. The checker is drawn by this node itself, so it
// takes every transform the image takes (zoom, pan, turns, flips, slides) and
// its opacity, and it is made of the engine's own textured quads, so every
// drawing backend draws it. Its cells keep kCellPixels on the screen at any
// zoom: a small tile texture is repeated over the part of the image that can
// be seen, so its memory does not grow with the image or the zoom.
//
// Like every node, used on the thread whose engine context renders it; the
// tile texture is made in draw() and deleted with the node, both with the
// context current.
class ImageContent : public orra::SpriteNode {
public:
    // A cell's side on the screen, in device pixels.
    static constexpr int kCellPixels = 8;
    // Cells along a tile's side (even, so that tiles join without a seam).
    static constexpr int kTileCells = 32;

    ImageContent();
    ~ImageContent() override;

    // The checker's colours; none draws no checker (the default).
    const std::optional<CheckerColors>& checker() const { return checker_; }
    void checker(const std::optional<CheckerColors>& colors);
    // Whether the sprite has an alpha channel: only such an image gets the
    // checker. Set by whoever gives the node its sprite; false by default.
    bool hasAlpha() const { return hasAlpha_; }
    void hasAlpha(bool on) { hasAlpha_ = on; }
    // Whether the next draw puts a checker behind the sprite.
    bool drawsChecker() const;

    void draw() override;
    // Deletes the tile texture (with the context current): for a node that
    // gives up its image. The next draw with a checker makes it again.
    void dropTile();

    // The tile's pixels: kTileCells x kTileCells cells of kCellPixels,
    // alternating the two colours, the top-left cell the first. Any thread.
    static void fillTile(char* bgra, int side, const CheckerColors& colors);

private:
    void drawChecker();

    std::optional<CheckerColors> checker_;
    bool hasAlpha_ = false;
    std::unique_ptr<orra::Texture> tile_;  // made at the first draw with a checker
    bool staleTile_ = false;               // the colours changed since it was made
};

}  // namespace mosa
