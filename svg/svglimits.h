#pragma once

#include <cstdint>

// Caps that keep hostile or absurd SVG files from exhausting time or memory.
// A document over any of them fails to load (reported size (0, 0)); a drawing
// size over the pixel caps is scaled down, keeping its aspect ratio.
namespace svglimits {

// Bytes of SVG text read from a file, after gzip decompression for .svgz.
inline constexpr int64_t kMaxFileBytes = 32LL * 1024 * 1024;
// Elements in the document, counting those that entity references expand to.
inline constexpr int64_t kMaxElements = 100000;
// Elements drawn once every reference (`use`, url(#id) paint servers, masks,
// markers, patterns ...) is instantiated.
inline constexpr int64_t kMaxDrawnElements = 200000;
// Characters that entity references expand to, over the whole document.
inline constexpr int64_t kMaxEntityExpansion = 4LL * 1024 * 1024;
// Longest chain of references followed (a uses b uses c ...).
inline constexpr int kMaxReferenceDepth = 32;
// Deepest nesting of elements once references are instantiated. librsvg
// draws nested elements recursively, several KiB of stack per level; the
// drawing threads get svgdrawingpool.h's stack, enough for this depth.
inline constexpr int kMaxNestingDepth = 400;
// Filter parameters that multiply the work per pixel.
inline constexpr double kMaxConvolveOrder = 10;
inline constexpr double kMaxTurbulenceOctaves = 10;
inline constexpr double kMaxMorphologyRadius = 100;
// Largest drawing: each side, and the area (32 Mpx, 128 MiB of pixels).
inline constexpr int kMaxSide = 16384;
inline constexpr int64_t kMaxPixels = 32LL * 1024 * 1024;

}  // namespace svglimits
