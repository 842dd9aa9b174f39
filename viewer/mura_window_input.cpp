// The viewer window's input side: paging by dragging and swiping, panning a zoomed
// image, wheel and pinch zoom, keys, cursors, the context menu, dropped files, and
// the clipboard and file-manager actions.
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "engine/impl/sprite_node.h"
#include "stage/view_node.h"
#include "viewer/app_delegate.h"
#include "viewer/mura_window.h"
#include "viewer/util/file.h"

namespace {

// An X server's own key repeat that Qt did not recognise arrives as a release and a
// press of the same key at (nearly) the same moment; no hand releases and presses a
// key again this fast.
constexpr quint64 kRepeatGapMs = 5;

// The file manager gets this long to answer before its folder is opened instead.
constexpr int kFileManagerTimeoutMs = 2000;

// Clipboard images are read only up to this many pixels; larger ones go as URIs alone.
constexpr qint64 kMaxClipboardPixels = 64LL * 1024 * 1024;

// Scene units per point of the view: the scene is laid out in device pixels.
float unitsPerPoint(const MuraView* view) {
    return view ? static_cast<float>(view->devicePixelRatioF()) : 1.0f;
}

}  // namespace

// --- dragging and paging --------------------------------------------------------------

void MuraWindow::dragBeganAtPoint(QPointF) {
    if (isGridShown() || !currentNode()) return;
    isDragging_ = true;
    dragIndex_ = nodes_->currentIndex();
}

void MuraWindow::dragChangedAtPoint(QPointF point, QPointF prev, QPointF) {
    if (gridDrag(point, prev)) return;
    mosa::ViewNode* node = currentNode();
    if (!node) return;
    const float k = unitsPerPoint(view_);
    const orra::Vector3 d(static_cast<float>(point.x() - prev.x()) * k,
                          static_cast<float>(point.y() - prev.y()) * k, 0);
    if (node->isContentOverflow()) {
        // Pan: the image follows the pointer point for point, whatever its zoom,
        // rotation or flips, and keeps 30 units in view.
        orra::SpriteNode* content = node->content();
        content->move(content->convertVectorFromWorld(d));
        animation_->restrictNodeContentPosition(node);
        updateTitle();
    } else {
        moveChanged(orra::Vector3(d.x, 0, 0));
    }
}

void MuraWindow::dragEndedAtPoint(QPointF) {
    if (isGridShown()) return;
    isDragging_ = false;  // also when the image went away during the drag
    mosa::ViewNode* node = currentNode();
    if (!node) return;
    if (!node->isContentOverflow()) moveEnded();
    updateTitle();
}

void MuraWindow::moveChanged(const orra::Vector3& d) {
    mosa::ViewNode* node = currentNode();
    if (!node) return;
    node->move(d);
    if (mosa::ViewNode* prev = nodes_->prev()) prev->show();
    if (mosa::ViewNode* next = nodes_->next()) next->show();
    const float x = node->x();
    const float t = static_cast<float>(viewportSize_.width() * 0.3);
    const int index = nodes_->currentIndex();
    if (x < -t)
        dragIndex_ = std::min(index + 1, nodes_->count() - 1);
    else if (x > t)
        dragIndex_ = std::max(index - 1, 0);
    else
        dragIndex_ = index;
    updateVisibleNodes();
    updateTitle();
}

void MuraWindow::moveEnded() {
    if (!currentNode()) return;
    nodes_->seekToIndex(dragIndex_);
    updateVisibleNodes();
    updateTitle();
    animation_->presentNode(nodes_->current());
}

// --- two-finger swipes ---------------------------------------------------------------

void MuraWindow::scrollBegan() {
    isDragging_ = true;
    dragIndex_ = nodes_ ? nodes_->currentIndex() : -1;
}

void MuraWindow::scrollChanged(double dx, double) {
    if (!currentNode()) return;
    if (dx != 0) moveChanged(orra::Vector3(static_cast<float>(dx) * unitsPerPoint(view_), 0, 0));
    updateTitle();
}

void MuraWindow::scrollEnded(double dx, double dy) {
    if (!currentNode()) {
        isDragging_ = false;  // the image went away during the gesture
        return;
    }
    scrollChanged(dx, dy);
    isDragging_ = false;
    const int index = nodes_->currentIndex();
    if (dx > 0) {
        // A flick towards the previous image; at the start of the list the bar shows.
        if (dragIndex_ == 0) showControlBar();
        dragIndex_ = std::max(index - 1, 0);
    } else if (dx < 0) {
        if (dragIndex_ + 1 == nodes_->count()) showControlBar();
        dragIndex_ = std::min(index + 1, nodes_->count() - 1);
    }
    moveEnded();
    updateTitle();
}

// --- zoom ----------------------------------------------------------------------------

void MuraWindow::scrollWheel(double deltaY, QPointF point) {
    mosa::ViewNode* node = currentNode();
    if (!node) return;
    // The pointer in the scene: origin at the view's centre, y up.
    const QSizeF size = view_->viewportSize();
    const float k = unitsPerPoint(view_);
    const orra::Point3 p(static_cast<float>(point.x() - size.width() * 0.5) * k,
                         static_cast<float>(point.y() - size.height() * 0.5) * k, 0);
    animation_->zoomNode(node, static_cast<float>(deltaY / 3), p);
    scaleChanged();
    updateCursor();
}

void MuraWindow::magnify(double m) {
    if (gridMagnify(m)) return;
    mosa::ViewNode* node = currentNode();
    if (!node || m == 0 || !std::isfinite(m)) return;
    const float cw = node->contentWidth(), ow = node->originWidth(), z = node->zoom();
    if (ow <= 0) return;  // no image yet
    // The change of the displayed width, as if the image were at least 500 wide,
    // and at least 2 units per event.
    float d = static_cast<float>(m) * std::max(cw, 500.0f);
    if (std::fabs(d) < 2) d = d < 0 ? -2.0f : 2.0f;
    animation_->zoomNode(node, (cw + d) / ow - z, orra::Point3(0, 0, 0));
    scaleChanged();
    updateCursor();
}

// --- pointer -------------------------------------------------------------------------

bool MuraWindow::isCurrentImagePannable() const {
    mosa::ViewNode* node = currentNode();
    return node && node->isContentOverflow();
}

void MuraWindow::updateCursor() {
    if (!view_) return;
    if (view_->isDragging() && isCurrentImagePannable())
        view_->setCursor(Qt::ClosedHandCursor);
    else if (isCurrentImagePannable())
        view_->setCursor(Qt::OpenHandCursor);
    else
        view_->setCursor(Qt::ArrowCursor);
}

void MuraWindow::mouseEntered() {
    isCursorActive_ = true;
    updateCursor();
    sleepCheck();
}

void MuraWindow::mouseExited() {
    isCursorActive_ = false;
    if (view_) view_->setCursor(Qt::ArrowCursor);
}

void MuraWindow::mouseMoved() {
    showControlBar();
    updateCursor();
}

void MuraWindow::mouseDown() {
    if (isCurrentImagePannable()) view_->setCursor(Qt::ClosedHandCursor);
}

void MuraWindow::mouseUp() {
    view_->setCursor(isCurrentImagePannable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// --- context menu --------------------------------------------------------------------

void MuraWindow::rightMouseUp(QPoint globalPos) {
    // Over the grid the menu acts on the cell under the pointer, made current.
    if (isGridShown() ? !gridContextCell(globalPos) : !currentNode()) return;
    auto* menu = new QMenu(tr("Contextual Menu"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Copy"), this, &MuraWindow::onCopy);
    menu->addAction(tr("Show in File Manager"), this, &MuraWindow::onShowInFinder);
    menu->addSeparator();
    menu->addAction(tr("Rename…"), this, &MuraWindow::renameCurrent);
    menu->addAction(tr("Copy To…"), this, [this] { copyOrMoveTo(false); });
    menu->addAction(tr("Move To…"), this, [this] { copyOrMoveTo(true); });
    menu->addAction(tr("Move to Trash"), this, &MuraWindow::moveToTrash);
    menu->popup(globalPos);
}

// --- keys ----------------------------------------------------------------------------

void MuraWindow::keyPressEvent(QKeyEvent* e) { keyDown(e); }

void MuraWindow::keyReleaseEvent(QKeyEvent* e) { keyUp(e); }

void MuraWindow::keyUp(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    lastReleasedKey_ = event->key();
    lastReleaseTime_ = event->timestamp();
}

bool MuraWindow::isKeyRepeat(QKeyEvent* event) const {
    if (event->isAutoRepeat()) return true;
    return event->key() == lastReleasedKey_ && event->timestamp() >= lastReleaseTime_ &&
           event->timestamp() - lastReleaseTime_ <= kRepeatGapMs;
}

void MuraWindow::keyDown(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !command) {
        // Quick presses each toggle; only a held key's repeats are ignored.
        if (!event->isAutoRepeat()) toggleGrid();
        return;
    }
    if (gridKeyDown(event)) return;
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Q:
            if (event->key() == Qt::Key_Q && command) return;  // Ctrl+Q is the Quit action
            if (isFullScreen())
                showNormal();
            else
                close();
            return;
        case Qt::Key_Up:
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomIn();
            break;
        case Qt::Key_Down:
        case Qt::Key_Minus:
            zoomOut();
            break;
        case Qt::Key_Left:
            if (command)
                rotateLeft();
            else if (isKeyRepeat(event))
                return;  // a held key pages once
            else
                prevSlide();
            break;
        case Qt::Key_Right:
            if (command)
                rotateRight();
            else if (isKeyRepeat(event))
                return;
            else
                nextSlide();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_PageUp:
            if (isKeyRepeat(event)) return;
            prevSlide();
            break;
        case Qt::Key_Space:
        case Qt::Key_PageDown:
            if (isKeyRepeat(event)) return;
            nextSlide();
            break;
        case Qt::Key_Home:
            showFirstOrLast(false);
            break;
        case Qt::Key_End:
            showFirstOrLast(true);
            break;
        default:
            if (event->text().isEmpty()) return;
            break;
    }
    updateTitle();
}

void MuraWindow::showFirstOrLast(bool last) {
    if (!nodes_ || nodes_->count() == 0) return;
    showIndexWithTransition(last ? nodes_->count() - 1 : 0);
}

void MuraWindow::showIndexWithTransition(int target) {
    if (!nodes_ || target < 0 || target >= nodes_->count() || nodes_->currentIndex() < 0) return;
    const int index = nodes_->currentIndex();
    if (target == index) return;
    // A neighbour slides in as with the arrow keys; from further away the image
    // leaves at once and the other one comes in.
    if (target == index + 1) return nextSlide();
    if (target == index - 1) return prevSlide();
    if (mosa::ViewNode* from = nodes_->current()) from->hide();
    showSlideAtIndex(target);
}

// --- dropped files -------------------------------------------------------------------

void MuraWindow::openDroppedFile(const std::string& path) {
    openFile(path, true);
    gridSelectCurrent();
    raise();
    activateWindow();
}

void MuraWindow::openDroppedFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;  // folders without images: what is shown stays
    openFiles(paths);
    gridSelectCurrent();
    raise();
    activateWindow();
}

// --- clipboard and file manager --------------------------------------------------------

void MuraWindow::onCopy() {
    const std::string file = currentFile();
    if (file.empty()) return;
    const QString name = QFile::decodeName(QByteArray::fromStdString(file));
    const QUrl url = QUrl::fromLocalFile(name);
    auto* data = new QMimeData;
    data->setUrls({url});
    // File managers paste this form as a copy of the file.
    data->setData("x-special/gnome-copied-files", "copy\n" + url.toEncoded());
    // Image editors paste the picture itself.
    QImageReader reader(name);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() <= kMaxClipboardPixels) {
        const QImage image = reader.read();
        if (!image.isNull()) data->setImageData(image);
    }
    QApplication::clipboard()->setMimeData(data);
}

void MuraWindow::onShowInFinder() {
    const std::string file = currentFile();
    if (file.empty()) return;
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file)));
    const QUrl folder =
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(File::dirname(file))));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    // Asked without waiting: a file manager that is missing or slow to start falls
    // back to opening the folder, and the window never stalls.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [folder](QDBusPendingCallWatcher* w) {
                if (w->isError()) QDesktopServices::openUrl(folder);
                w->deleteLater();
            });
}
