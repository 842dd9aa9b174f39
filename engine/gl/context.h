#pragma once

#include <memory>

namespace orra {

class Renderer;

// One OpenGL compatibility-profile context and its Renderer, or a context of
// another backend's renderer and no GL.
// makeCurrent() records the context as this thread's engine context, which
// is how nodes find the renderer while they render. Each thread has its own
// current engine context.
class Context {
public:
    // A context of no platform context; mostly for subclasses and tests.
    Context();
    // A context of no platform context that draws through renderer (the
    // raster painter): making it current touches no GL at all.
    explicit Context(std::unique_ptr<Renderer> renderer);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // A new headless context (EGL, desktop OpenGL, compatibility profile;
    // 8-bit RGBA, 16-bit depth, 8-bit stencil), made current. It needs no
    // display server. Owned by the caller; null (logged) on failure.
    static Context* create();
    // Wraps the platform context current on this thread (EGL or GLX), which
    // stays its owner's, and makes it current. Null when none is current.
    static Context* createShared();
    // The engine context last made current on this thread, or null.
    static Context* current();

    // Makes this the thread's engine context and its platform context current.
    void makeCurrent();
    Renderer* renderer() const { return renderer_.get(); }
    bool shared() const { return shared_; }

    struct Platform;

private:
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<Platform> platform_;
    bool shared_ = false;
};

}  // namespace orra
