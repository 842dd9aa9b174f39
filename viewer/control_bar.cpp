/*
 * Builds the viewer's bottom control bar from the kit view file ControlBar.xml and turns its
 * images into buttons. The bar is usable only if create() returns one, and that happens only if
 * build() finds every element it needs. A click on an icon is turned into an event number from the
 * icon's file name and passed to handler_. show() and hide() animate shown_, and applyProgress()
 * turns it into both opacity and a slide from below the parent's bottom edge. A periodic timer
 * hides the bar, and screen changes swap icons for "@2x" variants when the pixel density is 1.5 or
 * more.
 */
#include "viewer/control_bar.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QFontMetricsF>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/base/iplex_util.h"
#include "kit/css/istyle_sheet.h"
#include "kit/loader/iview_loader.h"
#include "kit/label/uilabel.h"
#include "kit/style/istyle.h"
#include "kit/view/iimage.h"
#include "kit/view/ilabel.h"
#include "kit/view/iview.h"
#include "prefs/resources.h"
#include "viewer/kit_setup.h"
#include "viewer/util/file.h"

// Sources are relative to the resource path. Their base names ("play", "pause", "slideshow",
// "slideshow_stop") are what kEvents matches a click against.
const char* const ControlBar::kPlayIcon = "images/toolbar-18/play.png";
const char* const ControlBar::kPauseIcon = "images/toolbar-18/pause.png";
const char* const ControlBar::kSlideshowIcon = "images/toolbar-18/slideshow.png";
const char* const ControlBar::kSlideshowStopIcon = "images/toolbar-18/slideshow_stop.png";

namespace {

// The position label's width and right margin in ControlBar.css.
constexpr double kPositionWidth = 72;
// setPosition gives the "balance" view the label's width plus this margin, e.g. 72 + 12 = 84.
constexpr double kPositionMargin = 12;

struct NamedEvent {
    const char* name;
    int event;
};

// Both slideshow icons map to Slideshow, so the button sends the same event whichever picture it
// shows.
constexpr NamedEvent kEvents[] = {
    {"flip_h", ControlBar::FlipH},
    {"flip_v", ControlBar::FlipV},
    {"rotate_left", ControlBar::RotateLeft},
    {"rotate_right", ControlBar::RotateRight},
    {"play", ControlBar::Play},
    {"pause", ControlBar::Pause},
    {"prev", ControlBar::Prev},
    {"next", ControlBar::Next},
    {"minus", ControlBar::ZoomOut},
    {"plus", ControlBar::ZoomIn},
    {"originsize", ControlBar::OriginSize},
    {"bestsize", ControlBar::BestSize},
    {"fillsize", ControlBar::FillSize},
    {"export", ControlBar::Export},
    {"slideshow", ControlBar::Slideshow},
    {"slideshow_stop", ControlBar::Slideshow},
    {"grid", ControlBar::Grid},
    {"info", ControlBar::Info},
};

// The icon name of an image source: its base name without the extension.
QString imageName(const QString& src) {
    // "images/toolbar-18/play.png" gives "play". A name with no dot, or with only a leading dot,
    // is kept whole.
    const std::string base = File::basename(src.toStdString());
    const size_t dot = base.rfind('.');
    return QString::fromStdString(dot == std::string::npos || dot == 0 ? base
                                                                       : base.substr(0, dot));
}

// "dir/name.png" -> "dir/name@2x.png".
QString doubleDensityPath(const QString& path) {
    // With no dot after the last slash, or a dot right after it, "@2x" is appended: "a/.x" becomes
    // "a/.x@2x".
    const int dot = path.lastIndexOf('.');
    const int slash = path.lastIndexOf('/');
    if (dot <= slash + 1) return path + "@2x";
    return path.left(dot) + "@2x" + path.mid(dot);
}

void logFault(const QString& file, const char* fault) {
    std::fprintf(stderr, "mura: control bar disabled: %s: %s\n", qPrintable(file), fault);
}

}  // namespace

// A linear scan that returns the first match, or -1 for a name the table lacks.
int ControlBar::eventForName(const QString& name) {
    for (const NamedEvent& e : kEvents)
        if (name == QLatin1String(e.name)) return e.event;
    return -1;
}

// It starts 1 pixel wide. place() gives it its real geometry once there is a parent.
ControlBar::ControlBar(QWidget* parent) : QWidget(parent) { setGeometry(0, 0, 1, kHeight); }

ControlBar::~ControlBar() {
    if (animation_) animation_->stop();
}

// The kit is prepared before any view is loaded. A failed build yields null and deletes the
// half-built bar.
std::unique_ptr<ControlBar> ControlBar::create(QWidget* parent) {
    KitSetup::prepare();
    std::unique_ptr<ControlBar> bar(new ControlBar(parent));
    if (!bar->build()) return nullptr;
    return bar;
}

bool ControlBar::build() {
    const QString file = IPlexUtil::resourcePath() + "/ControlBar.xml";
    if (!QFileInfo(file).isFile()) {
        logFault(file, "the view file is missing");
        return false;
    }
    // The kit root fills the bar and follows its size.
    contentView_ = new IView(QRectF(0, 0, width(), height()));
    contentView_->style()->set("width: 100%;");
    contentView_->setParent(this);

    // The loaded view stays owned here until every check passes, so a rejected view is freed by
    // bar.reset().
    std::unique_ptr<IView> bar = IViewLoader::namedView("ControlBar");
    barView_ = bar.get();
    const IViewDocument* loader = barView_->viewLoader();
    IView* icons = barView_->getViewById("icons");
    textLabel_ = qobject_cast<ILabel*>(barView_->getViewById("current_index"));
    playIcon_ = qobject_cast<IImage*>(barView_->getViewById("play"));
    // Only the first failed check is reported, in the order written.
    const char* fault = nullptr;
    if (!loader || loader->styleSheet()->rules().empty())
        fault = "its stylesheet is missing or has no rules";
    else if (!icons)
        fault = "it has no element with the id \"icons\"";
    else if (!textLabel_)
        fault = "its \"current_index\" element is not a label";
    else if (!playIcon_ || playIcon_->parent() != icons)
        fault = "its \"play\" element is not an image inside \"icons\"";
    // The cached pointers are cleared so that icon(), setPlaying() and setPosition() return early
    // instead of touching the freed view.
    if (fault) {
        logFault(file, fault);
        bar.reset();
        barView_ = nullptr;
        textLabel_ = nullptr;
        playIcon_ = nullptr;
        return false;
    }
    contentView_->addSubview(bar.release());

    // Every image directly inside "icons" is one button.
    QPointer<ControlBar> self(this);
    // The exact type is compared, so subclasses of IImage and nested images are not buttons.
    for (IView* sub : icons->subs()) {
        if (sub->metaObject() != &IImage::staticMetaObject) continue;
        auto* image = static_cast<IImage*>(sub);
        // An unreadable icon is only logged; it still becomes a clickable button.
        if (image->image().isNull())
            std::fprintf(stderr, "mura: control bar: icon %s could not be read\n",
                         qPrintable(image->src()));
        // The guard drops clicks that arrive after the bar has been destroyed.
        image->addEvent(IViewEventClick, [self](uint32_t, IView* view) {
            if (self) self->onClick(view);
        });
        image->setCursor(Qt::PointingHandCursor);
    }

    effect_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect_);
    // Progress 0 makes the bar transparent and places it just below the parent's bottom edge.
    applyProgress(0);

    // The timer repeats, so the hide check runs every interval for as long as the bar exists.
    autoHideTimer_ = new QTimer(this);
    connect(autoHideTimer_, &QTimer::timeout, this, &ControlBar::autoHideCallback);
    autoHideTimer_->start(static_cast<int>(autoHideDelay_ * 1000));
    setVisible(false);
    return true;
}

IImage* ControlBar::icon(const QString& name) const {
    IView* icons = barView_ ? barView_->getViewById("icons") : nullptr;
    if (!icons) return nullptr;
    for (IView* sub : icons->subs())
        if (sub->metaObject() == &IImage::staticMetaObject &&
            imageName(static_cast<IImage*>(sub)->src()) == name)
            return static_cast<IImage*>(sub);
    return nullptr;
}

// Before build() the delay is only stored, and build() starts the timer with it.
void ControlBar::autoHideDelay(double seconds) {
    autoHideDelay_ = seconds;
    if (autoHideTimer_) autoHideTimer_->start(static_cast<int>(seconds * 1000));
}

// --- showing and hiding ----------------------------------------------------------------

void ControlBar::show() {
    // Each call restarts the interval, so activity postpones the next hide check.
    if (autoHideTimer_) autoHideTimer_->start();  // next tick one full interval from now
    // opacity_ is the target state, and shown_ is the current progress. A bar already shown or
    // showing is left alone.
    if (opacity_ != 0) return;
    opacity_ = 1;
    setVisible(true);
    raise();
    animateTo(1);
    emit shownChanged(true);
}

// The widget stays visible until the fade ends, where the finished handler hides it.
void ControlBar::hide() {
    if (opacity_ == 0) return;
    opacity_ = 0;
    animateTo(0);
    emit shownChanged(false);
}

bool ControlBar::isAnimating() const {
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void ControlBar::animateTo(double target) {
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        connect(animation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { applyProgress(v.toDouble()); });
        // The end snaps progress to the target, in case the last valueChanged fell short.
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            applyProgress(opacity_);
            // A hidden bar takes no clicks and costs nothing to compose.
            if (opacity_ == 0) setVisible(false);
        });
    }
    animation_->stop();
    // A reversal mid-way continues from where the bar is, at the same speed.
    const double from = shown_;
    const double distance = std::abs(target - from);
    animation_->setStartValue(from);
    animation_->setEndValue(target);
    // Showing decelerates and hiding accelerates.
    animation_->setEasingCurve(target > from ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    animation_->setDuration(std::max(1, static_cast<int>(animateDuration_ * 1000 * distance)));
    animation_->start();
}

void ControlBar::applyProgress(double shown) {
    shown_ = shown;
    if (effect_) {
        effect_->setOpacity(shown);
        // Fully shown, the bar draws straight into the window, not through the effect's
        // offscreen copy.
        effect_->setEnabled(shown < 1);
    }
    place();
}

void ControlBar::place() {
    QWidget* p = parentWidget();
    if (!p) return;
    // Progress 0 puts the top at the parent's height, and progress 1 puts it at height − kHeight.
    // At 0.25 it sits lround(0.75 × kHeight) lower.
    const int slide = static_cast<int>(std::lround((1 - shown_) * kHeight));
    const QRect target(0, p->height() - kHeight + slide, p->width(), kHeight);
    // Unchanged geometry is not set again, so a finished animation does not cause extra resize
    // events.
    if (geometry() != target) setGeometry(target);
}

void ControlBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (contentView_) contentView_->setGeometry(rect());
}

// The bar hides only while the kit root's state() is 0; otherwise the next tick tries again.
void ControlBar::autoHideCallback() {
    if (contentView_ && contentView_->state() == 0) hide();
}

// --- icons and clicks -------------------------------------------------------------------

void ControlBar::setPlaying(bool playing) {
    if (!playIcon_) return;
    // The button shows what a click does: pause what plays, play what does not.
    const QString src = QLatin1String(playing ? kPauseIcon : kPlayIcon);
    // An unchanged source is not reloaded.
    if (playIcon_->src() == src) return;
    playIcon_->setSrc(src);
    loadSharpImage(playIcon_);
}

void ControlBar::setPosition(const QString& text) {
    if (!textLabel_ || textLabel_->text() == text) return;
    textLabel_->setText(text);
    // The label is as wide as the stylesheet says (room for "999/999"), wider when
    // the text needs it, so that it never wraps; the space on the left ("balance")
    // takes the same width, so that the icons between them stay in the middle.
    IView* balance = barView_ ? barView_->getViewById("balance") : nullptr;
    if (!balance) return;
    // The text's advance is rounded up plus 2. For example, 80.3 gives 83, so the label takes 83
    // and "balance" takes 95.
    const double natural =
        std::ceil(QFontMetricsF(textLabel_->label()->font()).horizontalAdvance(text)) + 2;
    const double width = std::max(kPositionWidth, natural);
    // An unchanged width skips the relayout.
    if (textLabel_->style()->w() == width) return;
    textLabel_->style()->setWidth(width);
    balance->style()->setWidth(width + kPositionMargin);
    barView_->setNeedsLayout(true);
    barView_->layout();
}

void ControlBar::setSlideshowRunning(bool running) {
    IImage* button = icon(QStringLiteral("slideshow"));
    // The button is found under either name, because its source alternates between the two icons.
    if (!button) button = icon(QStringLiteral("slideshow_stop"));
    if (!button) return;
    const QString src = QLatin1String(running ? kSlideshowStopIcon : kSlideshowIcon);
    if (button->src() == src) return;
    // The tooltip is read before the source changes and set again after it.
    const QString tip = button->toolTip();
    button->setSrc(src);
    loadSharpImage(button);
    button->setToolTip(tip);
}

void ControlBar::onClick(IView* view) {
    auto* image = qobject_cast<IImage*>(view);
    if (!image) return;
    const int event = eventForName(imageName(image->src()));
    // Non-image views, names missing from kEvents and a bar with no handler are ignored.
    if (event < 0 || !handler_) return;
    // The icon turns at once; the window then sets it from what really plays.
    if (event == Pause) setPlaying(false);
    if (event == Play) setPlaying(true);
    handler_(event, view);
}

void ControlBar::setExportVisible(bool visible) {
    if (IImage* button = icon("export")) visible ? button->show() : button->hide();
}

void ControlBar::setIconToolTip(const QString& name, const QString& tip) {
    if (IImage* button = icon(name)) button->setToolTip(tip);
}

// The sharp image is used only at a density of 1.5 or more. If the "@2x" file cannot be read, the
// image already shown stays.
void ControlBar::loadSharpImage(IImage* image) {
    if (sharpRatio_ < 1.5 || image->src().isEmpty()) return;
    QString path = image->src();
    if (!path.startsWith('/')) path = IPlexUtil::resourcePath() + "/" + path;
    QImageReader reader(doubleDensityPath(path));
    const QImage sharp = reader.read();
    if (!sharp.isNull()) image->setImage(sharp);
}

bool ControlBar::event(QEvent* e) {
    // The window learns its screen (and so its pixel density) when it is shown, and
    // again when it moves to another screen.
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal) {
        const qreal ratio = devicePixelRatioF();
        // The icons are reloaded only when the density actually changes and the bar was built.
        if (ratio != sharpRatio_ && barView_) {
            sharpRatio_ = ratio;
            if (IView* icons = barView_->getViewById("icons"))
                for (IView* sub : icons->subs())
                    if (sub->metaObject() == &IImage::staticMetaObject) {
                        auto* image = static_cast<IImage*>(sub);
                        // Back to the plain image when the density drops.
                        if (ratio < 1.5)
                            image->setSrc(image->src());
                        else
                            loadSharpImage(image);
                    }
        }
    }
    return QWidget::event(e);
}
