#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QSurfaceFormat>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/backend.h"
#include "engine/clock.h"
#include "engine/host/display_link.h"

class QLabel;
class QTimer;

namespace orra {

class GlSurface;
class Scene;

// The window view that hosts the engine on screen, with one of two surfaces:
// - raster: the view paints itself from an image that the raster backend draws
//   into; no GL library is loaded;
// - GL: a QOpenGLWidget child fills the view (its context shares objects with
//   Qt's process-wide share context, so textures made for one window draw in every
//   other); it lets every mouse event through to the view.
// A view made while preferredBackend() is raster stays raster. One made for GL
// starts raster too, so its first frames never wait for the GL driver to load:
// once the first raster frame is on screen, the GL surface is made on the next
// turn of the event loop and, when it has set up, the scene moves onto it and
// GL draws from then on (frameShown() with backend() GL). Input and focus stay
// with the view throughout. Where no GL context can be made, the view stays raster.
// Either way the view drives the frame loop from a display-link thread, keeps the
// scene clock and measures the frame rate. Subclasses fill in the hooks: `setup`
// creates the scene (with createScene()), `clean` frees it, `reshape` adapts it to
// a new size and `renderAtTime` draws one frame.
//
// Threads: everything runs on the main thread except the display link, which only
// reads `isRendering` under the view's lock and posts the frame step to the main thread.
class OrraView : public QWidget {
    Q_OBJECT

public:
    struct RefreshRate {
        float fps = 0;
        double beginTime = 0;   // clock time at which the current measuring window began
        double lastTime = 0;    // render time of the last frame
        int count = 0;          // frames rendered in the current window
        double lastClock = -1;  // clock time of the last frame; -1 before the first
        // The clock's advance between the last frames (0: not seen yet), newest at
        // intervals[next - 1]: the shortest is how often frames come here.
        double intervals[4] = {0, 0, 0, 0};
        int next = 0;
    };

    explicit OrraView(QWidget* parent = nullptr);
    ~OrraView() override;

    // The backend this view draws with now: raster until a GL surface has taken over.
    Backend backend() const { return backend_; }
    // The backend the view was made for; it draws with it once it has started.
    Backend wantedBackend() const { return wanted_; }
    // A scene drawing onto this view's surface, for `setup`: with GL, wrapping the
    // surface's context (current while `setup` runs); raster, into the view's frame.
    Scene* createScene();

    // The GL surface's context and framebuffer; null and 0 on the raster surface.
    QOpenGLContext* context() const;
    unsigned int defaultFramebufferObject() const;
    // Makes the GL surface's context current; nothing on the raster surface.
    void makeCurrent();
    void doneCurrent();
    // The last frame drawn, in pixels.
    QImage grabFramebuffer();
    // The raster surface's frame, kept between paints; null with GL.
    QImage* rasterFrame() { return backend_ == Backend::Gl ? nullptr : &frame_; }
    // Asks for a frame: the surface repaints and draws the scene anew.
    void update();

    // The surface format every view uses: compatibility profile, 24-bit colour,
    // alpha 8, depth 16, stencil 8, double buffered, swap interval 1. Call
    // `installDefaultFormat()` before the QApplication is created so the process-wide
    // share context has the same format.
    static QSurfaceFormat defaultPixelFormat();
    static void installDefaultFormat();

    // Frame loop.
    void startAnimation();
    void stopAnimation();
    void toggleAnimation();
    bool isAnimating() const;

    void setMaxFPS(float maxFPS);  // ignored when <= 0
    float maxFPS() const { return maxFPS_; }
    void setTimescale(double scale);

    // Frame statistics.
    void showStatistics();
    void hideStatistics();
    void updateStatisticsLabel();
    void resetFPS();
    float fps() const;
    RefreshRate refreshRate() const;
    bool isRendering() const;
    // Frames rendered since the view was made.
    long long framesRendered() const;
    // Whether the view's GL draws in software (known once its GL is set up).
    bool isSoftwareRenderer() const { return softwareRenderer_; }

    // Advances the scene clock to now and updates the statistics.
    void updateClock();
    // Renders one frame at the stepped render time; the GL context must be current.
    void doRender();

    // Size of the view in points, and of its framebuffer in pixels.
    QSizeF viewportSize() const;
    QSize framebufferSize() const;

    Clock& clock() { return clock_; }

    // The source of wall-clock seconds for the scene clock; monotonic system time by
    // default. Tests install a clock of their own to render frames at chosen times.
    void setTimeSource(std::function<double()> source);

    // Called on the display link's thread.
    void displayLinkCallback();

signals:
    // A frame reached the window: the GL surface swapped, or the raster surface painted.
    void frameShown();
    // The GL surface took over from the raster one that showed the first frames.
    void handedOver();

public:
    using QWidget::resize;

protected:
    // Hooks for subclasses; each runs with the view's GL context current.
    virtual void setup() {}
    virtual void clean() {}
    virtual void reshape() { resize(); }
    virtual void resize() {}
    virtual void renderAtTime(double time) {}
    // Asked at each refresh while the loop runs, with the scene clock's time:
    // whether the frame would differ from the one on screen. False skips the
    // render (an animation between two of its frames). Default: always.
    virtual bool wantsFrame(double time) { return true; }
    // Whether the frame on screen shows what the view is there for (its first
    // image): a view made for GL starts its GL surface only then, so loading
    // the GL driver never holds that frame back. Default: any frame.
    virtual bool readyToHandOver() { return true; }
    // The part of the frame the last `renderAtTime` drew, in pixels with the origin
    // at the bottom left; empty when it drew the whole frame. The raster surface
    // shows only that part again.
    virtual QRect drawnPart() const { return {}; }

    // A view taken out of its window frees its scene (`clean`), its display link
    // and its statistics timer, as when it is destroyed.
    bool event(QEvent* e) override;
    // The raster surface: draws the frame, then shows the part asked for.
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

    // Frees the scene while the context still exists. Subclasses that own GL objects
    // call this from their destructor so `clean` runs while they are still whole.
    void teardown();

private:
    friend class GlSurface;
    // The surface's steps: set up once, adapt to a size, draw a frame.
    void initializeGL();
    void resizeGL(int w, int h);
    void paintGL();
    void initializeSurface(bool software);
    // The handover from the raster surface to GL: the GL surface is made once
    // a raster frame is on screen; when it has set up, the scene moves onto it.
    void startGlSurface();
    void takeOverScene();
    void glFrameSwapped();
    void restoreFocus();
    // The raster surface: its frame at the view's pixel size, and its set-up.
    void sizeFrame();
    void setUpRaster();
    // drawnPart() in the view's points.
    QRect drawnRect() const;
    void frameStep(bool wasRendering);
    void onReshape();
    void setupDisplayLink();

    double now() const;

    Backend wanted_ = Backend::Gl;
    Backend backend_ = Backend::Raster;
    GlSurface* gl_ = nullptr;  // a child; null on the raster surface
    // The handover: asked for (the GL surface is made at the next raster frame
    // shown), under way, and the moment the first raster frame was shown.
    bool handoverDue_ = false;
    bool handoverStarted_ = false;
    double firstRasterFrame_ = 0;
    // The window's activation and keyboard focus before the GL surface started.
    bool reactivate_ = false;
    QPointer<QWidget> refocus_;
    Scene* scene_ = nullptr;  // the scene createScene() made, moved at the handover
    QImage frame_;             // the raster surface's pixels, kept between frames
    bool needsRender_ = true;  // the raster surface's next paint draws a frame
    Clock clock_;
    std::function<double()> timeSource_;
    mutable std::mutex lock_;  // guards isRendering_ and refreshRate_
    RefreshRate refreshRate_;
    long long framesRendered_ = 0;
    float maxFPS_ = 100;
    bool isRendering_ = false;
    double renderingSince_ = 0;  // clock-free seconds at which isRendering_ was set
    bool isSetUp_ = false;
    bool softwareRenderer_ = false;
    bool isCleaned_ = false;
    std::unique_ptr<DisplayLink> displayLink_;
    // Frame steps posted by the display link hold it weakly.
    std::shared_ptr<OrraView*> alive_ = std::make_shared<OrraView*>(this);
    QPointer<QTimer> statisticsTimer_;
    QPointer<QLabel> statisticsLabel_;
};

}  // namespace orra
