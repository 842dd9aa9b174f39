#pragma once

#include <QPointF>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "engine/host/orra_view.h"
#include "viewer/input/scroll_gesture.h"
#include "viewer/node/node_manager.h"
#include "viewer/partial_redraw.h"

namespace orra {
class Scene;
class SpriteNode;
}  // namespace orra
namespace mosa {
class ViewNode;
}
class QKeyEvent;
class QWheelEvent;
class QTimer;

// What the viewer window hears from its GL view. Positions are in the view's points
// with the origin at its bottom-left corner and y pointing up.
class MuraViewDelegate {
public:
    virtual ~MuraViewDelegate() = default;

    // A mouse drag with the left button: began (the first movement, which moves
    // nothing), every later movement with the previous position and the start, and
    // the release. A click without movement reports none of them.
    virtual void dragBeganAtPoint(QPointF point) = 0;
    virtual void dragChangedAtPoint(QPointF point, QPointF prev, QPointF start) = 0;
    virtual void dragEndedAtPoint(QPointF point) = 0;

    // A two-finger touchpad swipe, deltas already damped (see ScrollGesture).
    virtual void scrollBegan() {}
    virtual void scrollChanged(double dx, double dy) {}
    virtual void scrollEnded(double dx, double dy) {}

    // The pointer and its buttons, passed on as a responder chain would.
    virtual void mouseEntered() {}
    virtual void mouseExited() {}
    virtual void mouseMoved() {}
    // The pointer moved without a button to point (view points, y up).
    virtual void pointerMovedTo(QPointF point) {}
    // A left click that dragged nothing, released at point.
    virtual void clickedAtPoint(QPointF point) {}
    // Whether the delegate handled this wheel event whole (the thumbnail grid
    // scrolls with it); false lets the view treat it as zoom or swipe.
    virtual bool wheelTaken(QWheelEvent* event) { return false; }
    virtual void mouseDown() {}
    virtual void mouseUp() {}
    // The right button was released at globalPos (screen coordinates).
    virtual void rightMouseUp(QPoint globalPos) {}
    // A wheel turn without gesture phases (a mouse wheel, or Ctrl with a touchpad):
    // deltaY in notches, positive away from the user, at the pointer's position.
    virtual void scrollWheel(double deltaY, QPointF point) {}
    // A pinch: the change of scale this event adds (0.01 is one percent larger).
    virtual void magnify(double magnification) {}
    virtual void keyDown(QKeyEvent* event) {}
    virtual void keyUp(QKeyEvent* event) {}

    // Files dropped on the view, opened after the drop has finished: one path opens
    // with its folder's images, several open exactly those (folders replaced by
    // their images).
    virtual void openDroppedFile(const std::string& path) {}
    virtual void openDroppedFiles(const std::vector<std::string>& paths) {}
    // A frame of the scene at scene time `time` is about to be drawn.
    virtual void viewWillRender(double time) {}
    // Whether the frame at scene time `time` would differ from the one shown.
    virtual bool viewNeedsFrame(double time) { return true; }
    // The image whose next frame is all the view has to draw anew (an animated
    // image playing while nothing else moves), or null when anything may change.
    virtual orra::SpriteNode* viewFrameContent() { return nullptr; }
    // Whether the frame shown has what the window opened to show: its image
    // (or the failure picture), or no image to wait for. A view made for GL
    // starts its GL surface only then.
    virtual bool viewShowsItsContent() { return true; }
};

// The viewer window's GL view: owns the scene and the theme's background picture,
// draws the scene every frame, recognises mouse drags and two-finger swipes with
// their momentum, accepts dropped files, and reports all of it to its delegate.
// Main thread only.
class MuraView : public orra::OrraView, public NodeManager::View, private ScrollGesture::Delegate {
    Q_OBJECT

public:
    explicit MuraView(QWidget* parent = nullptr);
    ~MuraView() override;

    MuraViewDelegate* delegate() const { return delegate_; }
    void delegate(MuraViewDelegate* d) { delegate_ = d; }

    // NodeManager::View
    void makeContextCurrent() override;
    orra::Scene* scene() override { return scene_.get(); }

    // Shows the theme's background picture behind every image; keeps the previous
    // picture when the theme has none.
    void setupBackground();
    mosa::ViewNode* background() const { return background_.get(); }

    // Mouse drag state.
    bool isDragging() const { return isDragging_; }
    QPointF dragBeginPoint() const { return dragBeginPoint_; }
    QPointF dragPrevPoint() const { return dragPrevPoint_; }

    // A widget position (y down, origin top-left) in the view's points, y up.
    QPointF convertPoint(QPointF widgetPos) const;

    // The paths a drop of these URLs opens: local files and folders only; with more
    // than one, folders are replaced by their images in file-manager order. Empty
    // when nothing usable was dropped.
    static std::vector<std::string> droppedPaths(const QList<QUrl>& urls);

protected:
    void setup() override;
    void clean() override;
    void reshape() override;
    void renderAtTime(double time) override;
    bool wantsFrame(double time) override;
    bool readyToHandOver() override;
    QRect drawnPart() const override { return drawnPart_; }

    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // ScrollGesture::Delegate: swipe reports go on to the window, and each asks for
    // a frame.
    void scrollBegan() override;
    void scrollChanged(double dx, double dy) override;
    void scrollEnded(double dx, double dy) override;
    // After the fingers lifted: a momentum start that arrived since is used, else
    // the release speed stands in for it.
    void checkForMomentum();

    MuraViewDelegate* delegate_ = nullptr;  // the window; outlives its view
    PartialRedraw partial_;
    QRect drawnPart_;  // what the last frame drew; empty for all of it
    std::unique_ptr<orra::Scene> scene_;
    std::unique_ptr<mosa::ViewNode> background_;

    QPointF dragBeginPoint_;
    QPointF dragPrevPoint_;
    bool isDragging_ = false;

    ScrollGesture swipe_{this};
    bool momentumCheckQueued_ = false;
    // Touchpads that report no gesture phases (X11): a swipe ends after this pause.
    QPointer<QTimer> phaselessSwipeEnd_;
    double lastPhaselessTime_ = 0;
};
