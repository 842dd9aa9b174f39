#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSizeF>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/fileops/file_stamp.h"
#include "viewer/fileops/undo_stack.h"
#include "viewer/gallery/film_strip.h"
#include "viewer/gallery/gallery_grid.h"
#include "viewer/gallery/thumbnail_store.h"
#include "viewer/mura_view.h"
#include "viewer/node/node_animation.h"
#include "viewer/node/node_manager.h"
#include "viewer/node/transition.h"

namespace Ui {
class MuraWindow;
}
class AppDelegate;
class ControlBar;
class ListOrderMenu;
class InfoPanel;
class QAction;
class IView;
class QTimer;
class QWheelEvent;
namespace fileops {
class FolderWatch;
}

// One viewer window: its GL view, the file list and nodes, the node animations, and
// the user's intentions turned into operations on them (open, step, slideshow, zoom,
// rotate, flip, fit, play). Keeps the title current and stops the frame loop while
// nothing on screen can change. Main thread only.
class MuraWindow : public QMainWindow,
                   public NodeManager::Window,
                   public NodeAnimation::Window,
                   public MuraViewDelegate,
                   public GalleryHost {
    Q_OBJECT

public:
    explicit MuraWindow(QWidget* parent = nullptr);
    // The margin kept around an image fitted to the window, in logical pixels.
    static constexpr float kImageMargin = 50;
    ~MuraWindow() override;

    // Opening. An opened image always brings its folder's other images; a folder lists
    // its images. openFiles lists exactly the paths given.
    void openFile(const std::string& path, bool autoAddSiblings);
    void openFiles(const std::vector<std::string>& paths);
    std::string currentFile() const;
    // For an empty path: whether nothing is shown.
    bool isCurrentFile(const std::string& path) const;

    // Stepping through the list.
    void showSlideAtIndex(int index);
    void prevSlide();
    void nextSlide();
    // Home and End: the first or the last image of the list.
    void showFirstOrLast(bool last);
    // Goes to the image at index: a neighbour slides in as a step does, one
    // further away replaces the current one and glides in.
    void showIndexWithTransition(int index);
    void updateVisibleNodes();
    void toggleSlideshow();
    bool isSlideshowRunning() const;
    // Shows the slideshow's state (button, menu check, title) and takes the
    // interval from the preferences.
    void slideshowChanged();
    void exportAsVideo();
    Transition transition() const;

    // Operations on the current image; nothing when there is none.
    void zoomIn();
    void zoomOut();
    void rotateLeft();
    void rotateRight();
    void flipH();
    void flipV();
    void setBestSize();
    void setOriginSize();
    void setFillSize();
    void togglePlay();

    // The list's order and whether it spans sub-folders. A change of order
    // sorts the list on a worker (the current image stays); a change of
    // sub-folders lists the folder followed again.
    void applyListOptions(const ListOptions& options);
    // The list was sorted: the neighbours are others, the position in the title too.
    void listReordered() override;
    ListOrderMenu* listOrderMenu() const { return listOrderMenu_; }

    // The information panel (I, View > Information, the control bar's button):
    // shown, it follows the current file; null when its view file is unusable.
    InfoPanel* infoPanel() const { return infoPanel_.get(); }
    QAction* infoAction() const { return infoAction_; }
    void toggleInfoPanel();

    // Theme and preferences.
    void changeTheme();
    // Takes the stored choice of what shows behind transparent images (and the
    // theme's checkerboard colours) to every node.
    void changeTransparentBackground();
    void changeSlideEffect(const std::string& effect) { effect_ = effect; }
    const std::string& effect() const { return effect_; }

    // Sleeping: the frame loop runs only while something can change.
    bool shouldSleep();
    void sleepCheck();

    void onResize();
    void setupWelcomeView();
    void resizeWelcomeView();
    QWidget* welcomeView() const { return welcomeView_; }
    // The message shown in place of the canvas when an opened folder lists
    // nothing (unreadable, missing, or without images); null otherwise.
    QWidget* failureView() const { return failureView_; }

    void onCopy();
    void onShowInFinder();

    AppDelegate* appDelegate() const { return appDelegate_; }
    void appDelegate(AppDelegate* d) { appDelegate_ = d; }
    MuraView* view() const { return view_; }
    NodeAnimation* animation() { return animation_.get(); }
    bool isDragging() const { return isDragging_; }
    int dragIndex() const { return dragIndex_; }
    bool isCursorActive() const { return isCursorActive_; }

    // NodeManager::Window and NodeAnimation::Window
    QSizeF viewportSize() const override { return viewportSize_; }
    // In device pixels, as the viewport.
    float padding() const override { return padding_ * static_cast<float>(devicePixelRatioF()); }
    // The name, zoom and sizes of the current (or, while dragging, the picked) image
    // in the title, and its position in the list in the control bar. Decodes nothing.
    void updateTitle() override;
    // The current image's size on screen may have changed (a zoom, a fit, a new
    // window size): it is decoded or drawn again at the size it needs, and the title
    // follows.
    void scaleChanged() override;
    orra::Color textColor() const override;
    double pixelRatio() const override { return devicePixelRatioF(); }
    double animationDuration() const override { return animationDuration_; }
    NodeManager* nodes() override { return nodes_.get(); }
    void showControlBar() override;

    // The control bar along the bottom edge; none when its view file could not be used.
    ControlBar* controlBar() const { return controlBar_.get(); }
    void setupControlBar();
    void releaseControlBar();
    void resizeControlBar();
    void handleControlBarEvent(int event, IView* view);

    // MuraViewDelegate: paging by dragging and swiping, panning, zoom, pointer,
    // keys, context menu and dropped files.
    void dragBeganAtPoint(QPointF point) override;
    void dragChangedAtPoint(QPointF point, QPointF prev, QPointF start) override;
    void dragEndedAtPoint(QPointF point) override;
    void scrollBegan() override;
    void scrollChanged(double dx, double dy) override;
    void scrollEnded(double dx, double dy) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMoved() override;
    void mouseDown() override;
    void mouseUp() override;
    void rightMouseUp(QPoint globalPos) override;
    void scrollWheel(double deltaY, QPointF point) override;
    void magnify(double magnification) override;
    void viewWillRender(double time) override;
    bool viewNeedsFrame(double time) override;
    orra::SpriteNode* viewFrameContent() override;
    bool viewShowsItsContent() override;
    void keyDown(QKeyEvent* event) override;
    void keyUp(QKeyEvent* event) override;
    void openDroppedFile(const std::string& path) override;
    void openDroppedFiles(const std::vector<std::string>& paths) override;
    void pointerMovedTo(QPointF point) override;
    void clickedAtPoint(QPointF point) override;
    bool wheelTaken(QWheelEvent* event) override;

    // The thumbnail grid of the whole list (mura_window_gallery.cpp). Enter
    // shows it at the current image and, in the grid, opens the selected one.
    void toggleGrid();
    bool isGridShown() const { return grid_ && grid_->isShown(); }
    // Null until the grid was first shown.
    GalleryGrid* grid() const { return grid_.get(); }
    // Leaves the grid for the image of cell index, which grows out of its cell.
    void openGridCell(int index);

    // The filmstrip along the bottom (View > Filmstrip, remembered): the
    // thumbnails around the current image, following every step; a click
    // goes to that image. In full screen it comes and goes with the control bar.
    void toggleFilmstrip();
    bool isFilmstripShown() const { return strip_ && strip_->isShown(); }
    // Null until the strip was first shown.
    FilmStrip* filmstrip() const { return strip_.get(); }
    QAction* filmstripAction() const { return filmstripAction_; }

    // GalleryHost: the grid's and the strip's window.
    orra::Scene* gridScene() override;
    void gridMakeContextCurrent() override;
    float gridWidth() const override { return static_cast<float>(viewportSize_.width()); }
    float gridHeight() const override { return static_cast<float>(viewportSize_.height()); }
    double gridPixelRatio() const override { return devicePixelRatioF(); }
    void gridNeedsFrames() override;

    // Operations on the current file (mura_window_fileops.cpp). The actions ask
    // first where they must (a name, a confirmation, a folder); the *Now forms
    // act at once. Each acts only on the file as it was shown, tells what it
    // did in a notice (with Undo where it can be taken back) or why it did
    // nothing, and keeps the list in step with the disk.
    void moveToTrash();
    void deletePermanently();  // asks, naming the file
    bool deletePermanentlyNow();
    void renameCurrent();  // asks for the new name
    bool renameCurrentNow(const QString& newName);
    void copyOrMoveTo(bool move);  // asks for the folder (and on a collision)
    bool copyOrMoveNow(const std::string& folder, bool move, int collision);
    bool saveOrientation();
    bool undo();
    // The notice along the bottom of the window; null when none shows.
    QWidget* notice() const { return notice_; }
    // The notice over the canvas saying that the current image's file ends
    // early; null when the current image is whole.
    QWidget* partialNotice() const { return partialNotice_; }
    // The folder whose changes the list follows; empty when it lists given files.
    const std::string& followedFolder() const { return followedFolder_; }

    // Paging: moves the current image by d and picks the image a release would
    // bring (more than 30 % of the width away: the neighbour on that side).
    void moveChanged(const orra::Vector3& d);
    // Brings the picked image to the centre (the same one glides back).
    void moveEnded();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    void connectActions();
    void windowWillClose();
    void ensureScene();
    // The node shown as current, without requesting (and so loading) anything.
    mosa::ViewNode* currentNode() const;
    // Whether the current image overflows its frame, so a drag pans it.
    bool isCurrentImagePannable() const;
    // Open hand over a pannable image, closed while it is dragged, else the arrow.
    void updateCursor();
    // A press that only repeats a held key, whether or not Qt recognised it.
    bool isKeyRepeat(QKeyEvent* event) const;
    // Lays out the list around the current image and glides that image in from a
    // quarter of the width to the right; its neighbours wait hidden.
    void presentCurrent();
    // One step through the list, -1 back or +1 on, with the window's slide effect;
    // past either end the image bumps towards the direction of travel instead.
    void stepSlide(int direction);

    // The grid's share of the input: true when the grid took it.
    bool gridKeyDown(QKeyEvent* event);
    bool gridDrag(QPointF point, QPointF prev);
    bool gridMagnify(double magnification);
    // A right click over the grid at globalPos: the cell under it becomes the
    // current image and is selected; false between cells.
    bool gridContextCell(QPoint globalPos);
    // A shown grid selects the current image (after an open or a drop).
    void gridSelectCurrent();
    // The file whose image shrank into its cell as the grid showed.
    std::string gridShrunkFile_;
    // Moves node to to and scales it to scale, over the grid's change.
    void zoomNode(mosa::ViewNode* node, const orra::Vector3& to, float scale);
    // Gives the shown grid the list as it is now (files came, went or were
    // renamed), its selection kept on the same file where it is still listed.
    void syncGrid();
    // The thumbnails of the grid and the strip; made when either first shows.
    ThumbnailStore* thumbnailStore();
    std::unique_ptr<ThumbnailStore> thumbs_;
    std::unique_ptr<GalleryGrid> grid_;
    // The strip's menu item, its place above the control bar, and whether it
    // shows now (wanted, no grid over it, the bar shown in full screen).
    void setupFilmstrip();
    void placeFilmstrip();
    void followFilmstrip();
    std::unique_ptr<FilmStrip> strip_;
    QAction* filmstripAction_ = nullptr;  // owned by the window
    double gridPinch_ = 0;      // pinch not yet turned into a size step
    double gridSwipeSpeed_ = 0;  // points a second of the last touchpad scroll
    quint64 gridSwipeTime_ = 0;

    // File operations (mura_window_fileops.cpp).
    void setupFileOps();
    void followFolder(const std::string& folder);
    void syncWithFolder();
    void noteSeen();
    std::optional<fileops::FileStamp> seenStamp(const std::string& path) const;
    void showNotice(const QString& text, bool offerUndo);
    void forgetFile(const std::string& path, bool step);
    void bringBack(const fileops::UndoStep& step);
    fileops::UndoStack undo_;
    fileops::FolderWatch* watch_ = nullptr;
    QPointer<QWidget> notice_;
    std::string followedFolder_;
    // How each file was when it was shown: an operation acts only on that file.
    std::map<std::string, fileops::FileStamp> seen_;

    std::unique_ptr<Ui::MuraWindow> ui_;
    bool isDragging_ = false;
    bool isCursorActive_ = false;
    const float padding_ = kImageMargin;
    int dragIndex_ = -1;
    QPointer<QWidget> welcomeView_;
    // Shows why an opened path gave nothing to show, in place of the image (and, with
    // log, in one line on stderr); replaced on each open.
    void showFailure(const std::string& path, const QString& reason, bool log = true);
    void resizeFailureView();
    QPointer<QWidget> failureView_;
    // Shows or hides the notice of an incomplete file for the current image.
    void updatePartialNotice(bool partial);
    void placePartialNotice();
    QPointer<QWidget> partialNotice_;
    QPointer<AppDelegate> appDelegate_;
    const double animationDuration_ = 0.4;
    std::unique_ptr<NodeManager> nodes_;
    std::unique_ptr<NodeAnimation> animation_;
    std::unique_ptr<ControlBar> controlBar_;  // child widget of the content view
    ListOrderMenu* listOrderMenu_ = nullptr;  // owned by the View menu
    // Builds the panel and its menu item (mura_window_info.cpp).
    void setupInfoPanel();
    // Shows the current file's fields when the panel is shown.
    void followInfoPanel();
    void placeInfoPanel();
    std::unique_ptr<InfoPanel> infoPanel_;  // child widget of the content view
    QAction* infoAction_ = nullptr;         // owned by the window
    MuraView* view_ = nullptr;                // child widget; deleted explicitly on close
    std::string effect_;
    QPointer<QTimer> autoSlideTimer_;
    QPointer<QTimer> sleepTimer_;
    QSizeF viewportSize_;
    bool closed_ = false;
    int lastReleasedKey_ = 0;  // the last key released, and when (ms)
    quint64 lastReleaseTime_ = 0;
};
