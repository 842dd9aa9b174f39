#include "engine/host/orra_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QOpenGLContext>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "engine/gl/context.h"
#include "engine/gl/drawable.h"
#include "engine/gl/gl.h"
#include "engine/gl/renderer_name.h"
#include "engine/log.h"
#include "engine/platform/dispatch.h"
#include "engine/raster/raster_renderer.h"
#include "engine/scene.h"
#include "engine/util/startup_trace.h"

// Qt's process-wide share context, which every QOpenGLWidget's window shares
// objects with. Qt makes it with the application when asked to
// (Qt::AA_ShareOpenGLContexts), which loads the GL driver before the first
// frame; the host makes it itself when its first GL surface starts instead.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace orra {

// The GL surface: a QOpenGLWidget over the whole view that hands its steps to
// the view and every mouse event through to it.
class GlSurface : public QOpenGLWidget {
public:
    explicit GlSurface(OrraView* view) : QOpenGLWidget(view), view_(view) {
        setFormat(OrraView::defaultPixelFormat());
        // The framebuffer keeps its pixels between paints, so a frame may redraw a part.
        setUpdateBehavior(QOpenGLWidget::PartialUpdate);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void initializeGL() override { view_->initializeGL(); }
    void resizeGL(int w, int h) override { view_->resizeGL(w, h); }
    void paintGL() override { view_->paintGL(); }

private:
    OrraView* view_;
};

namespace {

double monotonicSeconds() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<double>(ns) / 1000.0 / 1000.0 / 1000.0;
}

QOpenGLContext* madeShareContext = nullptr;

// Qt's share context, made now if the application did not make it. False
// when no GL context can be made at all (no GL under this display server).
bool haveShareContext() {
    if (QOpenGLContext::globalShareContext()) return true;
    auto* context = new QOpenGLContext();
    context->setFormat(OrraView::defaultPixelFormat());
    if (!context->create()) {
        delete context;
        return false;
    }
    madeShareContext = context;
    qt_gl_set_global_share_context(context);
    // Freed while the application still has its display connection.
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete madeShareContext;
        madeShareContext = nullptr;
    });
    return true;
}

}  // namespace

OrraView::OrraView(QWidget* parent) : QWidget(parent), wanted_(preferredBackend()) {
    setMouseTracking(true);  // moves without a button pressed reach the view
    setFocusPolicy(Qt::StrongFocus);
    // Every raster frame paints the whole view (or the part asked for) itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    handoverDue_ = wanted_ == Backend::Gl;
    startAnimation();
    if (startup_trace::enabled()) startup_trace::mark("view_created");
}

Scene* OrraView::createScene() {
    if (backend_ == Backend::Gl) {
        scene_ = Scene::create();
        return scene_;
    }
    auto* context = new Context(std::make_unique<RasterRenderer>(&frame_));
    context->makeCurrent();
    scene_ = Scene::createWith(context, Drawable::createSized(0, 0));
    return scene_;
}

QOpenGLContext* OrraView::context() const {
    return backend_ == Backend::Gl ? gl_->context() : nullptr;
}

unsigned int OrraView::defaultFramebufferObject() const {
    return backend_ == Backend::Gl ? gl_->defaultFramebufferObject() : 0;
}

void OrraView::makeCurrent() {
    if (backend_ == Backend::Gl) gl_->makeCurrent();
}

void OrraView::doneCurrent() {
    if (backend_ == Backend::Gl) gl_->doneCurrent();
}

QImage OrraView::grabFramebuffer() {
    if (backend_ == Backend::Gl) return gl_->grabFramebuffer();
    // As the GL surface does: the frame is drawn first, then handed out.
    needsRender_ = true;
    repaint();
    return frame_.copy();
}

void OrraView::update() {
    if (backend_ == Backend::Gl) {
        gl_->update();
        return;
    }
    needsRender_ = true;
    QWidget::update();
}

OrraView::~OrraView() {
    teardown();  // stops the display link first: nothing reads the token after this
    alive_.reset();
}

void OrraView::setTimeSource(std::function<double()> source) { timeSource_ = std::move(source); }

double OrraView::now() const { return timeSource_ ? timeSource_() : monotonicSeconds(); }

QSurfaceFormat OrraView::defaultPixelFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(8);
    format.setSwapInterval(1);
    return format;
}

void OrraView::installDefaultFormat() { QSurfaceFormat::setDefaultFormat(defaultPixelFormat()); }

void OrraView::teardown() {
    if (displayLink_) {
        displayLink_->stop();
        displayLink_.reset();
    }
    hideStatistics();
    if (isSetUp_ && !isCleaned_) {
        isCleaned_ = true;
        makeCurrent();
        clean();
        doneCurrent();
    }
    scene_ = nullptr;
}

// --- frame loop ---------------------------------------------------------------------

void OrraView::setupDisplayLink() {
    displayLink_ = std::make_unique<DisplayLink>([this] { displayLinkCallback(); });
}

void OrraView::startAnimation() {
    if (!displayLink_) setupDisplayLink();
    if (!displayLink_ || displayLink_->isRunning()) return;
    if (QScreen* s = screen()) displayLink_->setRefreshRate(s->refreshRate());
    displayLink_->start();
    clock_.update(now());
    clock_.start();
}

void OrraView::stopAnimation() {
    if (!displayLink_ || !displayLink_->isRunning()) return;
    displayLink_->stop();
    clock_.update(now());
    clock_.pause();
}

void OrraView::toggleAnimation() {
    if (isAnimating())
        stopAnimation();
    else
        startAnimation();
}

bool OrraView::isAnimating() const { return displayLink_ && displayLink_->isRunning(); }

void OrraView::setMaxFPS(float maxFPS) {
    if (maxFPS <= 0) return;
    maxFPS_ = maxFPS;
    resetFPS();
}

void OrraView::setTimescale(double scale) { clock_.speed(static_cast<float>(scale)); }

void OrraView::displayLinkCallback() {
    bool wasRendering;
    {
        std::lock_guard<std::mutex> guard(lock_);
        wasRendering = isRendering_;
    }
    // The token dies with the view: a step still queued then is dropped.
    dispatchMain([alive = std::weak_ptr<OrraView*>(alive_), wasRendering] {
        if (std::shared_ptr<OrraView*> view = alive.lock()) (*view)->frameStep(wasRendering);
    });
}

void OrraView::frameStep(bool wasRendering) {
    // A refresh that arrives while the previous frame is still being drawn (asked
    // for but not yet painted) is dropped, so frames never pile up. A frame asked
    // for while the window could not paint (hidden) stops counting after 0.25 s.
    if (!isAnimating()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Also a refresh that was seen free but finds a frame asked for since.
        if (wasRendering || isRendering_) {
            if (!isRendering_ || monotonicSeconds() - renderingSince_ < 0.25) return;
            isRendering_ = false;
        }
    }
    updateClock();
    if (fps() > maxFPS_) return;
    if (!wantsFrame(clock_.time())) {
        // Nothing would change on screen: the render time keeps up with the
        // clock as if this frame had been drawn, so the next frame that is
        // drawn does not have to catch up in steps.
        std::lock_guard<std::mutex> guard(lock_);
        refreshRate_.lastTime = clock_.time();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        isRendering_ = true;
        renderingSince_ = monotonicSeconds();
    }
    if (backend_ == Backend::Raster && !needsRender_ && isVisible()) {
        // The raster surface draws at once and shows only the pixels that changed.
        paintGL();
        QWidget::update(drawnRect());
        return;
    }
    update();  // Qt calls paintGL -> doRender when it composes the window, which ends the frame
}

QRect OrraView::drawnRect() const {
    const QRect part = drawnPart();
    if (part.isEmpty()) return rect();
    // Pixels with the origin at the bottom left, to points from the top left,
    // rounded outwards.
    const qreal ratio = devicePixelRatioF();
    const QRectF top(part.x(), frame_.height() - part.y() - part.height(), part.width(),
                     part.height());
    return QRectF(top.topLeft() / ratio, top.size() / ratio).toAlignedRect() & rect();
}

void OrraView::updateClock() {
    clock_.update(now());
    std::lock_guard<std::mutex> guard(lock_);
    RefreshRate& r = refreshRate_;
    if (r.beginTime == 0) {
        r.fps = 0;
        r.beginTime = r.lastTime = clock_.time();
        r.count = 0;
    }
    const double d = clock_.time() - r.beginTime;
    r.fps = d != 0 ? static_cast<float>(r.count / d) : 0.0f;
    if (d > 1) {
        r.beginTime = clock_.time();
        r.count = 0;
    }
}

void OrraView::doRender() {
    // The render time advances by at most three frame intervals per frame: after a
    // hitch animations slow down briefly instead of jumping; after a long idle pause
    // the render time jumps to the clock. A frame interval is the longer of the
    // fastest allowed one and the shortest of the last few here: where frames come
    // slowly (a software GL, a loaded machine) animations keep to the clock and end
    // on time, while one late frame among quick ones still counts as a hitch.
    double time;
    {
        std::lock_guard<std::mutex> guard(lock_);
        RefreshRate& r = refreshRate_;
        const double now = clock_.time();
        if (r.lastClock >= 0 && now > r.lastClock) {
            r.intervals[r.next] = now - r.lastClock;
            r.next = (r.next + 1) % 4;
        }
        r.lastClock = now;
        double usual = 0;
        for (double i : r.intervals)
            if (i > 0 && (usual == 0 || i < usual)) usual = i;
        const double step = 3.0 * std::max(1.0 / std::max<double>(maxFPS_, 0.016713), usual);
        const double e = now - r.lastTime;
        r.count += 1;
        framesRendered_ += 1;
        if (e > 10 * step)
            r.lastTime += e;
        else
            r.lastTime += std::min(step, e);
        time = r.lastTime;
    }
    renderAtTime(time);
}

void OrraView::resetFPS() {
    std::lock_guard<std::mutex> guard(lock_);
    refreshRate_.fps = 0;
    refreshRate_.beginTime = refreshRate_.lastTime = clock_.time();
    refreshRate_.count = 0;
}

float OrraView::fps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return refreshRate_.fps;
}

OrraView::RefreshRate OrraView::refreshRate() const {
    std::lock_guard<std::mutex> guard(lock_);
    return refreshRate_;
}

long long OrraView::framesRendered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return framesRendered_;
}

bool OrraView::isRendering() const {
    std::lock_guard<std::mutex> guard(lock_);
    return isRendering_;
}

// --- statistics label ----------------------------------------------------------------

void OrraView::showStatistics() {
    if (statisticsTimer_) return;
    statisticsTimer_ = new QTimer(this);
    connect(statisticsTimer_, &QTimer::timeout, this, &OrraView::updateStatisticsLabel);
    statisticsTimer_->start(300);
    statisticsLabel_ = new QLabel(this);
    statisticsLabel_->setStyleSheet("color: white; background: grey;");
    // Bottom-left corner, as the view's own coordinates put it.
    statisticsLabel_->setGeometry(0, height() - 18, 80, 18);
    statisticsLabel_->show();
}

void OrraView::hideStatistics() {
    if (!statisticsTimer_) return;
    statisticsTimer_->stop();
    delete statisticsTimer_;
    delete statisticsLabel_;
}

void OrraView::updateStatisticsLabel() {
    if (statisticsLabel_) statisticsLabel_->setText(QString::asprintf("fps: %.2f", fps()));
}

// --- sizes and GL hooks -------------------------------------------------------------

QSizeF OrraView::viewportSize() const { return QSizeF(width(), height()); }

QSize OrraView::framebufferSize() const {
    const qreal scale = devicePixelRatioF();
    return QSize(qRound(width() * scale), qRound(height() * scale));
}

void OrraView::initializeGL() {
    startup_trace::mark("gl_context");
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool software = renderer && orra::isSoftwareRenderer(renderer);
    if (isCleaned_) return;
    if (isSetUp_) {
        // The raster surface drew the first frames: its scene moves over.
        softwareRenderer_ = software;
        takeOverScene();
        return;
    }
    backend_ = Backend::Gl;
    initializeSurface(software);
}

void OrraView::startGlSurface() {
    if (gl_ || isCleaned_ || !handoverDue_) return;
    if (!isVisible()) {
        handoverStarted_ = false;  // the next raster frame shown tries again
        return;
    }
    if (!haveShareContext()) {
        handoverDue_ = false;
        ORRA_LOG(LogWarn, "drawing: no OpenGL context could be made; drawing stays in software");
        // Windows and renders made from now on draw in software from the start.
        setPreferredBackend(Backend::Raster);
        return;
    }
    startup_trace::mark("gl_surface");
    gl_ = new GlSurface(this);
    gl_->setGeometry(rect());
    connect(gl_, &QOpenGLWidget::frameSwapped, this, &OrraView::glFrameSwapped);
    // Qt makes the top-level window anew when its first GL widget shows (the
    // window's X visual is fixed when it is made), which drops its activation
    // and keyboard focus: both are given back.
    reactivate_ = window()->isActiveWindow();
    refocus_ = window()->focusWidget();
    // Its first paint sets it up (initializeGL), which moves the scene onto it.
    gl_->show();
    restoreFocus();
}

void OrraView::restoreFocus() {
    // Asked again with the first GL frame: by then the new window is mapped.
    if (reactivate_) window()->activateWindow();
    if (refocus_) refocus_->setFocus(Qt::OtherFocusReason);
}

void OrraView::takeOverScene() {
    if (scene_) {
        Context* context = Context::createShared();
        if (!context) {
            // The surface has no context after all: the raster surface stays.
            ORRA_LOG(LogWarn, "drawing: the OpenGL surface has no context; drawing stays in software");
            handoverDue_ = false;
            gl_->hide();
            gl_->deleteLater();
            gl_ = nullptr;
            return;
        }
        scene_->moveTo(context, Drawable::createShared());
    }
    backend_ = Backend::Gl;
    // The camera and the partial-redraw state learn the GL framebuffer.
    resizeGL(gl_->width(), gl_->height());
}

void OrraView::glFrameSwapped() {
    if (backend_ != Backend::Gl) return;
    if (handoverDue_) {
        handoverDue_ = false;
        frame_ = QImage();  // nothing draws into it any more
        restoreFocus();
        reactivate_ = false;
        refocus_ = nullptr;
        ORRA_LOG(LogInfo, "drawing: handed over to the graphics card after %.0f ms",
                 (monotonicSeconds() - firstRasterFrame_) * 1000.0);
        emit handedOver();
    }
    if (startup_trace::enabled()) {
        // The frame that reached the window, as opposed to the one drawn into the widget's buffer.
        startup_trace::mark("first_swap");
        if (startup_trace::marked("image_paint")) startup_trace::mark("image_swap");
    }
    emit frameShown();
}

void OrraView::initializeSurface(bool software) {
    isSetUp_ = true;
    softwareRenderer_ = software;
    setup();
    startup_trace::mark("scene");
}

void OrraView::sizeFrame() {
    const QSize size = framebufferSize();
    if (frame_.size() == size) return;
    frame_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(devicePixelRatioF());
    frame_.fill(Qt::black);
    needsRender_ = true;
}

void OrraView::setUpRaster() {
    if (backend_ == Backend::Gl || isSetUp_ || isCleaned_) return;
    sizeFrame();
    startup_trace::mark("raster_surface");
    // The raster painter is the software renderer: animations keep their
    // shortest form, as with a software GL.
    initializeSurface(true);
    resizeGL(frame_.width(), frame_.height());
}

void OrraView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // As the GL surface is set up when first shown, so the scene exists once
    // the window is.
    setUpRaster();
}

void OrraView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (gl_) gl_->setGeometry(rect());
    if (backend_ == Backend::Gl) return;
    // A new frame of the new size; the scene learns it before the next paint.
    const QSize before = frame_.size();
    sizeFrame();
    if (isSetUp_ && !isCleaned_ && frame_.size() != before)
        resizeGL(frame_.width(), frame_.height());
}

void OrraView::paintEvent(QPaintEvent* e) {
    if (backend_ == Backend::Gl || isCleaned_) return;
    setUpRaster();
    const QSize before = frame_.size();
    sizeFrame();  // a new screen's pixel ratio
    if (frame_.isNull()) return;
    if (frame_.size() != before) resizeGL(frame_.width(), frame_.height());
    // A frame asked for is drawn now; an exposed part only shows the last one.
    if (needsRender_) {
        needsRender_ = false;  // before drawing: a request made meanwhile stands
        paintGL();
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const qreal ratio = devicePixelRatioF();
    for (const QRect& r : e->region())
        painter.drawImage(r, frame_,
                          QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
    if (startup_trace::enabled()) {
        // The raster frame reaches the window with this paint, as a GL frame does with its swap.
        startup_trace::mark("first_swap");
        if (startup_trace::marked("image_paint")) startup_trace::mark("image_swap");
    }
    if (handoverDue_ && !handoverStarted_ && readyToHandOver()) {
        // The GL surface starts once this frame is on screen, on the next turn
        // of the event loop.
        handoverStarted_ = true;
        if (firstRasterFrame_ == 0) firstRasterFrame_ = monotonicSeconds();
        QMetaObject::invokeMethod(this, &OrraView::startGlSurface, Qt::QueuedConnection);
    }
    emit frameShown();
}

void OrraView::resizeGL(int, int) {
    onReshape();
    if (statisticsLabel_) statisticsLabel_->setGeometry(0, height() - 18, 80, 18);
}

void OrraView::onReshape() { reshape(); }

void OrraView::paintGL() {
    doRender();
    if (startup_trace::enabled()) {
        startup_trace::mark("first_paint");
        if (startup_trace::marked("attached")) startup_trace::mark("image_paint");
    }
    std::lock_guard<std::mutex> guard(lock_);
    isRendering_ = false;
}

bool OrraView::event(QEvent* e) {
    // With Qt::AA_ShareOpenGLContexts the context survives the reparenting, so
    // `clean` still runs with it current.
    if (e->type() == QEvent::ParentChange && !parentWidget()) teardown();
    return QWidget::event(e);
}

}  // namespace orra
