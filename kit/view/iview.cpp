/*
 * IView binds a QWidget to a computed IStyle and a flow layouter, and mirrors the kit part of the
 * widget tree in parent_ and subs_. A layout request climbs to the root, which queues a single
 * pass on the event loop. That pass runs the layouter over the children and then writes the
 * style's rect into the widget geometry. Painting fills the background colour, the background
 * image and the border from the style. Pointer events toggle hover, pressed and active flags, fire
 * the registered handlers, and restyle the view when the stylesheet has pseudo-class rules that
 * match it.
 */
#include "kit/view/iview.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/layout/iflow_layout.h"
#include "kit/style/istyle.h"

namespace {

// Each constructed view takes the next value as its seq, so the first view gets 0.
int32_t g_seqCounter = 0;
// Makes sure the banner is logged only once per process.
bool g_bannerLogged = false;

constexpr const char* kKitNotice = "veldt HTML/CSS view kit";
#ifdef MURA_VERSION
constexpr const char* kKitVersion = MURA_VERSION;
#else
constexpr const char* kKitVersion = "0";
#endif

// One line on standard output: local time with milliseconds, a space, the message.
void my_log(const QString& message) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz");
    std::printf("%s %s\n", qPrintable(stamp), qPrintable(message));
    std::fflush(stdout);
}

// Appends an arc around (cx, cy) with signed radius r from angle a1 to a2
// (radians, increasing; y grows downwards), starting a new subpath when asked.
void appendArc(QPainterPath& path, double cx, double cy, double r, double a1, double a2,
               bool start) {
    // Each arc is drawn as a polyline of 12 segments (13 points) rather than a true curve. For a1
    // = 0 and a2 = π/2, point 6 lies at π/4.
    constexpr int kSteps = 12;
    for (int i = 0; i <= kSteps; ++i) {
        const double a = a1 + (a2 - a1) * i / kSteps;
        const QPointF pt(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0 && start)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
}

void strokeBorder(QPainter& p, const QPainterPath& path, const IStyleBorder& side) {
    // A side without width draws nothing (a zero-width Qt pen would draw a hairline).
    if (side.width() <= 0 || side.color().alpha() == 0) return;
    QPen pen(side.color(), side.width(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (side.type() == IStyleBorder::Dashed)
        pen.setDashPattern({5, 5});  // in units of the pen width: 5 x width on, off
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

}  // namespace

IView::IView(QWidget* host) : QWidget(host) {
    // A new view starts at 1x1 until layout gives it the style's rect.
    setGeometry(0, 0, 1, 1);
    construct();
}

IView::IView(const QRectF& frame, QWidget* host) : QWidget(host) {
    setGeometry(frame.toRect());
    construct();
    // %f writes six decimals, so a width of 120 becomes "width: 120.000000".
    if (frame.width() > 0) style_->set(QString::asprintf("width: %f", frame.width()));
    if (frame.height() > 0) style_->set(QString::asprintf("height: %f", frame.height()));
}

IView::~IView() {
    // Kit children are deleted by QWidget; make sure none of them reaches back.
    for (IView* c : subs_) c->parent_ = nullptr;
    // Without this removal, the former parent would keep a dangling pointer in subs_.
    if (parent_) parent_->subs_.removeOne(this);
}

void IView::construct() {
    if (!g_bannerLogged) {
        g_bannerLogged = true;
        my_log(QString::asprintf("[INFO]  %s(%d): %s version: %s", "IView", 97, kKitNotice,
                                 kKitVersion));
    }
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    // watchHost comes last because it may schedule a layout, and that layout needs style_ and
    // layouter_ to exist already.
    style_ = std::make_unique<IStyle>(this);
    style_->tagName("view");
    seq_ = g_seqCounter++;
    needLayout_ = true;
    layouter_ = IFlowLayout::layoutWithView(this);
    watchHost();
}

int32_t IView::seqCounter() { return g_seqCounter; }

void IView::viewLoader(std::unique_ptr<IViewDocument> loader) { viewLoader_ = std::move(loader); }

void IView::backgroundColor(const QColor& c) {
    backgroundColor_ = c;
    update();
}

// ---------------------------------------------------------------- factories

std::unique_ptr<IView> IView::viewWithUIView(QWidget* w) {
    auto v = std::make_unique<IView>();
    // A widget with zero height leaves the sizing to the style and layout.
    if (w->height() > 0) v->style()->setSize(QSizeF(w->size()));
    v->addUIView(w);
    return v;
}

std::unique_ptr<IView> IView::viewWithUIView(QWidget* w, const QString& style) {
    std::unique_ptr<IView> v = viewWithUIView(w);
    v->style()->set(style);
    return v;
}

// ---------------------------------------------------------------- tree

IView* IView::addSubview(QWidget* v) { return addSubview(v, QString()); }

IView* IView::addSubview(QWidget* v, const QString& style) {
    if (!v) return nullptr;
    setNeedsLayout(true);
    IView* kv = qobject_cast<IView*>(v);
    // The wrapper is released because the setParent call below makes Qt its owner.
    if (!kv) kv = viewWithUIView(v).release();  // becomes a widget child below
    // Moving a view from another kit parent removes it there first, so no view appears in two
    // subs_ lists.
    if (kv->parent_) kv->parent_->subs_.removeOne(kv);
    kv->parent_ = this;
    // The level is used by name() for indentation.
    kv->level_ = level_ + 1;
    subs_.append(kv);
    kv->QWidget::setParent(this);
    // A view whose style is hidden stays invisible when adopted.
    if (!kv->style_->hidden()) kv->QWidget::setVisible(true);
    if (!style.isNull()) kv->style_->set(style);
    // When the tree already has a stylesheet, the new child's style is recomputed against it at
    // once.
    if (inheritedStyleSheet()) kv->style_->renderAllCss();
    return kv;
}

void IView::addUIView(QWidget* w) {
    if (!w) return;
    setNeedsLayout(true);
    contentView_ = w;
    w->setParent(this);
    w->setVisible(true);
}

void IView::removeFromSuperview() {
    // Layout is marked while parent_ is still set, so the old ancestors get marked too.
    setNeedsLayout(true);
    QWidget::setParent(nullptr);
    if (parent_) parent_->subs_.removeOne(this);
    parent_ = nullptr;
    // Called again so that a host filter from the old position is dropped.
    watchHost();
}

void IView::bringSubviewToFront(IView* v) {
    if (!v) return;
    v->removeFromSuperview();
    v->QWidget::setParent(this);
    v->raise();
    v->QWidget::setVisible(!v->style_->hidden());
}

void IView::sendSubviewToBack(IView* v) {
    if (!v) return;
    v->removeFromSuperview();
    // Every other subview is removed and re-added above v: kit children among
    // them stop being kit children.
    for (IView* c : subs_) c->parent_ = nullptr;
    subs_.clear();
    v->QWidget::setParent(this);
    v->lower();
    v->QWidget::setVisible(!v->style_->hidden());
}

IView* IView::getViewById(const QString& id) const {
    return viewLoader_ ? viewLoader_->getViewById(id) : nullptr;
}

IStyleSheet* IView::inheritedStyleSheet() const {
    // The nearest view with a loader wins, searching from this view upward through the kit
    // parents.
    for (const IView* v = this; v; v = v->parent_)
        if (v->viewLoader_) return v->viewLoader_->styleSheet();
    return nullptr;
}

void IView::show() { style_->set("display: auto;"); }
void IView::hide() { style_->set("display: none;"); }
void IView::toggle() {
    // A non-zero display type counts as hidden here, so toggle shows it. Zero hides it.
    if (style_->displayType() != 0)
        show();
    else
        hide();
}

// A view with no widget parent also counts as a root.
bool IView::isRootView() const { return !qobject_cast<IView*>(parentWidget()); }

bool IView::isPrimativeView() const { return subs_.isEmpty() && contentView_; }

// ---------------------------------------------------------------- layout

void IView::setNeedsLayout(bool b) {
    // false does nothing. Only layout() clears the mark.
    if (!b) return;
    // Walk up iteratively: kit trees may be deep.
    IView* v = this;
    for (;;) {
        v->needLayout_ = true;
        if (!v->parent_) break;
        v = v->parent_;
    }
    // Marks raised while the root lays itself out (its own size declaration,
    // children measuring) belong to the pass in progress. A tree outside any
    // host is laid out once it is placed in one (or when it is first painted).
    if (v->inLayout_ || v->layoutScheduled_ || !v->parentWidget() || !v->isRootView()) return;
    v->layoutScheduled_ = true;
    QPointer<IView> guard(v);
    // The queued call collapses every mark raised in one event-loop turn into a single pass. The
    // guard skips the pass if the root was deleted meanwhile.
    QMetaObject::invokeMethod(
        v,
        [guard] {
            if (!guard) return;
            guard->layoutScheduled_ = false;
            // needLayout_ is checked again, because a paint may already have laid the root out.
            if (guard->needLayout_) guard->layout();
        },
        Qt::QueuedConnection);
}

void IView::setNeedsDisplay(bool b) {
    if (!b) return;
    applyOpacity();
    update();
}

void IView::layout() {
    // The previous flag is restored afterwards, so a re-entrant layout of the same view does not
    // end the outer pass's in-layout state early.
    const bool nested = inLayout_;
    inLayout_ = true;
    // Children are laid out before this view's own frame is applied.
    layoutSubviews();
    updateFrame();
    needLayout_ = false;
    inLayout_ = nested;
}

void IView::layoutSubviews() { layouter_->layout(); }

void IView::updateFrame() {
    setGeometry(IPlexUtil::widgetRect(style_->rect()));
    const bool hidden = style_->hidden();
    // A view without a widget parent would become a top-level window if shown.
    if (parentWidget() || hidden) QWidget::setVisible(!hidden);
    applyOpacity();
    update();
}

void IView::reshape() {
    if (isRootView()) setNeedsLayout(true);
}

void IView::applyOpacity() {
    const double o = style_->opacity();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // At full opacity the effect is removed instead of being left at 1.
    if (o >= 1.0) {
        if (effect) setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    // Setting only a changed value avoids redundant effect updates.
    if (effect->opacity() != o) effect->setOpacity(o);
}

void IView::watchHost() {
    QWidget* host = parentWidget();
    if (host_ == host) return;
    if (host_) host_->removeEventFilter(this);
    host_ = nullptr;
    // Only a non-kit widget parent is watched, because kit parents lay out their children
    // themselves.
    if (host && !qobject_cast<IView*>(host)) {
        host_ = host;
        host->installEventFilter(this);
        // Attaching to a host triggers a layout against that host.
        reshape();
    }
}

void IView::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

bool IView::eventFilter(QObject* o, QEvent* e) {
    if (o == host_ && e->type() == QEvent::Resize) reshape();
    return QWidget::eventFilter(o, e);
}

bool IView::event(QEvent* e) {
    if (e->type() == QEvent::ParentChange) watchHost();
    return QWidget::event(e);
}

// ---------------------------------------------------------------- drawing

void IView::paintEvent(QPaintEvent*) {
    // Laying out here also covers roots that were never scheduled, such as trees outside any host.
    if (needLayout_ && isRootView()) layout();
    QPainter p(this);
    drawBackgroundAndBorder(p);
}

void IView::drawBackgroundAndBorder(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds(0, 0, width(), height());
    const double radius = style_->borderRadius();
    // The style's colour wins unless it is fully transparent, in which case backgroundColor_ is
    // used.
    const QColor bg =
        style_->backgroundColor().alpha() ? style_->backgroundColor() : backgroundColor_;
    if (bg.alpha()) {
        QPainterPath shape;
        shape.addRoundedRect(bounds, radius, radius);
        p.fillPath(shape, bg);
    }

    const QImage& image = style_->backgroundImage();
    if (!image.isNull()) {
        // The image fills the padding box: tiled, or once at its natural size
        // from the top-left corner.
        const IEdges b = style_->borderEdge();
        // The padding box is the style box minus the borders. For w = 100 with 2 on each side, it
        // starts at x 2 and is 96 wide.
        const QRectF box(float(b.left), float(b.top), float(style_->w() - b.left - b.right),
                         float(style_->h() - b.top - b.bottom));
        p.save();
        p.setClipRect(box);
        if (style_->backgroundRepeat())
            p.drawTiledPixmap(box, QPixmap::fromImage(image));
        else
            p.drawImage(box.topLeft(), image);
        p.restore();
    }
    if (style_->borderDrawType() != 0) drawBorder(p);
}

// Each side is stroked as its own path along the centre line of its border: straight edges sit
// half a width inside, and the corner arcs use radius r minus half that width. With r = 10 and a
// top width of 4, the top's left arc is centred at (10, 10) with radius 8, and the line ends at (W
// − 10, 2).
void IView::drawBorder(QPainter& p) {
    const double r = style_->borderRadius();
    const double W = width(), H = height();
    const double t = style_->borderTop().width(), rt = style_->borderRight().width();
    const double b = style_->borderBottom().width(), l = style_->borderLeft().width();
    const double pi = M_PI, d = 1.0 / 9.0;
    // The four sides overlap by d radians at each corner so the corners close.
    QPainterPath top;
    // With y growing downwards, 3π/2 points straight up and 5π/4 points up-left, so each side
    // covers its own edge plus half of each adjacent corner.
    appendArc(top, r, r, r - t / 2, 5 * pi / 4 - d, 3 * pi / 2, true);
    top.lineTo(W - r, t / 2);
    appendArc(top, W - r, r, r - t / 2, 3 * pi / 2, 7 * pi / 4, false);
    strokeBorder(p, top, style_->borderTop());

    QPainterPath right;
    appendArc(right, W - r, r, r - rt / 2, 7 * pi / 4 - d, 2 * pi, true);
    right.lineTo(W - rt / 2, H - r);
    appendArc(right, W - r, H - r, r - rt / 2, 2 * pi, 9 * pi / 4, false);
    strokeBorder(p, right, style_->borderRight());

    QPainterPath bottom;
    appendArc(bottom, W - r, H - r, r - b / 2, 9 * pi / 4 - d, 5 * pi / 2, true);
    bottom.lineTo(r, H - b / 2);
    appendArc(bottom, r, H - r, r - b / 2, 5 * pi / 2, 11 * pi / 4, false);
    strokeBorder(p, bottom, style_->borderBottom());

    QPainterPath left;
    appendArc(left, r, H - r, r - l / 2, 11 * pi / 4 - d, 3 * pi, true);
    left.lineTo(l / 2, r);
    appendArc(left, r, r, r - l / 2, 3 * pi, 13 * pi / 4, false);
    strokeBorder(p, left, style_->borderLeft());
}

// ---------------------------------------------------------------- events

void IView::addEvent(uint32_t mask, Handler h) { eventHandlers_.append({mask, std::move(h)}); }

void IView::fireEvent(uint32_t e) {
    QPointer<IView> self(this);
    bool handled = false;
    // A handler may add handlers or delete views: run over a copy, stop if we die.
    const auto handlers = eventHandlers_;
    for (const auto& [mask, handler] : handlers) {
        if ((mask & e) == 0 || !handler) continue;
        handled = true;
        handler(e, this);
        if (!self) return;
    }
    // A click bubbles to a kit-view widget parent only when no handler here matched it.
    if ((e & IViewEventClick) && !handled)
        if (auto* up = qobject_cast<IView*>(parentWidget())) up->fireEvent(e);
    if (!self) return;

    IStyleSheet* sheet = inheritedStyleSheet();
    if (!sheet) return;
    // After a pseudo-class restyle, the next event restyles once more and clears the flag, so the
    // state-dependent rules are dropped again. For example, highlight applies an :active rule and
    // unhighlight removes it.
    if (needRenderOnUnhighlight_) {
        needRenderOnUnhighlight_ = false;
        style_->renderAllCss();
        return;
    }
    for (const auto& rule : sheet->rules()) {
        // The first pseudo-class rule that matches this view triggers one full restyle for this
        // event.
        if (rule->containsPseudoClass() && rule->matchView(this)) {
            needRenderOnUnhighlight_ = true;
            style_->renderAllCss();
            return;
        }
    }
}

void IView::mouseMoved() {
    if (!hasState(IViewStateHover)) {
        setState(IViewStateHover);
        fireEvent(IViewEventHoverIn);
    }
}

void IView::mouseEntered() {
    // While the button is still held, re-entering restores the active state rather than hover.
    if (hasState(IViewStatePressed)) {
        if (!hasState(IViewStateActive)) {
            setState(IViewStateActive);
            fireEvent(IViewEventHighlight);
        }
    } else if (!hasState(IViewStateHover)) {
        setState(IViewStateHover);
        fireEvent(IViewEventHoverIn);
    }
}

void IView::mouseExited() {
    QPointer<IView> self(this);
    // self guards against a handler deleting this view before the second check.
    if (hasState(IViewStateHover)) {
        delState(IViewStateHover);
        fireEvent(IViewEventHoverOut);
    }
    if (self && hasState(IViewStateActive)) {
        delState(IViewStateActive);
        fireEvent(IViewEventUnhighlight);
    }
}

void IView::mouseDown() {
    QPointer<IView> self(this);
    // Pressed is set first, so the hover-out handlers already see it. Hover is then replaced by
    // active.
    setState(IViewStatePressed);
    if (hasState(IViewStateHover)) {
        delState(IViewStateHover);
        fireEvent(IViewEventHoverOut);
        if (!self) return;
    }
    setState(IViewStateActive);
    fireEvent(IViewEventHighlight);
}

void IView::mouseUp() {
    // A release without a matching press does nothing.
    if (!hasState(IViewStatePressed)) return;
    QPointer<IView> self(this);
    delState(IViewStateActive);
    // Unhighlight always fires before click.
    fireEvent(IViewEventUnhighlight);
    if (!self) return;
    delState(IViewStatePressed);
    fireEvent(IViewEventClick);
}

void IView::enterEvent(QEnterEvent* e) {
    // While a button is held, crossings are computed in mouseMoveEvent instead of here.
    if (!tracking_) mouseEntered();
    QWidget::enterEvent(e);
}

void IView::leaveEvent(QEvent* e) {
    if (!tracking_) mouseExited();
    QWidget::leaveEvent(e);
}

void IView::mouseMoveEvent(QMouseEvent* e) {
    if (tracking_) {
        const bool inside = rect().contains(e->position().toPoint());
        if (inside != trackInside_) {
            trackInside_ = inside;
            if (inside)
                mouseEntered();
            else
                mouseExited();
        }
        mouseDragged();
        e->accept();
        return;
    }
    mouseMoved();
    // Enclosing views track the pointer too.
    e->ignore();
}

void IView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    tracking_ = true;
    // A press always lands inside, so tracking starts with the pointer inside.
    trackInside_ = true;
    e->accept();
    mouseDown();
}

void IView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !tracking_) {
        e->ignore();
        return;
    }
    e->accept();
    tracking_ = false;
    QPointer<IView> self(this);
    const bool inside = rect().contains(e->position().toPoint());
    // The release position may cross the edge without an intervening move event, so the crossing
    // is settled here first.
    if (inside != trackInside_) {
        trackInside_ = inside;
        if (inside)
            mouseEntered();
        else
            mouseExited();
        if (!self) return;
    }
    if (inside) {
        mouseUp();
        // Once the click has fired and Pressed is clear, mouseEntered restores hover for a pointer
        // that is still inside.
        if (self) mouseEntered();
    } else {
        // Pressed is cleared first, so mouseUp returns at once and a release outside fires no
        // click. Active was already dropped when the pointer left.
        delState(IViewStatePressed);
        mouseUp();
    }
}

QString IView::name() const {
    // Level 2, seq 7 and tag "view" give four spaces, "7 ", then "-view".
    return QString::asprintf("%*s%-2d-%s", level_ * 2, "", seq_, qPrintable(style_->tagName()));
}
