/*
 * Main viewer window: it owns a MuraView, the NodeManager that lists and holds the image nodes,
 * and the NodeAnimation that moves them, and it serves as the view's delegate. Opening, stepping
 * and list changes all go through presentCurrent and updateTitle, which refreshes the title, grid,
 * info panel, filmstrip and control bar, then calls sleepCheck. A 200 ms timer also calls
 * sleepCheck, so the view's frame loop stops once nothing moves. A null nodes_ marks a closed
 * window, and most methods return early on it. Closing releases the nodes before the view, because
 * deleting them needs the view's GL context.
 */
#include "viewer/mura_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/color.h"
#include "engine/impl/sprite.h"
#include "engine/impl/sprite_node.h"
#include "engine/util/display_text.h"
#include "export/export_video_window.h"
#include "kit/view/ilabel.h"
#include "prefs/preference_window.h"
#include "stage/view_node.h"
#include "ui_MuraWindow.h"
#include "viewer/app_delegate.h"
#include "viewer/control_bar.h"
#include "viewer/info_panel.h"
#include "viewer/list_order.h"
#include "viewer/util/file.h"
#include "viewer/window_chrome.h"

// The order matters: the view must exist before the NodeManager that draws into it, and nodes_
// must exist before changeTransparentBackground, the list options and connectActions use it.
// onResize runs last, once every part it lays out exists.
MuraWindow::MuraWindow(QWidget* parent) : QMainWindow(parent), ui_(new Ui::MuraWindow) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);  // the application delegate frees windows
    // Read once. stepSlide and exportAsVideo compare it with "Slide" and "Fade"; any other value
    // gives a plain change.
    effect_ = PreferenceWindow::prefSlideEffect();

    setWindowTitle(tr("Mura - Welcome!"));

    // A child of contentView; onResize gives it contentView's whole rect.
    view_ = new MuraView(ui_->contentView);
    view_->delegate(this);
    view_->lower();  // the welcome view stays above the GL view

    welcomeView_ = ui_->welcomeView;
    setupWelcomeView();
    welcomeView_->raise();
    // Clicks and dropped files pass through the welcome text to the GL view.
    welcomeView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    animation_ = std::make_unique<NodeAnimation>(this);
    // The window and the view are both handed over; the view supplies the scene and makes the GL
    // context current for the nodes.
    nodes_ = std::make_unique<NodeManager>(this, view_);
    changeTransparentBackground();
    nodes_->listOptions(ListOrder::current());
    connectActions();
    setupFileOps();
    WindowChrome::keepShortcuts(this);
    WindowChrome::followTheme(this);
    setupControlBar();
    if (controlBar_)
        connect(controlBar_.get(), &ControlBar::shownChanged, this, [this] { followFilmstrip(); });

    // The poll catches an animation that ends, or a grid or filmstrip that settles, even when no
    // event calls sleepCheck; the frame loop stops within about 200 ms.
    sleepTimer_ = new QTimer(this);
    connect(sleepTimer_, &QTimer::timeout, this, &MuraWindow::sleepCheck);
    sleepTimer_->start(200);

    onResize();
}

// closed_ makes this do nothing when closeEvent has already run windowWillClose.
MuraWindow::~MuraWindow() { windowWillClose(); }

void MuraWindow::connectActions() {
    // Connects an action's triggered signal to a member of this window; the member type is
    // deduced, so each slot signature works.
    auto on = [this](QAction* action, auto slot) {
        connect(action, &QAction::triggered, this, slot);
    };
    // These are connected before the updateTitle connections below. Qt calls slots in connection
    // order, so the title is refreshed after the action has changed the node.
    on(ui_->actionZoomIn, &MuraWindow::zoomIn);
    on(ui_->actionZoomOut, &MuraWindow::zoomOut);
    on(ui_->actionBestSize, &MuraWindow::setBestSize);
    on(ui_->actionOriginSize, &MuraWindow::setOriginSize);
    on(ui_->actionFillSize, &MuraWindow::setFillSize);
    on(ui_->actionRotateLeft, &MuraWindow::rotateLeft);
    on(ui_->actionRotateRight, &MuraWindow::rotateRight);
    on(ui_->actionFlipH, &MuraWindow::flipH);
    on(ui_->actionFlipV, &MuraWindow::flipV);
    on(ui_->actionTogglePlay, &MuraWindow::togglePlay);
    on(ui_->actionSlideshow, &MuraWindow::toggleSlideshow);
    on(ui_->actionExportVideo, &MuraWindow::exportAsVideo);
    on(ui_->actionCopy, &MuraWindow::onCopy);
    on(ui_->actionShowInFileManager, &MuraWindow::onShowInFinder);
    on(ui_->actionClose, &QWidget::close);
    on(ui_->actionThumbnailGrid, &MuraWindow::toggleGrid);
    // The chosen options are remembered, so ListOrder::current(), which each new window's
    // constructor reads, returns them; this window then applies them itself.
    listOrderMenu_ = new ListOrderMenu(ui_->menuView, ui_->actionFullScreen,
                                       [this](const ListOptions& options) {
                                           ListOrder::remember(options);
                                           applyListOptions(options);
                                       });
    // The menu starts with the options this window's list actually uses.
    listOrderMenu_->show(nodes_->listOptions());
    setupInfoPanel();
    setupFilmstrip();
    connect(ui_->actionFullScreen, &QAction::triggered, this,
            [this] { isFullScreen() ? showNormal() : showFullScreen(); });
    // Every action that applies to one image refreshes the title afterwards.
    for (QAction* a : {ui_->actionZoomIn, ui_->actionZoomOut, ui_->actionBestSize,
                       ui_->actionOriginSize, ui_->actionFillSize, ui_->actionRotateLeft,
                       ui_->actionRotateRight, ui_->actionFlipH, ui_->actionFlipV})
        connect(a, &QAction::triggered, this, &MuraWindow::updateTitle);

    // Application-wide actions go to the delegate, once it is known.
    auto app = [this](QAction* action, void (AppDelegate::*slot)()) {
        // appDelegate_ is read when the action fires, not when it is connected, so these work once
        // the delegate is set; while it is null they do nothing.
        connect(action, &QAction::triggered, this, [this, slot] {
            if (appDelegate_) (appDelegate_->*slot)();
        });
    };
    app(ui_->actionNewWindow, &AppDelegate::onNewWindow);
    app(ui_->actionOpen, &AppDelegate::onOpenFile);
    app(ui_->actionOpenFolder, &AppDelegate::onOpenFolder);
    app(ui_->actionOpenDownloads, &AppDelegate::onOpenDownloads);
    app(ui_->actionHelp, &AppDelegate::onHelpMuraHelp);
    app(ui_->actionHomePage, &AppDelegate::onHelpHomePage);
    app(ui_->actionAbout, &AppDelegate::onAbout);
    app(ui_->actionPreferences, &AppDelegate::onPreferences);
    // Each window closed this way gets a closeEvent, and so runs windowWillClose.
    connect(ui_->actionQuit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
}

void MuraWindow::ensureScene() {
    // The GL view creates its scene when its surface first exists, which Qt does when
    // the window is shown; nodes can only be listed into an existing scene.
    if (view_->scene()) return;
    // If the scene is still missing, only a warning is logged; callers go on and list into the
    // NodeManager as usual.
    show();
    if (!view_->scene()) qWarning("mura: the GL view has no scene after the window was shown");
}

namespace {

// Whether the node shows an animation that is running (a still image never plays).
bool isPlaying(mosa::ViewNode* node) {
    // A sprite with duration 0 is a still image. A playing sprite that is paused does not count as
    // playing.
    if (!node) return false;
    orra::Sprite* sprite = node->content()->sprite();
    return sprite && sprite->duration() > 0 && node->content()->isPlaying() &&
           !node->content()->isPaused();
}

}  // namespace

mosa::ViewNode* MuraWindow::currentNode() const {
    // Null after close, since nodes_ is reset then.
    return nodes_ ? nodes_->nodeOfFile(nodes_->currentFile()) : nullptr;
}

// --- opening -----------------------------------------------------------------------

void MuraWindow::openFile(const std::string& path, bool /*autoAddSiblings*/) {
    // nodes_ is reset by windowWillClose, so a null nodes_ means the window is closed.
    if (!nodes_) return;  // closed
    ensureScene();
    // The previous list and any failure label are dropped before the new path is listed.
    nodes_->clear();
    if (failureView_) delete failureView_;
    // Listing makes the opened file current (a folder's first image becomes
    // current when it is first asked for): the one seek of an open.
    if (!path.empty()) nodes_->addFile(path);
    // The list follows the folder it was made from.
    const std::string full = File::fullpath(path);
    // "/a/b.png" follows "/a"; a folder path follows the folder itself; an empty full path is
    // passed on as it is.
    followFolder(full.empty() || File::isdir(full) ? full : File::dirname(full));
    presentCurrent();
    // The welcome text goes once something is listed; with nothing listed it stays.
    if (nodes_->count() > 0 && welcomeView_) delete welcomeView_;
    // An empty path with an empty list skips the failure label and ends in updateTitle.
    if (nodes_->count() == 0 && !path.empty()) {
        // A folder that gave nothing to show says so instead of an empty canvas.
        // A folder that could not be listed has had its line on stderr already.
        const std::string& error = nodes_->folderError();
        if (error.empty())
            showFailure(path, tr("no images in this folder"));
        else
            showFailure(path, QString::fromStdString(error), false);
        return;
    }
    updateTitle();
}

// Replaces the welcome text and any earlier failure label with one centred label, whose first line
// is the file's base name and whose second is the reason. It also sets the title. When log is
// true, one line goes to stderr.
void MuraWindow::showFailure(const std::string& path, const QString& reason, bool log) {
    if (welcomeView_) delete welcomeView_;
    if (failureView_) delete failureView_;
    // displayText escapes control characters in the name and the reason before they reach the
    // label, the title or stderr.
    const QString name = QString::fromStdString(orra::displayText(File::basename(path)));
    const QString why = QString::fromStdString(orra::displayText(reason.toStdString()));
    if (log) {
        std::fprintf(stderr, "mura: cannot open %s: %s\n", orra::displayText(path).c_str(),
                     why.toUtf8().constData());
        std::fflush(stderr);
    }
    auto* label = new QLabel(ui_->contentView);
    failureView_ = label;
    // Plain text, so a file named like markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setText(name + QLatin1Char('\n') + why);
    // The preference colour's channels run from 0 to 1 and are scaled to 0..255 for the
    // stylesheet: a channel of 0.5 gives qRound(127.5) = 128. Alpha is passed unscaled.
    const orra::Color c = textColor();
    label->setStyleSheet(
        QString("color: rgba(%1, %2, %3, %4); font-size: 18px; background: transparent;")
            .arg(qRound(c.r * 255))
            .arg(qRound(c.g * 255))
            .arg(qRound(c.b * 255))
            .arg(c.a));
    failureView_->show();
    failureView_->raise();
    // onResize calls this too, so the label keeps covering contentView.
    resizeFailureView();
    setWindowTitle(QStringLiteral("Mura - ") + name + QStringLiteral(" - ") +
                   tr("could not be opened"));
}

void MuraWindow::resizeFailureView() {
    if (!failureView_) return;
    failureView_->setGeometry(ui_->contentView->rect());
}

orra::Color MuraWindow::textColor() const { return PreferenceWindow::fontColor(); }

// Opens exactly the given paths. followFolder({}) follows no folder, so a later change of the
// recursive option has nothing to list again.
void MuraWindow::openFiles(const std::vector<std::string>& paths) {
    if (!nodes_) return;  // closed
    ensureScene();
    nodes_->clear();
    if (failureView_) delete failureView_;
    nodes_->addFiles(paths);
    followFolder({});
    if (mosa::ViewNode* node = nodes_->current()) {
        // Offset a quarter of the framebuffer width to the right, in device pixels: a 1600 px
        // framebuffer gives x = 400.
        node->position(view_->framebufferSize().width() * 0.25f, 0, 0);
        showSlideAtIndex(0);
    }
    if (nodes_->count() > 0 && welcomeView_) delete welcomeView_;
    updateTitle();
}

std::string MuraWindow::currentFile() const {
    return nodes_ ? nodes_->currentFile() : std::string();
}

// Compares full paths. An empty path matches only a window with no current file, and a closed
// window matches nothing.
bool MuraWindow::isCurrentFile(const std::string& path) const {
    if (!nodes_) return false;  // a closed window shows nothing and takes nothing
    if (path.empty()) return nodes_->currentFile().empty();
    return File::fullpath(path) == nodes_->currentFile();
}

// --- stepping ----------------------------------------------------------------------

void MuraWindow::showSlideAtIndex(int index) {
    if (!nodes_) return;  // closed
    // Moves the list position first, so that presentCurrent shows the node now current.
    nodes_->seekToIndex(index);
    presentCurrent();
}

// Places the current node, hands it to animation_ to present, and hides its neighbours. When the
// list wraps, the image at the other end may still be showing, so it is hidden too. In a one-image
// list first, last and current are the same node, and the checks against current keep it visible.
void MuraWindow::presentCurrent() {
    updateVisibleNodes();
    mosa::ViewNode* current = nodes_->current();
    if (current) {
        current->position(view_->framebufferSize().width() * 0.25f, 0, 0);
        updateTitle();
        animation_->presentNode(current);
    }
    if (mosa::ViewNode* prev = nodes_->prev()) prev->hide();
    if (mosa::ViewNode* next = nodes_->next()) next->hide();
    // After the slideshow wraps around, the image left behind at the other end is hidden.
    if (nodes_->isFirst()) {
        mosa::ViewNode* last = nodes_->last();
        if (last && last != current) last->hide();
    }
    if (nodes_->isLast()) {
        mosa::ViewNode* first = nodes_->first();
        if (first && first != current) first->hide();
    }
}

void MuraWindow::prevSlide() { stepSlide(-1); }

void MuraWindow::nextSlide() { stepSlide(+1); }

void MuraWindow::stepSlide(int direction) {
    if (!nodes_) return;  // closed
    // Both nodes are taken before the seek; afterwards prev() and next() would name other nodes.
    mosa::ViewNode* from = nodes_->current();
    mosa::ViewNode* to = direction < 0 ? nodes_->prev() : nodes_->next();
    // A null neighbour means the list ends in that direction.
    if (to) {
        updateVisibleNodes();
        if (direction < 0)
            nodes_->seekToPrev();
        else
            nodes_->seekToNext();
        updateVisibleNodes();
        updateTitle();
        const Transition t = transition();
        // effect_ holds "Slide", "Fade" or any other value, and any other value gives a plain
        // change.
        if (effect_ == "Slide") {
            // The images move against the direction of travel.
            if (direction < 0)
                t.slideRight(from, to);
            else
                t.slideLeft(from, to);
        } else if (effect_ == "Fade") {
            t.fade(from, to);
        } else {
            t.change(from, to);
        }
    } else if (from && !from->hasAnimations()) {
        // The end of the list: the node shakes 100 px against the direction, so stepping forward
        // from x = 400 aims at 300. No shake starts while the node already has animations running.
        animation_->shakeNode(from, orra::Vector3(from->x() - 100.0f * direction, 0, 0));
    }
}

// The menu shows the options even when nothing changed. A changed recursive option lists the
// followed folder again and keeps the current file if it is still listed, else shows index 0. If
// the new listing is empty, nothing is presented. A change of order alone only re-sorts the list.
void MuraWindow::applyListOptions(const ListOptions& options) {
    if (!nodes_) return;  // closed
    if (listOrderMenu_) listOrderMenu_->show(options);
    const ListOptions was = nodes_->listOptions();
    if (options == was) return;
    nodes_->listOptions(options);
    if (options.recursive != was.recursive && !followedFolder_.empty()) {
        // The folder is listed again, with or without its sub-folders; the
        // image shown stays when it is still listed.
        const std::string current = nodes_->currentFile();
        const std::string folder = followedFolder_;
        nodes_->clear();
        nodes_->addDir(folder);
        // The listing came out empty, so there is nothing to seek to or present.
        if (nodes_->count() == 0) return;
        nodes_->seekToFile(current);
        if (nodes_->currentFile().empty()) nodes_->seekToIndex(0);
        presentCurrent();
        return;
    }
    if (options.order != was.order) nodes_->sortList();
}

// Refreshes what follows the list's order after it has been re-sorted.
void MuraWindow::listReordered() {
    updateVisibleNodes();
    updateTitle();
    syncGrid();  // a grid shown while the order settled follows it
}

void MuraWindow::updateVisibleNodes() {
    if (!nodes_) return;
    nodes_->updateVisibleNodes();
    // The play button follows whether the current node's animation is running.
    if (controlBar_) controlBar_->setPlaying(isPlaying(currentNode()));
}

Transition MuraWindow::transition() const {
    // animationDuration_ and viewportSize_ are in device pixels, as onResize sets them.
    return Transition(static_cast<float>(animationDuration_), viewportSize_);
}

void MuraWindow::toggleSlideshow() {
    // A running slideshow is stopped by deleting its timer. Otherwise a new timer fires every
    // prefSlideshowInterval seconds: 5 gives 5000 ms.
    if (autoSlideTimer_) {
        delete autoSlideTimer_;
        slideshowChanged();
        return;
    }
    autoSlideTimer_ = new QTimer(this);
    connect(autoSlideTimer_, &QTimer::timeout, this, [this] {
        // A negative index means no current image, and the tick does nothing.
        if (nodes_->currentIndex() < 0) return;
        // The slideshow wraps around to the first image.
        if (nodes_->isLast())
            showSlideAtIndex(0);
        else
            nextSlide();
    });
    autoSlideTimer_->start(PreferenceWindow::prefSlideshowInterval() * 1000);
    slideshowChanged();
    // A running slideshow keeps shouldSleep false, so the frame loop starts now rather than at the
    // next poll.
    sleepCheck();
}

void MuraWindow::slideshowChanged() {
    // The interval is read again, so a preference change reaches a slideshow that is already
    // running.
    if (autoSlideTimer_) autoSlideTimer_->setInterval(PreferenceWindow::prefSlideshowInterval() * 1000);
    if (controlBar_) controlBar_->setSlideshowRunning(isSlideshowRunning());
    ui_->actionSlideshow->setChecked(isSlideshowRunning());
    updateTitle();
}

bool MuraWindow::isSlideshowRunning() const {
    return autoSlideTimer_ && autoSlideTimer_->isActive();
}

void MuraWindow::exportAsVideo() {
    if (!nodes_ || nodes_->allFiles().empty()) return;
    // The effect goes to the export sheet as a number: Slide is 1, Fade is 2, and anything else is
    // 0.
    const int transition = effect_ == "Slide" ? 1 : effect_ == "Fade" ? 2 : 0;
    // A new sheet for every export; the window keeps only the last one.
    for (ExportVideoWindow* old : findChildren<ExportVideoWindow*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* sheet = new ExportVideoWindow(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (!nodes_->currentFile().empty()) sheet->setCurrentFile(nodes_->currentFile());
    sheet->setSourceFiles(nodes_->allFiles());
    sheet->setBackgroundFile(PreferenceWindow::backgroundFile());
    sheet->setTransition(transition);
    // Window-modal: it blocks this window only, not the others.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
}

// --- operations on the current image -------------------------------------------------

void MuraWindow::zoomIn() {
    mosa::ViewNode* n = currentNode();
    if (!n) return;
    // Each step is 0.07 of zoom about the scene origin; scaleChanged then refreshes the scale and
    // the title.
    animation_->zoomNode(n, 0.07f, orra::Point3(0, 0, 0));
    scaleChanged();
}
void MuraWindow::zoomOut() {
    mosa::ViewNode* n = currentNode();
    if (!n) return;
    animation_->zoomNode(n, -0.07f, orra::Point3(0, 0, 0));
    scaleChanged();
}
void MuraWindow::rotateLeft() {
    // A quarter turn about Z; rotateRight turns the other way, and the flips are half turns about
    // Y (horizontal) and X (vertical).
    if (mosa::ViewNode* n = currentNode()) animation_->rotateNode(n, "Z", 90);
}
void MuraWindow::rotateRight() {
    if (mosa::ViewNode* n = currentNode()) animation_->rotateNode(n, "Z", -90);
}
void MuraWindow::flipH() {
    if (mosa::ViewNode* n = currentNode()) animation_->rotateNode(n, "Y", 180);
}
void MuraWindow::flipV() {
    if (mosa::ViewNode* n = currentNode()) animation_->rotateNode(n, "X", 180);
}
void MuraWindow::setBestSize() {
    // The three fit modes reach scaleNodeContent by name: "bestsize", "originsize" and "fillsize".
    if (mosa::ViewNode* n = currentNode()) animation_->scaleNodeContent(n, "bestsize");
}
void MuraWindow::setOriginSize() {
    if (mosa::ViewNode* n = currentNode()) animation_->scaleNodeContent(n, "originsize");
}
void MuraWindow::setFillSize() {
    if (mosa::ViewNode* n = currentNode()) animation_->scaleNodeContent(n, "fillsize");
}

void MuraWindow::togglePlay() {
    mosa::ViewNode* n = currentNode();
    if (!n) return;
    // The flag travels with the node: an animation the user paused stays paused when
    // the user comes back to it.
    if (n->content()->isPaused()) {
        // autoplay is stored on the node, so that it keeps whether it plays when it is shown
        // again.
        n->autoplay(true);
        n->content()->play();
    } else {
        n->autoplay(false);
        n->content()->pause();
    }
    if (controlBar_) controlBar_->setPlaying(isPlaying(n));
    // A resumed animation needs frames at once, and a paused one lets the view sleep.
    sleepCheck();
}

// --- title -------------------------------------------------------------------------

void MuraWindow::scaleChanged() {
    if (!nodes_) return;  // closed
    // The current node's scale is refreshed before the title shows its zoom.
    nodes_->refreshCurrentScale();
    updateTitle();
}

// The central refresh after any change. During a drag the title shows the file at dragIndex_
// rather than the current one.
void MuraWindow::updateTitle() {
    if (!nodes_) return;  // closed
    noteSeen();
    syncGrid();
    followInfoPanel();
    followFilmstrip();
    std::string file = isDragging_ ? nodes_->fileAtIndex(dragIndex_) : nodes_->currentFile();
    mosa::ViewNode* node = isDragging_ ? nodes_->nodeOfFile(file) : currentNode();
    if (!file.empty()) {
        // Names are shown with their control characters escaped: a name can
        // neither break the title nor reorder it.
        QString name = QString::fromStdString(orra::displayText(File::basename(file)));
        // Long names keep 16 characters at each end: a 40-character name becomes 16 + "..." + 16,
        // 35 characters in all.
        if (name.size() > 32) name = name.left(16) + "..." + name.right(16);
        QString title = QStringLiteral("Mura - ") + name;
        const bool partial = nodes_->isPartial(file);
        if (partial) title += QStringLiteral(" ") + tr("(incomplete)");
        updatePartialNotice(partial);
        if (nodes_->failureOf(file)) {
            title += QStringLiteral(" - ") + tr("could not be opened");
        } else if (node) {
            // A zoom of 1.5 shows as " - 150%".
            title += QString::asprintf(" - %.0f%%", node->zoom() * 100);
            int w = static_cast<int>(std::roundf(node->contentWidth()));
            int h = static_cast<int>(std::roundf(node->contentHeight()));
            int ow = static_cast<int>(std::roundf(node->originWidth()));
            int oh = static_cast<int>(std::roundf(node->originHeight()));
            // A quarter turn shows the sides swapped.
            const orra::Frame shown = node->bounds();
            // With content 800x600 turned a quarter turn, the bounds measure 600x800, so the title
            // shows 600x800. A 1 px tolerance absorbs rounding, and square content is skipped
            // because swapping would change nothing.
            if (w != h && std::fabs(shown.width - static_cast<float>(h)) <= 1 &&
                std::fabs(shown.height - static_cast<float>(w)) <= 1) {
                std::swap(w, h);
                std::swap(ow, oh);
            }
            title += QString::asprintf(" - %dx%d", w, h);
            // The original size is added only when it differs: " - 400x300(800x600)".
            if (w != ow || h != oh) title += QString::asprintf("(%dx%d)", ow, oh);
        }
        if (isSlideshowRunning()) title += QStringLiteral(" - ") + tr("Slideshow");
        setWindowTitle(title);
    } else {
        updatePartialNotice(false);
    }
    if (controlBar_) {
        // One-based: the third of ten shows "3/10". With no file it shows "0/N".
        const int index = file.empty() ? 0 : nodes_->currentIndex() + 1;
        controlBar_->setPosition(QString::asprintf("%d/%d", index, nodes_->count()));
    }
    // The title follows every image that arrives: an animation that starts to play
    // as it arrives shows so at once, and a click on the icon pauses it.
    if (controlBar_) controlBar_->setPlaying(isPlaying(currentNode()));
    view_->update();
    // An image that has just arrived may be animated, so the frame loop may have to start.
    sleepCheck();
}

// --- sleeping ----------------------------------------------------------------------

// The pointer resting over the window is no reason to render: what it changes
// (the cursor, the control bar) redraws itself.
bool MuraWindow::shouldSleep() {
    // Each early return names something still moving that needs frames.
    if (isSlideshowRunning()) return false;
    if (grid_ && grid_->isMoving()) return false;
    if (strip_ && strip_->isMoving()) return false;
    if (isDragging_) return false;
    if (mosa::ViewNode* n = currentNode()) {
        if (n->hasAnimations() || n->content()->hasAnimations()) return false;
        orra::Sprite* sprite = n->content()->sprite();
        if (sprite && sprite->duration() > 0 && n->content()->isPlaying()) return false;
    }
    return true;
}

bool MuraWindow::viewNeedsFrame(double time) {
    // The grid is always drawn anew.
    if (isGridShown()) return true;
    // Only an animated image playing is left: render when its frame changes.
    if (orra::SpriteNode* content = viewFrameContent())
        return content->frameAtSceneTime(time) != content->shownFrame();
    return true;
}

// Non-null only when the playing image is the only thing that can change, which lets the view
// redraw only that image's part of the framebuffer.
orra::SpriteNode* MuraWindow::viewFrameContent() {
    if (isSlideshowRunning() || isDragging_ || isGridShown()) return nullptr;
    mosa::ViewNode* n = currentNode();
    if (!n || n->hasAnimations() || n->content()->hasAnimations()) return nullptr;
    orra::SpriteNode* content = n->content();
    orra::Sprite* sprite = content->sprite();
    return sprite && sprite->duration() > 0 && content->isPlaying() ? content : nullptr;
}

bool MuraWindow::viewShowsItsContent() {
    const mosa::ViewNode* n = currentNode();
    // Ready when nothing is current, or when the current node has its sprite and a known width.
    return !n || (n->content()->sprite() && n->originWidth() > 0);
}

void MuraWindow::sleepCheck() {
    if (!view_ || !nodes_) return;
    const bool sleep = shouldSleep();
    // Starts or stops the frame loop only when it is not already in that state.
    if (sleep && view_->isAnimating())
        view_->stopAnimation();
    else if (!sleep && !view_->isAnimating())
        view_->startAnimation();
}

// --- layout ------------------------------------------------------------------------

void MuraWindow::changeEvent(QEvent* e) {
    // The base class handles the event first, so WindowChrome sees the new window state.
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        WindowChrome::followWindowState(this);
        followFilmstrip();  // in full screen it shows only with the control bar
    }
}

void MuraWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    onResize();
}

void MuraWindow::onResize() {
    if (!view_ || !nodes_) return;
    view_->setGeometry(ui_->contentView->rect());
    resizeControlBar();
    placeInfoPanel();
    resizeWelcomeView();
    resizeFailureView();
    placePartialNotice();
    // The scene is laid out in device pixels, so that an image at 100% shows one of its
    // pixels per pixel of the screen on scaled (HiDPI) displays too.
    const qreal ratio = view_->devicePixelRatioF();
    // Device pixels: contentView at 800x600 with a ratio of 2 gives 1600x1200.
    viewportSize_ = QSizeF(ui_->contentView->width() * ratio, ui_->contentView->height() * ratio);
    // The current image's content is kept within bounds after the viewport changes.
    if (mosa::ViewNode* n = currentNode()) animation_->restrictNodeContentPosition(n);
    updateVisibleNodes();
    // The fitted scale can change with the window size, so the zoom in the title is refreshed.
    scaleChanged();
    if (isGridShown()) grid_->relayout();
    placeFilmstrip();
}

void MuraWindow::changeTheme() {
    // A new theme brings a new text colour, background picture and checker colours.
    WindowChrome::followTheme(this);
    setupWelcomeView();
    view_->setupBackground();
    changeTransparentBackground();
}

void MuraWindow::changeTransparentBackground() {
    if (!nodes_) return;  // closed
    std::optional<mosa::CheckerColors> colors;
    // With the checkerboard off, colors stays empty and the nodes get std::nullopt.
    if (PreferenceWindow::prefCheckerboard()) {
        const auto [first, second] = PreferenceWindow::checkerColors();
        colors = mosa::CheckerColors{first, second};
    }
    nodes_->checker(colors);
    view_->update();
}

// The notice is made once and deleted when the current image is complete, so repeated calls with
// true keep the one label.
void MuraWindow::updatePartialNotice(bool partial) {
    if (!partial) {
        if (partialNotice_) delete partialNotice_;
        return;
    }
    if (partialNotice_) return;
    auto* label = new QLabel(tr("This image is incomplete: the file ends early."),
                             ui_->contentView);
    label->setObjectName(QStringLiteral("partialNotice"));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral(
        "QLabel#partialNotice { background: rgba(30, 30, 33, 215); color: #f0f0f2;"
        " border-radius: 6px; padding: 5px 12px; font-size: 13px; }"));
    // Clicks and drags go on to the image below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    partialNotice_ = label;
    placePartialNotice();
    label->show();
    label->raise();
}

void MuraWindow::placePartialNotice() {
    if (!partialNotice_) return;
    partialNotice_->adjustSize();
    const QRect area = ui_->contentView->rect();
    // Centred 12 px below the top: an 800 px area with a 300 px label puts it at x = 250.
    partialNotice_->move(area.center().x() - partialNotice_->width() / 2, area.top() + 12);
}

// Each direct child label keeps its stylesheet up to the first "color:" and gets the new colour
// appended; anything from that point on is replaced.
void MuraWindow::setupWelcomeView() {
    if (!welcomeView_) return;
    const orra::Color c = PreferenceWindow::fontColor();
    const QString css = QString("color: rgba(%1, %2, %3, %4);")
                            .arg(qRound(c.r * 255))
                            .arg(qRound(c.g * 255))
                            .arg(qRound(c.b * 255))
                            .arg(c.a);
    for (QObject* child : welcomeView_->children())
        if (auto* label = qobject_cast<QLabel*>(child)) {
            QString style = label->styleSheet();
            label->setStyleSheet(style.section("color:", 0, 0) + css);
        }
}

void MuraWindow::resizeWelcomeView() {
    if (!welcomeView_) return;
    const QWidget* content = ui_->contentView;
    // Centred horizontally, a little above the middle.
    const int x = (content->width() - welcomeView_->width()) / 2;
    // 0.4 of the free height: a content height of 600 with a 200 px view gives y = 160, where 0.5
    // would give 200.
    const int y = static_cast<int>((content->height() - welcomeView_->height()) * 0.4);
    welcomeView_->move(x, y);
}

// --- closing -----------------------------------------------------------------------

void MuraWindow::closeEvent(QCloseEvent* e) {
    windowWillClose();
    QMainWindow::closeEvent(e);
}

// closed_ makes a second call do nothing. Deleting the timers first stops slideshow ticks and
// sleep checks from reaching a half-closed window. Afterwards nodes_ and view_ are null, and the
// methods that guard on them return early.
void MuraWindow::windowWillClose() {
    if (closed_) return;
    closed_ = true;
    delete autoSlideTimer_;
    delete sleepTimer_;
    if (appDelegate_) appDelegate_->windowWillClose(this);
    releaseControlBar();
    // The nodes go first: deleting them needs the view's GL context.
    strip_.reset();
    grid_.reset();
    thumbs_.reset();
    // The nodes are cleared before the manager itself is released.
    nodes_->clear();
    nodes_.reset();
    delete view_;
    view_ = nullptr;
}

// --- control bar -------------------------------------------------------------------

void MuraWindow::setupControlBar() {
    controlBar_ = ControlBar::create(ui_->contentView);
    // create can return null; every later use of controlBar_ checks for it.
    if (!controlBar_) return;
    QPointer<MuraWindow> self(this);
    // The handler holds a QPointer, so an event after the window is gone does nothing.
    controlBar_->bindHandler([self](int event, IView* view) {
        if (self) self->handleControlBarEvent(event, view);
    });
    // The export button is offered exactly when the menu's Export item is.
    QAction* exportAction = ui_->actionExportVideo;
    // The button's visibility is set now, and again each time the action changes.
    controlBar_->setExportVisible(exportAction->isVisible());
    connect(exportAction, &QAction::changed, controlBar_.get(),
            [bar = controlBar_.get(), exportAction] {
                bar->setExportVisible(exportAction->isVisible());
            });
    // Tooltips name the menu's shortcut, so they stay true when shortcuts change.
    const std::pair<const char*, QAction*> actions[] = {
        {"minus", ui_->actionZoomOut},
        {"plus", ui_->actionZoomIn},
        {"originsize", ui_->actionOriginSize},
        {"bestsize", ui_->actionBestSize},
        {"fillsize", ui_->actionFillSize},
        {"rotate_left", ui_->actionRotateLeft},
        {"rotate_right", ui_->actionRotateRight},
        {"flip_h", ui_->actionFlipH},
        {"flip_v", ui_->actionFlipV},
        {"play", ui_->actionTogglePlay},
        {"pause", ui_->actionTogglePlay},
        {"export", ui_->actionExportVideo},
        {"slideshow", ui_->actionSlideshow},
        {"grid", ui_->actionThumbnailGrid},
        {"info", infoAction_},
    };
    // Keys the window answers itself (see keyDown), named before the menu's shortcut.
    const auto windowKeys = [](const QString& name) -> QString {
        if (name == QLatin1String("plus")) return QStringLiteral("+");
        if (name == QLatin1String("minus")) return QStringLiteral("\u2212");
        if (name == QLatin1String("rotate_left")) return tr("Ctrl+Left");
        if (name == QLatin1String("rotate_right")) return tr("Ctrl+Right");
        if (name == QLatin1String("grid")) return tr("Enter");
        return QString();
    };
    for (const auto& [name, action] : actions) {
        // A menu text may name a window key after a tab; the tip names keys itself.
        QString tip = action->text().section(QChar('\t'), 0, 0).remove(QChar(0x2026)).remove('&');
        QStringList keys;
        if (const QString own = windowKeys(QLatin1String(name)); !own.isEmpty()) keys << own;
        if (!action->shortcut().isEmpty())
            keys << action->shortcut().toString(QKeySequence::NativeText);
        // A window key comes before the menu's shortcut, joined with ", ": "Rotate Left
        // (Ctrl+Left, <shortcut>)".
        if (!keys.isEmpty()) tip += QStringLiteral(" (%1)").arg(keys.join(QStringLiteral(", ")));
        controlBar_->setIconToolTip(QLatin1String(name), tip);
    }
    controlBar_->setIconToolTip(QStringLiteral("prev"),
                                tr("Previous Image (Left, Backspace, Page Up)"));
    controlBar_->setIconToolTip(QStringLiteral("next"), tr("Next Image (Right, Space, Page Down)"));
    resizeControlBar();
}

void MuraWindow::releaseControlBar() { controlBar_.reset(); }

void MuraWindow::resizeControlBar() {
    if (controlBar_) controlBar_->place();
}

void MuraWindow::showControlBar() {
    if (!controlBar_) return;
    // A software GL composes each step of the bar's slide on the CPU, about a
    // quarter of a core for the whole slide: there the bar comes and goes at once.
    if (view_ && view_->isSoftwareRenderer()) controlBar_->animateDuration(0);
    controlBar_->show();
}

void MuraWindow::handleControlBarEvent(int event, IView* /*view*/) {
    // Over the grid the image's own buttons have nothing to act on.
    if (isGridShown() && event != ControlBar::Grid && event != ControlBar::Export) return;
    switch (event) {
        case ControlBar::FlipH:
            flipH();
            break;
        case ControlBar::FlipV:
            flipV();
            break;
        case ControlBar::RotateLeft:
            rotateLeft();
            break;
        case ControlBar::RotateRight:
            rotateRight();
            break;
        case ControlBar::Play:
        case ControlBar::Pause:
            togglePlay();
            break;
        case ControlBar::Prev:
            prevSlide();
            break;
        case ControlBar::Next:
            nextSlide();
            break;
        case ControlBar::ZoomOut:
            zoomOut();
            break;
        case ControlBar::ZoomIn:
            zoomIn();
            break;
        case ControlBar::OriginSize:
            setOriginSize();
            break;
        case ControlBar::BestSize:
            setBestSize();
            break;
        case ControlBar::FillSize:
            setFillSize();
            break;
        case ControlBar::Slideshow:
            toggleSlideshow();
            break;
        case ControlBar::Grid:
            toggleGrid();
            break;
        case ControlBar::Info:
            toggleInfoPanel();
            break;
        case ControlBar::Export:
            // Export runs only when the menu's Export item is visible, which is the same rule that
            // shows the button.
            if (ui_->actionExportVideo->isVisible()) exportAsVideo();
            break;
        default:
            break;
    }
    // Every handled button ends in one title refresh, which also syncs the bar and the frame loop.
    updateTitle();
}
