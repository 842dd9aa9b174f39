#pragma once

namespace orra {
class Scene;
}

// What the grid and the filmstrip need from their window: the scene they draw
// in, its size and density, and a frame loop that runs while they change.
class GalleryHost {
public:
    virtual ~GalleryHost() = default;
    virtual orra::Scene* gridScene() = 0;
    // Makes the scene's GL context current: textures go with their nodes.
    virtual void gridMakeContextCurrent() = 0;
    // The viewport in scene units (device pixels) and points per unit.
    virtual float gridWidth() const = 0;
    virtual float gridHeight() const = 0;
    virtual double gridPixelRatio() const = 0;
    // Something changed: the frame loop must run.
    virtual void gridNeedsFrames() = 0;
};
