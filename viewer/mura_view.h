#pragma once

#include <memory>

#include "engine/host/orra_view.h"
#include "viewer/node/node_manager.h"

namespace orra {
class Scene;
}
namespace mosa {
class ViewNode;
}
class QKeyEvent;

// What the viewer window hears from its GL view: the pointer and key events the view
// passes on, as a responder chain would.
class MuraViewDelegate {
public:
    virtual ~MuraViewDelegate() = default;

    virtual void mouseEntered() {}
    virtual void mouseExited() {}
    virtual void mouseMoved() {}
    virtual void keyDown(QKeyEvent* event) {}
    // Whether the frame at scene time `time` would differ from the one shown.
    virtual bool viewNeedsFrame(double time) { return true; }
};

// The viewer window's GL view: owns the scene and the theme's background picture,
// draws the scene every frame and passes pointer and key events to its delegate.
class MuraView : public orra::OrraView, public NodeManager::View {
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

protected:
    void setup() override;
    void clean() override;
    void reshape() override;
    void renderAtTime(double time) override;
    bool wantsFrame(double time) override;

    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    MuraViewDelegate* delegate_ = nullptr;  // the window; outlives its view
    std::unique_ptr<orra::Scene> scene_;
    std::unique_ptr<mosa::ViewNode> background_;
};
