#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "kit/base/iview_state.h"
#include "kit/layout/ilayout_node.h"
#include "kit/view/iview_document.h"

class IStyle;
class IFlowLayout;
class IStyleSheet;

// Event masks passed to handlers and to fireEvent().
enum IViewEvent : uint32_t {
    IViewEventUnhighlight = 1,
    IViewEventHighlight = 2,
    IViewEventClick = 4,
    IViewEventHoverIn = 32,
    IViewEventHoverOut = 64,
};

// A kit view: a QWidget that carries a computed style and a flow layouter,
// keeps its own list of kit children, draws background, border, radius and
// opacity from its style, tracks the pointer (hover, pressed, active) and
// dispatches events to registered handlers.
//
// The styles and the flow layout below see a view as an ILayoutNode.
// Coordinates are Qt's: y grows downwards. Main thread only.
// Kit children are QWidget children, so Qt owns them; subs() and parent()
// mirror the kit part of the widget tree and never own.
class IView : public QWidget, public ILayoutNode {
    Q_OBJECT
public:
    using Handler = std::function<void(uint32_t event, IView* view)>;

    // Frame (0, 0, 1, 1), no size declarations.
    explicit IView(QWidget* host = nullptr);
    // The frame's positive width and height become width/height declarations.
    explicit IView(const QRectF& frame, QWidget* host = nullptr);
    ~IView() override;

    // --- Factories (the caller owns the result until it is added somewhere) ---

    // Wraps a platform widget: a widget taller than 0 gives its size to the style.
    static std::unique_ptr<IView> viewWithUIView(QWidget* w);
    static std::unique_ptr<IView> viewWithUIView(QWidget* w, const QString& style);
    // Views built from documents come from IViewLoader (namedView,
    // viewFromXml, viewWithContentsOfFile), the layer above.

    // --- Tree ---

    // Adds a kit view (or wraps a plain widget) as the last kit child; the
    // view becomes a QWidget child of this one. Returns the kit child.
    IView* addSubview(QWidget* v);
    IView* addSubview(QWidget* v, const QString& style);
    // Makes w the wrapped content widget (a QWidget child, not a kit child).
    void addUIView(QWidget* w);
    // Detaches from the kit parent and the widget tree. The caller then owns the view.
    void removeFromSuperview();
    void bringSubviewToFront(IView* v);
    void sendSubviewToBack(IView* v);

    const QList<IView*>& subs() const { return subs_; }
    qsizetype subCount() const override { return subs_.size(); }
    IView* subAt(qsizetype i) const override { return subs_[i]; }
    IView* parent() const override { return parent_; }
    void parent(IView* p) { parent_ = p; }
    int32_t level() const { return level_; }
    void level(int32_t l) { level_ = l; }
    int32_t seq() const { return seq_; }
    void seq(int32_t s) { seq_ = s; }
    const QString& vid() const override { return vid_; }
    void vid(const QString& v) override { vid_ = v; }
    // The document a root was loaded from (its view loader), or null.
    IViewDocument* viewLoader() const { return viewLoader_.get(); }
    void viewLoader(std::unique_ptr<IViewDocument> loader);
    QWidget* contentView() const override { return contentView_; }
    QWidget* hostWidget() const override { return parentWidget(); }
    void contentView(QWidget* w) { contentView_ = w; }
    QColor backgroundColor() const { return backgroundColor_; }
    void backgroundColor(const QColor& c);
    bool need_layout() const { return needLayout_; }
    void need_layout(bool b) { needLayout_ = b; }
    bool needRenderOnUnhighlight() const { return needRenderOnUnhighlight_; }

    IStyle* style() const override { return style_.get(); }
    IFlowLayout* layouter() const { return layouter_.get(); }

    // The root's loader answers ids; none on views without a loader.
    IView* getViewById(const QString& id) const;
    // The stylesheet of the nearest view (this one or an ancestor) with a loader.
    IStyleSheet* inheritedStyleSheet() const override;

    // "display: auto" / "display: none" through the style.
    void show();
    void hide();
    void toggle();

    // True when the widget parent is not a kit view (no parent counts).
    bool isRootView() const override;
    // True when the view has no kit children and wraps one content widget.
    bool isPrimativeView() const override;

    // --- Layout and display ---

    // Marks the view and its ancestors; the root schedules one layout pass.
    void setNeedsLayout(bool b) override;
    void setNeedsDisplay(bool b) override;
    // Lays out this view and its children now.
    void layout() override;
    void layoutSubviews();
    // Applies the style's rect to the widget geometry and visibility.
    void updateFrame() override;
    // Requests layout when this is a root (the host resized).
    void reshape();

    // --- Events ---

    void addEvent(uint32_t mask, Handler h);
    void bindEvent(uint32_t mask, Handler h) { addEvent(mask, std::move(h)); }
    void fireEvent(uint32_t e);
    void fireHighlightEvent() { fireEvent(IViewEventHighlight); }
    void fireUnhighlightEvent() { fireEvent(IViewEventUnhighlight); }
    void fireClickEvent() { fireEvent(IViewEventClick); }

    int32_t state() const override { return state_; }
    void setState(int32_t flags) { state_ |= flags; }
    void delState(int32_t flags) { state_ &= ~flags; }
    bool hasState(int32_t flags) const { return (state_ & flags) != 0; }

    // Pointer handling, as driven by the Qt event handlers below.
    void mouseDown();
    void mouseUp();
    void mouseDragged() {}
    void mouseMoved();
    void mouseEntered();
    void mouseExited();

    // Debug line: indentation by level, seq in two columns, "-", tag name.
    QString name() const;

    // Process-wide count of constructed views (the next seq).
    static int32_t seqCounter();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    // Draws background colour, radius, background image and border.
    void drawBackgroundAndBorder(QPainter& p);

private:
    void construct();
    void watchHost();
    void drawBorder(QPainter& p);
    void applyOpacity();

    std::unique_ptr<IStyle> style_;
    std::unique_ptr<IFlowLayout> layouter_;
    std::unique_ptr<IViewDocument> viewLoader_;
    QList<IView*> subs_;
    IView* parent_ = nullptr;
    QString vid_;
    QPointer<QWidget> contentView_;
    QPointer<QWidget> host_;
    QColor backgroundColor_{0, 0, 0, 0};
    int32_t state_ = 0;
    QList<std::pair<uint32_t, Handler>> eventHandlers_;
    int32_t seq_ = 0;
    int32_t level_ = 0;
    bool needLayout_ = true;
    bool needRenderOnUnhighlight_ = false;
    bool layoutScheduled_ = false;
    bool inLayout_ = false;
    bool tracking_ = false;    // button held: pointer tracked by this view
    bool trackInside_ = true;  // last answer of "pointer inside" while tracking
};
