#include "viewer/mura_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "engine/camera.h"
#include "engine/frame.h"
#include "engine/gl/context.h"
#include "engine/impl/image_sprite.h"
#include "engine/impl/sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "prefs/preference_window.h"
#include "stage/view_node.h"
#include "viewer/node/early_decode.h"
#include "viewer/util/file.h"

MuraView::MuraView(QWidget* parent) : orra::OrraView(parent) { setAcceptDrops(true); }

MuraView::~MuraView() { teardown(); }

void MuraView::makeContextCurrent() {
    makeCurrent();
    if (scene_) scene_->context()->makeCurrent();
}

void MuraView::setup() {
    partial_.invalidate();
    scene_.reset(createScene());
    // An animation that starts while the frame loop sleeps runs from its first
    // frame, not from the window's next sleep check.
    if (scene_) scene_->onAnimationStarted([this] { startAnimation(); });
    setupBackground();
}

void MuraView::clean() {
    partial_.invalidate();
    background_.reset();
    scene_.reset();
}

void MuraView::setupBackground() {
    if (!scene_) return;  // before the GL surface exists; setup() comes back here
    makeContextCurrent();
    if (!background_) {
        background_ = std::make_unique<mosa::ViewNode>();
        scene_->layer(-1);
        scene_->addNode(background_.get());
        scene_->layer(0);
    }
    const std::optional<std::string> path = PreferenceWindow::backgroundFile();
    if (!path) return;
    // Decoded at launch while the window was being made, when it was.
    orra::ImageSprite* sprite = EarlyDecode::take(*path, QSize(), true);
    if (!sprite) sprite = orra::ImageSprite::createFromFile(path->c_str());
    if (sprite) {
        // Shown at its size or enlarged to cover the window, never smaller.
        sprite->mipmapped(false);
        // Uploaded now rather than inside the first frame.
        sprite->textureAtFrame(0);
        background_->content()->scaleTo(1);
        background_->content()->sprite(sprite);
    }
    reshape();
    update();
}

void MuraView::reshape() {
    partial_.invalidate();  // a new framebuffer
    if (!scene_) return;
    // One scene unit is one device pixel (see MuraWindow::onResize).
    const float w = static_cast<float>(framebufferSize().width());
    const float h = static_cast<float>(framebufferSize().height());
    scene_->camera()->setup(60, w, h, 10 * w, -0.5f * w);
    if (!background_) return;
    background_->size(w, h, 0);
    // A picture larger than the window is shown unscaled and cropped; a smaller one is
    // scaled up until it covers the window.
    background_->setContentToOrigin();
    if (w > background_->originWidth() || h > background_->originHeight())
        background_->setContentToFullFill();
}

void MuraView::renderAtTime(double time) {
    if (!scene_) return;
    if (delegate_) delegate_->viewWillRender(time);
    scene_->view3D();
    // While only an animated image changes, only its pixels are drawn; the rest of
    // the framebuffer still holds the last frame.
    const orra::SpriteNode* content = delegate_ ? delegate_->viewFrameContent() : nullptr;
    const QSize size = framebufferSize();
    const QRect part = partial_.part(*scene_, content, size);
    drawnPart_ = part;
    if (part.isEmpty())
        scene_->renderAtTime(time);
    else
        scene_->renderAtTime(time, orra::Frame(part.x(), part.y(), part.width(), part.height()));
    partial_.drawn(*scene_, content, size);
}

bool MuraView::wantsFrame(double time) {
    return delegate_ ? delegate_->viewNeedsFrame(time) : true;
}

bool MuraView::readyToHandOver() { return !delegate_ || delegate_->viewShowsItsContent(); }

// --- pointer -----------------------------------------------------------------------

QPointF MuraView::convertPoint(QPointF widgetPos) const {
    return QPointF(widgetPos.x(), height() - widgetPos.y());
}

void MuraView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        if (delegate_) delegate_->mouseDown();
        e->accept();
        return;
    }
    OrraView::mousePressEvent(e);
}

void MuraView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) {
        if (delegate_) {
            delegate_->mouseMoved();
            delegate_->pointerMovedTo(convertPoint(e->position()));
        }
        OrraView::mouseMoveEvent(e);
        return;
    }
    const QPointF p = convertPoint(e->position());
    if (!isDragging_) {
        // The first movement starts the drag and moves nothing.
        isDragging_ = true;
        dragBeginPoint_ = dragPrevPoint_ = p;
        if (delegate_) delegate_->dragBeganAtPoint(p);
    } else {
        if (delegate_) delegate_->dragChangedAtPoint(p, dragPrevPoint_, dragBeginPoint_);
        dragPrevPoint_ = p;
    }
    e->accept();
}

void MuraView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (delegate_) delegate_->rightMouseUp(e->globalPosition().toPoint());
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        OrraView::mouseReleaseEvent(e);
        return;
    }
    if (isDragging_) {
        isDragging_ = false;
        if (delegate_) delegate_->dragEndedAtPoint(convertPoint(e->position()));
    } else if (delegate_) {
        delegate_->clickedAtPoint(convertPoint(e->position()));
    }
    if (delegate_) delegate_->mouseUp();
    e->accept();
}

void MuraView::enterEvent(QEnterEvent* e) {
    if (delegate_) delegate_->mouseEntered();
    OrraView::enterEvent(e);
}

void MuraView::leaveEvent(QEvent* e) {
    if (delegate_) delegate_->mouseExited();
    OrraView::leaveEvent(e);
}

// --- wheel, swipes and pinches -------------------------------------------------------

void MuraView::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (delegate_ && delegate_->wheelTaken(e)) return;
    const QPoint pixels = e->pixelDelta();
    const QPoint angle = e->angleDelta();
    const double time = e->timestamp() / 1000.0;
    // A swipe's lift and its momentum always reach the swipe, even with Ctrl held.
    const bool ending = e->phase() == Qt::ScrollEnd || e->phase() == Qt::ScrollMomentum;
    const bool zoom = !ending && ((e->modifiers() & Qt::ControlModifier) ||
                                  (e->phase() == Qt::NoScrollPhase && pixels.isNull()));
    if (zoom) {
        // A mouse wheel's notch is 120 eighths of a degree; a touchpad held with Ctrl
        // reports points, of which 40 make one notch's zoom.
        double deltaY = angle.y() / 120.0;
        if (!pixels.isNull()) deltaY = pixels.y() / 40.0;
        if (deltaY != 0 && delegate_) delegate_->scrollWheel(deltaY, convertPoint(e->position()));
        return;
    }
    // Touchpad movements: points when the platform gives them, else eighths of a
    // degree taken as points.
    const QPointF d = !pixels.isNull() ? QPointF(pixels) : QPointF(angle) / 8.0;
    switch (e->phase()) {
        case Qt::ScrollBegin:
            swipe_.began(time);
            break;
        case Qt::ScrollUpdate:
            swipe_.changed(d.x(), d.y(), e->inverted(), time);
            update();
            break;
        case Qt::ScrollEnd:
            if (swipe_.isTracking()) {
                swipe_.ended(time);
                if (swipe_.awaitsMomentum() && !momentumCheckQueued_) {
                    // A momentum start the platform has already queued is taken;
                    // otherwise the release speed decides.
                    momentumCheckQueued_ = true;
                    QMetaObject::invokeMethod(this, &MuraView::checkForMomentum,
                                              Qt::QueuedConnection);
                }
            }
            break;
        case Qt::ScrollMomentum:
            // The first momentum event decides a waiting gesture; the rest of the
            // momentum is consumed.
            swipe_.momentum(d.x(), d.y(), e->inverted());
            break;
        case Qt::NoScrollPhase: {
            // A touchpad that reports no phases (X11): the first movement begins a
            // swipe, a pause ends it.
            if (!swipe_.isTracking()) swipe_.began(time);
            swipe_.changed(d.x(), d.y(), e->inverted(), time);
            lastPhaselessTime_ = time;
            if (!phaselessSwipeEnd_) {
                phaselessSwipeEnd_ = new QTimer(this);
                phaselessSwipeEnd_->setSingleShot(true);
                connect(phaselessSwipeEnd_, &QTimer::timeout, this, [this] {
                    if (!swipe_.isTracking()) return;
                    swipe_.ended(lastPhaselessTime_);
                    swipe_.finish();
                });
            }
            phaselessSwipeEnd_->start(120);
            update();
            break;
        }
    }
}

void MuraView::checkForMomentum() {
    momentumCheckQueued_ = false;
    swipe_.finish();
}

void MuraView::scrollBegan() {
    if (delegate_) delegate_->scrollBegan();
}

void MuraView::scrollChanged(double dx, double dy) {
    if (delegate_) delegate_->scrollChanged(dx, dy);
}

void MuraView::scrollEnded(double dx, double dy) {
    if (delegate_) delegate_->scrollEnded(dx, dy);
    update();
}

bool MuraView::event(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture && delegate_) delegate_->magnify(g->value());
        e->accept();
        return true;
    }
    return OrraView::event(e);
}

// --- keys --------------------------------------------------------------------------

void MuraView::keyPressEvent(QKeyEvent* e) {
    if (delegate_)
        delegate_->keyDown(e);
    else
        OrraView::keyPressEvent(e);
}

void MuraView::keyReleaseEvent(QKeyEvent* e) {
    if (delegate_)
        delegate_->keyUp(e);
    else
        OrraView::keyReleaseEvent(e);
}

// --- dropped files -------------------------------------------------------------------

namespace {

bool hasLocalFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// The supported images of a folder, in file-manager order, hidden names skipped.
void appendImagesOf(const std::string& dir, std::vector<std::string>& out) {
    for (const std::string& path : File::scandir(dir, true)) {
        if (File::basename(path).starts_with('.')) continue;
        std::error_code ec;
        if (NodeManager::isSupportedFile(path) && std::filesystem::is_regular_file(path, ec))
            out.push_back(path);
    }
}

}  // namespace

std::vector<std::string> MuraView::droppedPaths(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        // The bytes the file system uses: names need not be UTF-8.
        std::string path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
        if (!path.empty() && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
    }
    if (paths.size() < 2) return paths;
    // Several items: the files as they are, folders replaced by their images, and
    // anything else (gone, a device) left out.
    std::vector<std::string> expanded;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec))
            appendImagesOf(p, expanded);
        else if (std::filesystem::is_regular_file(p, ec))
            expanded.push_back(p);
    }
    return expanded;
}

void MuraView::dragEnterEvent(QDragEnterEvent* e) {
    if (hasLocalFile(e->mimeData())) e->acceptProposedAction();
}

void MuraView::dragMoveEvent(QDragMoveEvent* e) {
    if (hasLocalFile(e->mimeData())) e->acceptProposedAction();
}

void MuraView::dropEvent(QDropEvent* e) {
    if (!hasLocalFile(e->mimeData())) return;
    e->acceptProposedAction();
    const QList<QUrl> urls = e->mimeData()->urls();
    const bool several =
        std::count_if(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }) > 1;
    std::vector<std::string> paths = droppedPaths(urls);
    // Opening waits until the drop has finished, so the application the files came
    // from is not kept waiting while the folder is listed.
    QTimer::singleShot(0, this, [this, paths = std::move(paths), several] {
        if (!delegate_) return;
        if (!several && paths.size() == 1)
            delegate_->openDroppedFile(paths.front());
        else
            delegate_->openDroppedFiles(paths);
    });
}
