#include "viewer/mura_view.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "engine/camera.h"
#include "engine/gl/context.h"
#include "engine/impl/sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/scene.h"
#include "prefs/preference_window.h"
#include "viewer/node/view_node.h"

MuraView::MuraView(QWidget* parent) : orra::OrraView(parent) {}

MuraView::~MuraView() { teardown(); }

void MuraView::makeContextCurrent() {
    makeCurrent();
    if (scene_) scene_->context()->makeCurrent();
}

void MuraView::setup() {
    scene_.reset(orra::Scene::create());
    setupBackground();
}

void MuraView::clean() {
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
    if (orra::Sprite* sprite = orra::Sprite::imageSprite(path->c_str())) {
        background_->content()->scaleTo(1);
        background_->content()->sprite(sprite);
    }
    reshape();
    update();
}

void MuraView::reshape() {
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
    scene_->view3D();
    scene_->renderAtTime(time);
}

bool MuraView::wantsFrame(double time) { return delegate_ ? delegate_->viewNeedsFrame(time) : true; }

void MuraView::mouseMoveEvent(QMouseEvent* e) {
    if (delegate_) delegate_->mouseMoved();
    OrraView::mouseMoveEvent(e);
}

void MuraView::enterEvent(QEnterEvent* e) {
    if (delegate_) delegate_->mouseEntered();
    OrraView::enterEvent(e);
}

void MuraView::leaveEvent(QEvent* e) {
    if (delegate_) delegate_->mouseExited();
    OrraView::leaveEvent(e);
}

void MuraView::keyPressEvent(QKeyEvent* e) {
    if (delegate_)
        delegate_->keyDown(e);
    else
        OrraView::keyPressEvent(e);
}
