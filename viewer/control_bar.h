#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class IView;
class IImage;
class ILabel;
class QGraphicsOpacityEffect;
class QTimer;
class QVariantAnimation;

// The strip of tool icons along the bottom edge of a viewer window. Its content is the
// kit view file "ControlBar" (HTML with a linked stylesheet) from the application's
// resources; the bar only finds the elements "icons", "play" and "current_index" in it,
// turns clicks on the icon images into numbered events and hands them to one handler.
//
// The bar is a child widget stacked above the GL view. Shown or hidden is its opacity
// (1 or 0); showing fades it in while it slides up from below the parent's bottom edge,
// hiding does the reverse, both over animateDuration seconds. A repeating timer hides it
// every autoHideDelay seconds unless the pointer is over it (or a button is held);
// every show() postpones that by a full interval. While hidden the widget is also
// invisible to the pointer. Main thread only.
class ControlBar : public QWidget {
    Q_OBJECT

public:
    using Handler = std::function<void(int event, IView* view)>;

    // Events, by icon image name (the base name of its source, without extension).
    enum Event {
        FlipH = 0,
        FlipV = 1,
        RotateLeft = 2,
        RotateRight = 3,
        Play = 4,
        Pause = 5,
        Prev = 6,
        Next = 7,
        ZoomOut = 8,
        ZoomIn = 9,
        OriginSize = 10,
        BestSize = 11,
        FillSize = 12,
        Export = 13,
        Slideshow = 14,
        Grid = 15,
        Info = 16,
    };
    // The event of an icon image name; -1 for a name that is not a button.
    static int eventForName(const QString& name);

    static constexpr int kHeight = 30;
    static const char* const kPlayIcon;   // "images/toolbar-18/play.png"
    static const char* const kPauseIcon;  // "images/toolbar-18/pause.png"
    static const char* const kSlideshowIcon;      // "images/toolbar-18/slideshow.png"
    static const char* const kSlideshowStopIcon;  // "images/toolbar-18/slideshow_stop.png"

    // Loads the view file and builds the bar, hidden. Null, after one line on stderr
    // naming the file and the fault, when the view file or its stylesheet is missing or
    // unusable (no "icons" element, no "current_index" label, no "play" image, or a
    // stylesheet without rules): the window then goes on without a bar.
    static std::unique_ptr<ControlBar> create(QWidget* parent);
    ~ControlBar() override;

    void bindHandler(Handler handler) { handler_ = std::move(handler); }

    // Postpones the auto-hide by a full interval and, when hidden, shows the bar.
    void show();
    // When shown, hides the bar.
    void hide();
    bool isShown() const { return opacity_ != 0; }
    // The model opacity: 1 from the moment show() starts, 0 from the moment hide() starts.
    double opacity() const { return opacity_; }
    bool isAnimating() const;

    // The play button offers what a click does: while an animation plays (true) it
    // shows kPauseIcon, otherwise kPlayIcon.
    void setPlaying(bool playing);
    // Shows the position in the list ("7/12") at the right, on one line whatever its
    // length; the icons stay centred in the bar.
    void setPosition(const QString& text);
    // The slideshow button shows kSlideshowStopIcon while a slideshow runs,
    // kSlideshowIcon otherwise.
    void setSlideshowRunning(bool running);
    // Maps a click on an icon image to its event and calls the handler.
    void onClick(IView* view);
    void autoHideCallback();

    // Follows the parent: full width at its bottom edge (slid below it while hidden).
    void place();
    // The export button is shown only while the window can export.
    void setExportVisible(bool visible);
    // Tooltip of the icon with this image name (e.g. its action and shortcut).
    void setIconToolTip(const QString& name, const QString& tip);
    // The icon image of a name among the buttons; null when the file has none.
    IImage* icon(const QString& name) const;

    IView* contentView() const { return contentView_; }
    IView* barView() const { return barView_; }
    ILabel* textLabel() const { return textLabel_; }
    IImage* playIcon() const { return playIcon_; }
    QTimer* autoHideTimer() const { return autoHideTimer_; }
    double animateDuration() const { return animateDuration_; }
    void animateDuration(double seconds) { animateDuration_ = seconds; }
    double autoHideDelay() const { return autoHideDelay_; }
    // Also restarts the timer with the new interval.
    void autoHideDelay(double seconds);

signals:
    // show() or hide() changed the model opacity (the slide may still run).
    void shownChanged(bool shown);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    explicit ControlBar(QWidget* parent);
    bool build();
    // Icons drawn for twice the pixel density, where the screen has it.
    void loadSharpImage(IImage* image);
    void animateTo(double target);
    void applyProgress(double shown);

    IView* contentView_ = nullptr;  // child widget; owns the loaded tree
    IView* barView_ = nullptr;
    ILabel* textLabel_ = nullptr;
    IImage* playIcon_ = nullptr;
    QTimer* autoHideTimer_ = nullptr;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QVariantAnimation* animation_ = nullptr;
    Handler handler_;
    double animateDuration_ = 0.4;
    double autoHideDelay_ = 2.5;
    double opacity_ = 0;  // starts hidden
    double shown_ = 0;    // presentation: 0 hidden (below the edge, transparent) .. 1 shown
    qreal sharpRatio_ = 1;
};
